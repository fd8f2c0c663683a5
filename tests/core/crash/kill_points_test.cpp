// Kills at every system call of each operation that changes files, each followed by a new start
// and a pass: whatever the killed run left, every version the user wrote is still in a source, a
// copy, a backup or a file the program names; no source is torn; no file of the user's is gone.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/prompts.h"
#include "commands/tray_commands.h"
#include "messages/message_catalogue.h"
#include "messages/recorders.h"
#include "os/os.h"
#include "paths/path_string.h"
#include "settings/profile_file.h"
#include "settings/tray_settings.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"
#include "support/without_links.h"
#include "transfer/transfer_engine.h"
#include "tray/tray_model.h"

namespace nestwick {
namespace {

// One run of the program over the files of a folder: its settings, record and engine, as a
// start reads them.
struct program_run {
    explicit program_run(const std::string& root)
        : ini(root + "/nestwick.ini"), record(root + "/state/record")
    {
        engine.set_clock(&clock);
        settings.LoadSettings();
        record.load();
    }

    // What a start does: the tray folder filled; what it tells.
    std::vector<transfer_engine::problem> start()
    {
        if (tray.TrayFolder().empty())
            return {};
        return engine.FillTrayFolder(tray.TrayFolder()).problems;
    }

    tray_node* folder(const std::string& name)
    {
        for (tray_node& f : tray.folders())
            if (f.text() == name)
                return &f;
        return nullptr;
    }

    testing::message_recorder boxes;
    testing::cursor_recorder cursor;
    profile_file ini;
    tray_model tray{text_order("")};
    tray_settings settings{ini, tray};
    sync_record record;
    transfer_engine engine{tray, record};
    testing::test_clock clock;
    testing::scripted_prompts ask;
    tray_commands commands{tray, settings, engine, ask};
};

// The world an operation runs in: sources in src/, a tray in tray/ with folders A (a, b) and B
// (c), a file of the user's in A, and what the user wrote, by file.
class world {
public:
    std::string at(const std::string& name) const { return dir_ / name; }

    void write(const std::string& name, const std::string& text, bool users)
    {
        const std::string path = at(name);
        // A source the user writes over holds the user's new version: the one it replaces is
        // the user's to lose. A copy edited keeps its source's version where it was.
        if (name.rfind("src/", 0) == 0)
            forget_what_stands(name);
        const std::string temp = path + ".tmp";
        std::FILE* f = std::fopen(temp.c_str(), "wb");
        ASSERT_NE(f, nullptr) << name;
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        ASSERT_EQ(std::rename(temp.c_str(), path.c_str()), 0) << name;
        if (users)
            versions_.insert(text);
    }

    // Sets up the settings, the sources and a filled tray, as a run that ended well left them
    // plus a start: the program runs with its copies in place.
    void build()
    {
        for (const char* folder : {"src", "tray", "tray2", "state"})
            ASSERT_TRUE(os::make_dir(at(folder)));
        for (const char* name : {"a", "b", "c", "d"})
            write(std::string("src/") + name + ".txt", std::string("original ") + name + "\n", true);
        {
            program_run run(dir_.path());
            ASSERT_EQ(run.tray.SetTrayFolder(at("tray")), tray_refusal::none);
            tray_node& a = *run.tray.AddFolderNode("A").node;
            tray_node& b = *run.tray.AddFolderNode("B").node;
            run.tray.AddFileNode(a, at("src/a.txt"));
            run.tray.AddFileNode(a, at("src/b.txt"));
            run.tray.AddFileNode(b, at("src/c.txt"));
            run.settings.SaveSettings();
            ASSERT_TRUE(run.start().empty());
        }
        write("tray/A/notes of mine.txt", "the user's notes\n", true);
        users_files_.push_back("tray/A/notes of mine.txt");
    }

    // An edit of a copy, as an editor saves it.
    void edit(const std::string& copy, const std::string& text) { write("tray/" + copy, text, true); }

    // What the program told after the kill, and the sub-folders its tray names.
    struct after {
        std::vector<transfer_engine::problem> told;
        std::vector<std::string> named;
    };

    // After the kill: a new start and a pass that must finish, or (exit_only) a new run that
    // only exits.
    after restart(bool exit_only)
    {
        after a;
        program_run run(dir_.path());
        const auto tell = [&](const std::vector<transfer_engine::problem>& told) {
            a.told.insert(a.told.end(), told.begin(), told.end());
        };
        if (exit_only) {
            const transfer_engine::clear_result cleared = run.engine.ClearTrayFolder();
            tell(cleared.problems);
            for (const transfer_engine::kept_folder& kept : cleared.kept)
                a.told.push_back({transfer_engine::problem::kind::not_in_tray, kept.path, 0, {}});
        } else {
            tell(run.start());
            run.engine.UpdateAll(false);
            tell(run.engine.problems());
        }
        if (!run.tray.TrayFolder().empty())
            for (const tray_node& f : run.tray.folders())
                a.named.push_back(run.tray.GetFolderPath(f));
        return a;
    }

    // A pass of a new run, after the user edited a copy once more.
    void edit_and_pass(const std::string& copy, const std::string& text)
    {
        os::file_status status;
        if (!os::stat(at("tray/" + copy), status))
            return;
        edit(copy, text);
        program_run run(dir_.path());
        run.start();
        run.engine.UpdateAll(false);
    }

    // Every version the user wrote is somewhere the user finds it; no source is torn; the
    // user's files are where they were.
    void check(const after& a) const
    {
        const std::vector<transfer_engine::problem>& told = a.told;
        std::map<std::string, std::vector<std::string>> where; // content → files holding it
        std::vector<std::string> folders{dir_.path()};
        while (!folders.empty()) {
            const std::string folder = folders.back();
            folders.pop_back();
            std::vector<os::dir_entry> entries;
            ASSERT_TRUE(os::list_directory(folder, entries));
            for (const os::dir_entry& e : entries) {
                const std::string path = path_string(folder, e.name);
                if (e.type == os::file_type::directory)
                    folders.push_back(path);
                else if (e.type == os::file_type::regular)
                    where[testing::read_file(path)].push_back(path);
            }
        }
        const auto findable = [&](const std::string& path) {
            const std::string relative = path.substr(dir_.path().size() + 1);
            if (relative.rfind("src/", 0) == 0 || relative.rfind("state/", 0) == 0)
                return true; // sources and their backups
            // A copy or file in a sub-folder the tray names, under a name of its own, or anywhere
            // the program names.
            const std::string folder = directory_part(path);
            if (std::find(a.named.begin(), a.named.end(), folder) != a.named.end() &&
                file_name_part(path)[0] != '.')
                return true;
            for (const transfer_engine::problem& p : told)
                if (!p.path.empty() && path.rfind(p.path, 0) == 0)
                    return true;
            return false;
        };
        for (const std::string& version : versions_) {
            const auto found = where.find(version);
            bool ok = false;
            if (found != where.end())
                for (const std::string& path : found->second)
                    ok = ok || findable(path);
            EXPECT_TRUE(ok) << "lost: " << version
                            << (found == where.end() ? std::string(" (nowhere)") : " (only at " + found->second.front() + ")")
                            << "\n" << transfer_engine::problems_message(told);
        }
        for (const char* name : {"a", "b", "c", "d"}) {
            const std::string source = std::string("src/") + name + ".txt";
            const std::optional<std::string> text = read_if_there(at(source));
            ASSERT_TRUE(text) << source << " is gone";
            EXPECT_EQ(versions_.count(*text), 1u) << source << " is torn: " << *text;
        }
        for (const std::string& name : users_files_)
            EXPECT_TRUE(read_if_there(at(name)) || where.count("the user's notes\n") != 0) << name;
    }

    const std::string& root() const { return dir_.path(); }

private:
    static std::optional<std::string> read_if_there(const std::string& path)
    {
        os::file_status status;
        if (!os::stat(path, status))
            return std::nullopt;
        return testing::read_file(path);
    }

public:
    // The user writes into a file in place, keeping its inode, where it stands.
    void write_in_place(const std::string& name, const std::string& text)
    {
        std::FILE* f = std::fopen(at(name).c_str(), "r+b");
        if (!f)
            return;
        std::fclose(f);
        forget_what_stands(name);
        std::fclose(std::fopen(at(name).c_str(), "wb"));
        f = std::fopen(at(name).c_str(), "r+b");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        versions_.insert(text);
    }
    // What the user restores as a backup tool would: an older version with its own, older time.
    void restore(const std::string& name, const std::string& text)
    {
        os::file_status before;
        ASSERT_TRUE(os::stat(at(name), before));
        write(name, text, true);
        ASSERT_TRUE(os::set_path_mtime(at(name), {before.mtime.sec - 86'400, before.mtime.nsec}));
    }
    std::optional<std::string> text_of(const std::string& name) const { return read_if_there(at(name)); }
    void forget_version(const std::string& text) { versions_.erase(text); }

private:
    void forget_what_stands(const std::string& name)
    {
        if (const std::optional<std::string> old = read_if_there(at(name)))
            versions_.erase(*old);
    }

    testing::temp_dir dir_;
    std::set<std::string> versions_;
    std::vector<std::string> users_files_;
};

struct operation {
    const char* name;
    bool is_start; // the operation is the start itself
    // What the user did before, in the world the program runs in.
    std::function<void(world&)> before;
    // The operation, in a run of the program; it may be killed at any system call.
    std::function<void(program_run&, world&)> run;
    // What the user does between the kill and the next start.
    std::function<void(world&)> after_kill = [](world&) {};
    // The next run only exits (a clear after a killed clear), rather than starting and passing.
    bool next_only_exits = false;
    // What the user does once that run is over, and what must hold then.
    std::function<void(world&)> later = [](world&) {};
};

void PrintTo(const operation& op, std::ostream* out) { *out << op.name; }

const std::vector<operation>& operations()
{
    static const std::vector<operation> table = {
        // The start after an exit: the exit kept A for the user's file in it.
        {"fill", true,
         [](world& w) {
             program_run run(w.root());
             run.engine.ClearTrayFolder();
         },
         [](program_run& r, world&) { r.start(); }},
        {"pass", false, [](world& w) { w.edit("A/a.txt", "edit of a\n"); w.edit("B/c.txt", "edit of c\n"); },
         [](program_run& r, world&) { r.engine.UpdateAll(false); }},
        {"clear", false, [](world& w) { w.edit("A/b.txt", "edit of b\n"); },
         [](program_run& r, world&) { r.engine.ClearTrayFolder(); }},
        {"add file", false, [](world&) {},
         [](program_run& r, world& w) { r.commands.AddFiles(*r.folder("A"), {w.at("src/d.txt")}); }},
        {"rename folder", false, [](world& w) { w.edit("A/a.txt", "edit of a before the rename\n"); },
         [](program_run& r, world&) {
             r.ask.names = {"A2"};
             r.commands.actRenameFolderExecute(r.folder("A"));
         }},
        {"remove folder", false, [](world& w) { w.edit("B/c.txt", "edit of c before the removal\n"); },
         [](program_run& r, world&) {
             r.boxes.answers = {IDYES};
             r.commands.actDeleteFolderExecute(r.folder("B"));
         }},
        {"tray move", false, [](world& w) { w.edit("A/b.txt", "edit of b before the move\n"); },
         [](program_run& r, world& w) {
             r.ask.folders = {w.at("tray2")};
             r.commands.actSetBaseFolderExecute();
         }},
        // A start killed anywhere, then an older version of a source restored with its time
        // kept, as backup tools do: the untouched copy is never taken for an edit of it.
        {"fill then a source restored", true,
         [](world& w) {
             program_run run(w.root());
             run.engine.ClearTrayFolder();
         },
         [](program_run& r, world&) { r.start(); },
         [](world& w) { w.restore("src/a.txt", "an older a, restored\n"); }, false,
         [](world& w) { EXPECT_EQ(w.text_of("src/a.txt"), "an older a, restored\n"); }},
        // A pass killed anywhere, then the user writes into the backup in place: the next
        // write-backs never take it for the program's.
        {"pass then the backup written in place", false, [](world& w) { w.edit("A/a.txt", "edit of a\n"); },
         [](program_run& r, world&) { r.engine.UpdateAll(false); },
         [](world& w) { w.write_in_place("src/a.txt.bak", "the user's own words in the backup\n"); }, false,
         [](world& w) {
             // Killed while the backup was still a second name of the source, the words went
             // into the source as well: the copy's edit is a conflict, left for the user.
             if (w.text_of("src/a.txt") == "the user's own words in the backup\n")
                 return;
             // With one backup kept, the version before the first write-back goes with the next
             // one, as it should, wherever the first put it (at the next name where the user's
             // words took the backup's); the user's words in the backup must not.
             for (const char* backup : {"src/a.txt.bak", "src/a.txt.1.bak"})
                 if (w.text_of(backup) == "original a\n")
                     w.forget_version("original a\n");
             w.edit_and_pass("A/a.txt", "a second edit of a\n");
         }},
        // A clear killed anywhere while a sub-folder held a conflict, then another clear: the
        // conflict is never left in a hidden folder nobody names.
        {"clear with a conflict then a clear", false,
         [](world& w) {
             w.edit("B/c.txt", "edit of c\n");
             w.write("src/c.txt", "c changed by a colleague\n", true);
         },
         [](program_run& r, world&) { r.engine.ClearTrayFolder(); }, [](world&) {}, true},
        // The same, and before the next start the user makes a folder of the sub-folder's name.
        {"clear with a conflict then a folder of the user's", false,
         [](world& w) {
             w.edit("B/c.txt", "edit of c\n");
             w.write("src/c.txt", "c changed by a colleague\n", true);
         },
         [](program_run& r, world&) { r.engine.ClearTrayFolder(); },
         [](world& w) {
             os::file_status status;
             if (!os::lstat(w.at("tray/B"), status) && os::make_dir(w.at("tray/B")))
                 w.write("tray/B/mine.txt", "a file of the user's own folder\n", true);
         }},
    };
    return table;
}

class KillPoints : public ::testing::TestWithParam<operation> {
protected:
    // A kill tests what a killed process leaves, not what reaches the disk: the files live in
    // memory, where flushing costs nothing.
    static void SetUpTestSuite()
    {
        if (::access("/dev/shm", W_OK | X_OK) == 0)
            ::setenv("TMPDIR", "/dev/shm", 1);
    }

    // Kills the operation at each of its calls in turn, each time in a world built anew.
    void kill_everywhere(const operation& op)
    {
        int kills = 0;
        for (unsigned long n = 1;; ++n) {
            world w;
            w.build();
            op.before(w);
            if (HasFatalFailure())
                return;
            std::fflush(nullptr);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                program_run run(w.root());
                if (!op.is_start)
                    run.start(); // the start of the run the operation happens in
                os::reset_call_counts();
                os::stop_at_call(n);
                op.run(run, w);
                std::_Exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status)) << "the run ended otherwise than by its stop: " << status;
            const bool stopped = WEXITSTATUS(status) == os::stopped_exit_status;
            SCOPED_TRACE(std::string(op.name) + (stopped ? ", killed at call " + std::to_string(n) : ", not killed"));
            op.after_kill(w);
            const world::after a = w.restart(op.next_only_exits);
            op.later(w);
            w.check(a);
            if (HasFailure())
                return;
            if (!stopped)
                break; // the operation ran to its end: every call of it was a kill point
            ++kills;
        }
        EXPECT_GT(kills, 5) << "the operation made fewer calls than expected";
    }
};

TEST_P(KillPoints, leave_every_version_of_the_user_findable) { kill_everywhere(GetParam()); }

// The same on a file system with neither a rename that refuses a taken name nor hard links (FAT
// and exFAT through FUSE): each name is held by an empty file before a rename gives it, and a
// kill in between leaves that file.
class KillPointsWithoutNoReplaceOrLinks : public KillPoints {
protected:
    void SetUp() override { testing::act_without_links(); }
    void TearDown() override { os::clear_faults(); }
};

TEST_P(KillPointsWithoutNoReplaceOrLinks, leave_every_version_of_the_user_findable)
{
    kill_everywhere(GetParam());
}

// Test names made of the operations' names.
std::string operation_name(const ::testing::TestParamInfo<operation>& info)
{
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(operations, KillPoints, ::testing::ValuesIn(operations()), operation_name);
INSTANTIATE_TEST_SUITE_P(operations, KillPointsWithoutNoReplaceOrLinks, ::testing::ValuesIn(operations()),
                         operation_name);

} // namespace
} // namespace nestwick
