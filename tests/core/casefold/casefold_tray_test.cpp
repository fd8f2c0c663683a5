// The tray on a file system that takes names equal under Unicode case folding and
// normalisation for one (FAT, exFAT, casefold ext4), here the test file system of
// support/casefold_fs mounted over the tray folder: two registered files whose names are one
// there get one copy, the second is told as name taken, and neither is ever written over the
// other's source nor deleted while it holds an edit.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/command_fixture.h"
#include "os/os.h"
#include "support/casefold_mount.h"
#include "transfer/engine_fixture.h"
#include "transfer/tray_survey.h"

namespace nestwick {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// "Ü" as one code point, and "ü" as "u" with a combining diaeresis.
const std::string composed_U = "\u00DC";
const std::string decomposed_u = "u\u0308";

// A fixture with the case-folding file system mounted over one of its folders for the test.
template <class Base>
class OnCasefoldMount : public Base {
protected:
    // Mounts it over mountpoint, its files kept in backing (both in the test's folder; backing
    // is made here); the test is skipped where that cannot be done.
    void mount_over(const std::string& mountpoint, const std::string& backing)
    {
        ASSERT_TRUE(os::make_dir(this->at(backing)));
        const std::string why = mount.mount(NESTWICK_CASEFOLD_FS, this->at(backing), this->at(mountpoint));
        if (!why.empty())
            GTEST_SKIP() << why;
    }

    void TearDown() override
    {
        EXPECT_TRUE(mount.unmount()) << mount.error();
        Base::TearDown();
    }

    testing::casefold_mount mount;
};

// The engine's fixture with the mount over tray/, its files kept in backing/; sources and the
// record stay on the ordinary file system.
class CasefoldTray : public OnCasefoldMount<EngineTest> {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        if (!HasFatalFailure())
            mount_over("tray", "backing");
    }

    bool same_file(const std::string& a, const std::string& b) const
    {
        os::file_status sa;
        os::file_status sb;
        return os::lstat(at(a), sa) && os::lstat(at(b), sb) && sa.device == sb.device &&
               sa.inode == sb.inode;
    }
};

// What the tests below rely on: the mount takes names as such a file system does, and passes
// the rest through.
TEST_F(CasefoldTray, the_mount_takes_names_equal_under_folding_for_one)
{
    make_file("tray/Plan.txt", "the plan");
    make_file("tray/" + composed_U + "bersicht.txt", "overview");
    for (const std::string other : {"plan.txt", "PLAN.TXT"})
        EXPECT_TRUE(same_file("tray/Plan.txt", "tray/" + other)) << other;
    EXPECT_TRUE(same_file("tray/" + composed_U + "bersicht.txt", "tray/" + decomposed_u + "bersicht.txt"));
    EXPECT_EQ(content("tray/PLAN.txt"), "the plan");

    // A new file under another spelling is the one there.
    EXPECT_EQ(::open(at("tray/plan.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(::mkdir(at("tray/PLAN.TXT").c_str(), 0755), -1);
    EXPECT_EQ(errno, EEXIST);

    // A rename onto another spelling replaces it, under the name it is stored by; one that must
    // not replace is refused.
    make_file("tray/new", "the new plan", new_time);
    ASSERT_TRUE(os::rename_replace(at("tray/new"), at("tray/PLAN.txt")));
    EXPECT_THAT(names_in("backing"), ElementsAre("Plan.txt", composed_U + "bersicht.txt"));
    EXPECT_THAT(names_in("tray"), ElementsAre("Plan.txt", composed_U + "bersicht.txt"));
    EXPECT_EQ(content("tray/plan.txt"), "the new plan");
    EXPECT_EQ(status_of("tray/plan.txt").mtime, new_time) << "times keep their nanoseconds";
    EXPECT_FALSE(os::rename_noreplace(at("tray/" + composed_U + "bersicht.txt"), at("tray/plan.txt")));
    EXPECT_EQ(errno, EEXIST);

    // Folders alike; hard links are refused as on FAT.
    make_folder("tray/Sub");
    make_file("tray/SUB/Inner.txt", "inner");
    EXPECT_EQ(content("backing/Sub/Inner.txt"), "inner");
    EXPECT_EQ(::link(at("tray/Plan.txt").c_str(), at("tray/other").c_str()), -1);
    EXPECT_EQ(errno, EPERM);
}

// Two registered files of one sub-folder whose names the mount takes for one: "Plan.txt" and
// "plan.txt", and "Übersicht.txt" with its Ü composed beside "übersicht.txt" with its ü
// decomposed. Each lies in its own source folder; the tray lists whichever sorts first first,
// and that one owns the copy.
struct name_pair {
    const char* why;
    std::string first;  // in src/
    std::string second; // in src/x/
};

void PrintTo(const name_pair& pair, std::ostream* out) { *out << pair.why; }

class CasefoldPair : public CasefoldTray, public ::testing::WithParamInterface<name_pair> {
protected:
    void SetUp() override
    {
        CasefoldTray::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        make_folder("src/x");
        make_file("src/" + GetParam().first, "the first's");
        make_file("src/x/" + GetParam().second, "the second's");
        tray_node& a = folder("A", {GetParam().first, "x/" + GetParam().second});
        owner_node = &a.child(0);
        other_node = &a.child(1);
        owner = owner_node->text().substr(at("src/").size());
        other = other_node->text().substr(at("src/").size());
        owner_text = owner == GetParam().first ? "the first's" : "the second's";
        other_text = other == GetParam().first ? "the first's" : "the second's";
    }

    static std::string name_of(const std::string& relative) { return relative.substr(relative.rfind('/') + 1); }

    // The problems a fill told.
    std::vector<kind> fill_kinds()
    {
        const auto filled = engine.FillTrayFolder(at("tray"));
        EXPECT_TRUE(filled.tray_usable) << filled.error;
        std::vector<kind> all;
        for (const auto& p : filled.problems) {
            all.push_back(p.what);
            EXPECT_EQ(p.path, at("src/" + other)) << transfer_engine::problems_message(filled.problems);
        }
        return all;
    }

    // Known by node: the tray finds a file by its name with ASCII letter case folded, which
    // cannot tell "Plan.txt" from "plan.txt".
    copy_state owner_state() { return engine.judge(*owner_node).state; }
    copy_state other_state() { return engine.judge(*other_node).state; }

    const tray_node* owner_node = nullptr;
    const tray_node* other_node = nullptr;
    std::string owner; // relative to src/
    std::string other;
    std::string owner_text; // what each source holds
    std::string other_text;
};

TEST_P(CasefoldPair, one_copy_the_second_is_name_taken_and_never_written_over)
{
    // The fill makes the sub-folder with one copy: the owner's, under its name.
    EXPECT_THAT(fill_kinds(), ElementsAre(kind::name_taken));
    EXPECT_THAT(names_in("backing/A"), ElementsAre(name_of(owner)));
    EXPECT_EQ(content("tray/A/" + name_of(other)), owner_text) << "the other's name finds the owner's copy";
    EXPECT_EQ(owner_state(), copy_state::in_sync);
    EXPECT_EQ(other_state(), copy_state::name_taken);
    const tray_survey survey = take_survey(survey_request_of(tray, record));
    ASSERT_EQ(survey.folders.size(), 1u);
    ASSERT_EQ(survey.folders[0].files.size(), 2u);
    EXPECT_EQ(survey.folders[0].files[0].state, copy_state::in_sync);
    EXPECT_EQ(survey.folders[0].files[1].state, copy_state::name_taken);
    EXPECT_FALSE(survey.folders[0].holds_users_files);

    // A new start finds the sub-folder it made and the same.
    restart();
    EXPECT_THAT(fill_kinds(), ElementsAre(kind::name_taken));
    EXPECT_THAT(names_in("backing/A"), ElementsAre(name_of(owner)));

    // An editor saves through the other's name: the edit is the owner's, and goes back to the
    // owner's source only.
    edit("A", name_of(other), "edited through the other's name");
    EXPECT_THAT(names_in("backing/A"), ElementsAre(name_of(owner)));
    EXPECT_EQ(owner_state(), copy_state::copy_edited);
    EXPECT_EQ(other_state(), copy_state::name_taken);
    EXPECT_FALSE(engine.UpdateAll(false)) << "the name taken is told";
    EXPECT_THAT(kinds(), ElementsAre(kind::name_taken));
    EXPECT_EQ(content("src/" + owner), "edited through the other's name");
    EXPECT_EQ(content("src/" + owner + ".bak"), owner_text);
    EXPECT_EQ(content("src/" + other), other_text);
    EXPECT_FALSE(exists("src/" + other + ".bak"));

    // An edit that cannot go back (the owner's source changed as well) keeps the shared copy
    // through the exit.
    edit("A", name_of(owner), "edited again");
    make_file("src/" + owner, "changed elsewhere", newer_time);
    const auto cleared = engine.ClearTrayFolder();
    ASSERT_EQ(cleared.kept.size(), 1u);
    EXPECT_THAT(cleared.kept[0].files, ElementsAre(at("tray/A/" + name_of(owner))));
    EXPECT_EQ(content("tray/A/" + name_of(owner)), "edited again");
    EXPECT_EQ(content("src/" + owner), "changed elsewhere");
    EXPECT_EQ(content("src/" + other), other_text);

    // Once the copy holds nothing that did not go back, the exit deletes it; a file of the
    // user's keeps the sub-folder, and the next start makes the one copy again beside it.
    make_file("src/" + owner, "edited again");
    make_file("tray/A/mine.txt", "the user's");
    const auto kept = engine.ClearTrayFolder().kept;
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_THAT(kept[0].files, ElementsAre(at("tray/A/mine.txt")));
    restart();
    EXPECT_THAT(fill_kinds(), ElementsAre(kind::name_taken));
    EXPECT_THAT(names_in("backing/A"), UnorderedElementsAre(name_of(owner), "mine.txt"));
    EXPECT_EQ(content("tray/A/" + name_of(other)), "edited again");

    ASSERT_EQ(::unlink(at("tray/A/mine.txt").c_str()), 0);
    EXPECT_THAT(engine.ClearTrayFolder().kept, IsEmpty());
    EXPECT_THAT(names_in("backing"), IsEmpty());
    EXPECT_EQ(content("src/" + owner), "edited again");
    EXPECT_EQ(content("src/" + other), other_text);
    EXPECT_FALSE(exists("src/" + other + ".bak"));
}

// A copy kept by a run that had only the later file (both sides changed at its exit) is that
// file's: the first file, registered since, takes its name and is told so, never judged by
// the other's copy nor written back from it.
TEST_P(CasefoldPair, a_kept_copy_of_the_other_file_stays_the_other_files)
{
    tray_node& a = tray.root().child(0);
    const std::string owner_source = owner_node->text();
    tray.RemoveFileNode(a.child(0)); // the owner, first by its name
    EXPECT_THAT(fill_kinds(), IsEmpty());
    edit("A", name_of(other), "the other's edit");
    make_file("src/" + other, "the other's source changed", newer_time);
    ASSERT_EQ(engine.ClearTrayFolder().kept.size(), 1u);

    tray.AddStoredFileNode(a, owner_source);
    restart();
    engine.FillTrayFolder(at("tray"));
    ASSERT_EQ(a.child(0).text(), owner_source);
    EXPECT_EQ(engine.judge(a.child(0)).state, copy_state::name_taken);
    EXPECT_EQ(engine.judge(a.child(1)).state, copy_state::both_changed);
    const tray_survey survey = take_survey(survey_request_of(tray, record));
    EXPECT_EQ(survey.folders[0].files[0].state, copy_state::name_taken);
    EXPECT_EQ(survey.folders[0].files[1].state, copy_state::both_changed);
    engine.UpdateAll(false);
    EXPECT_EQ(content("src/" + owner), owner_text);
    EXPECT_EQ(content("src/" + other), "the other's source changed");
    EXPECT_EQ(content("tray/A/" + name_of(other)), "the other's edit");
}

INSTANTIATE_TEST_SUITE_P(
    Names, CasefoldPair,
    ::testing::Values(name_pair{"letter_case", "Plan.txt", "plan.txt"},
                      name_pair{"letter_case_and_normal_form", composed_U + "bersicht.txt",
                                decomposed_u + "bersicht.txt"}),
    [](const ::testing::TestParamInfo<name_pair>& info) { return std::string(info.param.why); });

// The commands with the tray folder on the mount, or moving onto it.
class CasefoldCommands : public OnCasefoldMount<testing::command_fixture> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(os::make_dir(at("stick")));
        mount_over("stick", "stick-backing");
    }
};

// Registered while the tray lay where letter case tells names apart, "Plan.txt" and "plan.txt"
// had a copy each; on the stick they have one, the second is told, and the exit writes an
// edit of it back to the first's source alone.
TEST_F(CasefoldCommands, a_tray_moved_onto_the_mount_keeps_the_second_name_out)
{
    use_tray_folder();
    ASSERT_TRUE(os::make_dir(at("src/x")));
    const std::string plan = source("Plan.txt");
    const std::string other_plan = source("x/plan.txt");
    folder("A", {plan, other_plan});
    ASSERT_THAT(names_in("tray/A"), ElementsAre("Plan.txt", "plan.txt"));
    ask.folders = {at("stick")};

    commands.actSetBaseFolderExecute();

    EXPECT_EQ(tray.TrayFolder(), at("stick"));
    EXPECT_THAT(names_in("stick-backing/A"), ElementsAre("Plan.txt"));
    EXPECT_EQ(content("stick/A/plan.txt"), "source Plan.txt");
    EXPECT_THAT(names_in("tray"), IsEmpty());
    EXPECT_THAT(box_texts(), ElementsAre(transfer_engine::problems_message(
                                 {{transfer_engine::problem::kind::name_taken, other_plan, 0, {}}})));

    file("stick/A/.plan.txt.new", "edited on the stick", new_time);
    ASSERT_TRUE(os::rename_replace(at("stick/A/.plan.txt.new"), at("stick/A/plan.txt")));
    EXPECT_THAT(engine.EndSession().kept, IsEmpty());
    EXPECT_EQ(content("src/Plan.txt"), "edited on the stick");
    EXPECT_EQ(content("src/x/plan.txt"), "source x/plan.txt");
    EXPECT_FALSE(exists("src/x/plan.txt.bak"));
    EXPECT_THAT(names_in("stick-backing"), IsEmpty());
}

// A new sub-folder's name is refused where the mount would take it for a folder that stands:
// another of the tray's, or one of the user's.
TEST_F(CasefoldCommands, a_folder_name_the_mount_takes_for_another_is_refused)
{
    ASSERT_EQ(tray.SetTrayFolder(at("stick")), tray_refusal::none);
    folder(composed_U + "bersicht");
    ASSERT_TRUE(os::make_dir(at("stick/Archiv")));
    ask.names = {decomposed_u + "bersicht", "ARCHIV"};

    commands.actAddFolderExecute();

    EXPECT_THAT(box_texts(), ElementsAre(message_text(msg_folder_already_created),
                                         message_text(msg_folder_name_exists)));
    EXPECT_THAT(texts_of(tray.root()), ElementsAre(composed_U + "bersicht"));
    EXPECT_THAT(names_in("stick-backing"), ElementsAre("Archiv", composed_U + "bersicht"));
}

} // namespace
} // namespace nestwick
