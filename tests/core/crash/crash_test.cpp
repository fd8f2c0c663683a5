#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os/os.h"
#include "support/temp_dir.h"
#include "transfer/transfer_engine.h"
#include "transfer/transfer_fixture.h"
#include "tray/tray_model.h"

namespace nestwick {
namespace {

constexpr int folders = 4;
constexpr int files_per_folder = 40;

std::string file_name(int folder, int file)
{
    return "f" + std::to_string(folder) + "-" + std::to_string(file) + ".txt";
}

// Version v of a file: its length differs from version to version and it ends with a marker,
// so that a torn or truncated file never reads as a whole version.
std::string version_text(const std::string& name, int version)
{
    std::string text = name + " v" + std::to_string(version) + "\n";
    const std::size_t length = 512 + static_cast<std::size_t>(version % 7) * 700;
    while (text.size() < length)
        text += static_cast<char>('a' + (text.size() + static_cast<std::size_t>(version)) % 26);
    return text + "\nend v" + std::to_string(version) + "\n";
}

// The version a file's content is in full, or nothing when it is no whole version at all.
std::optional<int> version_of(const std::string& name, const std::string& text)
{
    const std::string head = name + " v";
    if (text.rfind(head, 0) != 0)
        return std::nullopt;
    const int version = std::atoi(text.c_str() + head.size());
    if (text != version_text(name, version))
        return std::nullopt;
    return version;
}

class CrashTest : public testing::transfer_fixture {
protected:
    // A kill tests what a killed process leaves, not what reaches the disk, so the files may
    // live in memory where flushing costs nothing: the test then takes seconds, not minutes.
    static void SetUpTestSuite()
    {
        const char* tmpdir = std::getenv("TMPDIR");
        saved_tmpdir = tmpdir ? std::optional<std::string>(tmpdir) : std::nullopt;
        if (::access("/dev/shm", W_OK | X_OK) == 0)
            ::setenv("TMPDIR", "/dev/shm", 1);
    }
    static void TearDownTestSuite()
    {
        if (saved_tmpdir)
            ::setenv("TMPDIR", saved_tmpdir->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    static inline std::optional<std::string> saved_tmpdir;

    void SetUp() override
    {
        make_folder("src");
        make_folder("tray");
        ASSERT_EQ(tray.SetTrayFolder(at("tray")), tray_refusal::none);
        for (int f = 0; f < folders; ++f) {
            auto added = tray.AddFolderNode("F" + std::to_string(f));
            ASSERT_TRUE(added);
            for (int i = 0; i < files_per_folder; ++i) {
                const std::string name = file_name(f, i);
                make_file("src/" + name, version_text(name, 0), {1'600'000'000, 0});
                ASSERT_EQ(tray.AddFileNode(*added.node, at("src/" + name)), tray_refusal::none);
            }
        }
        engine.set_clock(&clock);
        const auto filled = engine.FillTrayFolder(at("tray"));
        ASSERT_TRUE(filled.tray_usable && filled.problems.empty());
    }

    // Saves version v into every copy as an editor would: whole, under a later time.
    void edit_all(int version)
    {
        for (int f = 0; f < folders; ++f)
            for (int i = 0; i < files_per_folder; ++i) {
                const std::string name = file_name(f, i);
                const std::string copy = "tray/F" + std::to_string(f) + "/" + name;
                make_file(copy + ".new", version_text(name, version),
                          {1'600'000'000 + version, 0});
                ASSERT_TRUE(os::rename_replace(at(copy + ".new"), at(copy)));
            }
    }

    // Every source is a whole version no later than the copies', and every backup a whole
    // version no later than its source and than each newer backup of the history.
    void check_sources(int latest)
    {
        for (int f = 0; f < folders; ++f)
            for (int i = 0; i < files_per_folder; ++i) {
                const std::string name = file_name(f, i);
                const auto source = content("src/" + name);
                ASSERT_TRUE(source.has_value()) << name << " is gone";
                const auto version = version_of(name, *source);
                ASSERT_TRUE(version.has_value()) << name << " is torn: " << source->size();
                ASSERT_LE(*version, latest);
                int newer = *version;
                for (int k = 1; k <= engine.backup_count(); ++k) {
                    const std::string backup_name = backup_history_name(name, k);
                    const auto backup = content("src/" + backup_name);
                    if (!backup)
                        continue;
                    const auto backup_version = version_of(name, *backup);
                    ASSERT_TRUE(backup_version.has_value()) << backup_name << " is torn";
                    ASSERT_LE(*backup_version, newer) << backup_name;
                    newer = *backup_version;
                }
            }
    }

    void killed_passes_leave_every_source_whole();

    // A start after a kill: the record as the killed run left it on disk.
    void restart()
    {
        record = sync_record(at("state/record"));
        ASSERT_TRUE(record.load());
    }

    tray_model tray{text_order("")};
    sync_record record{at("state/record")};
    transfer_engine engine{tray, record};
    testing::test_clock clock;
};

void CrashTest::killed_passes_leave_every_source_whole()
{
    // How long one pass takes here, so that the kills land inside passes.
    edit_all(1);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(engine.UpdateAll(true));
    const auto pass_time = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    check_sources(1);

    std::mt19937 random(20261215);
    std::uniform_int_distribution<long> delay(0, pass_time.count());
    int kills = 0;
    int version = 1;
    for (int round = 0; kills < 60 && round < 400; ++round) {
        edit_all(++version);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Passes until killed, each started afresh as a new run after a kill would start.
            for (;;) {
                restart();
                engine.UpdateAll(true);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        ++kills;
        check_sources(version);
        if (HasFatalFailure())
            return;
        restart();
    }
    EXPECT_GE(kills, 50);

    // A pass that is let run to its end brings every source to the last version.
    restart();
    ASSERT_TRUE(engine.UpdateAll(true)) << transfer_engine::problems_message(engine.problems());
    for (int f = 0; f < folders; ++f)
        for (int i = 0; i < files_per_folder; ++i) {
            const std::string name = file_name(f, i);
            EXPECT_EQ(version_of(name, content("src/" + name).value_or("")), version) << name;
        }
}

TEST_F(CrashTest, killed_passes_leave_every_source_whole)
{
    killed_passes_leave_every_source_whole();
}

// The same with older backups moved along by each write-back.
TEST_F(CrashTest, killed_passes_leave_every_source_whole_and_its_history_in_order)
{
    engine.set_backup_count(3);
    killed_passes_leave_every_source_whole();
}

// Clears and fills killed at any moment, each followed by a new start: the start takes on what
// the killed run left, and every edit reaches its source in the end.
TEST_F(CrashTest, killed_clears_and_fills_lose_no_edit)
{
    std::mt19937 random(20261216);
    std::uniform_int_distribution<long> delay(0, 40'000);
    int version = 0;
    for (int round = 0; round < 40; ++round) {
        restart();
        const auto filled = engine.FillTrayFolder(at("tray"));
        ASSERT_TRUE(filled.tray_usable);
        ASSERT_TRUE(filled.problems.empty()) << transfer_engine::problems_message(filled.problems);
        edit_all(++version);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) {
                restart();
                engine.ClearTrayFolder();
                engine.FillTrayFolder(at("tray"));
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        check_sources(version);
        if (HasFatalFailure())
            return;

        // The next start: whatever the killed run left is taken on, and the pass that must
        // finish brings every edit home.
        restart();
        engine.FillTrayFolder(at("tray"));
        ASSERT_TRUE(engine.UpdateAll(false)) << transfer_engine::problems_message(engine.problems());
        for (int f = 0; f < folders; ++f)
            for (int i = 0; i < files_per_folder; ++i) {
                const std::string name = file_name(f, i);
                ASSERT_EQ(version_of(name, content("src/" + name).value_or("")), version) << name;
            }
    }
}

} // namespace
} // namespace nestwick
