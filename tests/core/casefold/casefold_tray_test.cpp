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

// The engine's fixture with the case-folding file system mounted over tray/, its files kept in
// backing/; sources and the record stay on the ordinary file system.
class CasefoldTray : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        if (HasFatalFailure())
            return;
        make_folder("backing");
        const std::string why = mount.mount(NESTWICK_CASEFOLD_FS, at("backing"), at("tray"));
        if (!why.empty())
            GTEST_SKIP() << why;
    }

    void TearDown() override
    {
        EXPECT_TRUE(mount.unmount()) << mount.error();
        EngineTest::TearDown();
    }

    bool same_file(const std::string& a, const std::string& b) const
    {
        os::file_status sa;
        os::file_status sb;
        return os::lstat(at(a), sa) && os::lstat(at(b), sb) && sa.device == sb.device &&
               sa.inode == sb.inode;
    }

    testing::casefold_mount mount;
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

// The commands with the tray folder on the mount.
class CasefoldCommands : public testing::command_fixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(os::make_dir(at("stick")));
        ASSERT_TRUE(os::make_dir(at("stick-backing")));
        const std::string why = mount.mount(NESTWICK_CASEFOLD_FS, at("stick-backing"), at("stick"));
        if (!why.empty())
            GTEST_SKIP() << why;
    }

    void TearDown() override
    {
        EXPECT_TRUE(mount.unmount()) << mount.error();
        command_fixture::TearDown();
    }

    testing::casefold_mount mount;
};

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
