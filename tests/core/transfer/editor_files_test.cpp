/*
 * Checks how the side files that editors keep beside a document are recognised and judged.
 * side_file_of goes by the name alone and gives the kind and the file it belongs to; editor_runs
 * takes that result with the path and tells whether the editor still runs; look_at_side_files
 * sorts a whole folder listing against the names it is given. The test's own process id plays a
 * running editor, and the id of an ended process plays one that is gone.
 */
#include "transfer/editor_files.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/os.h"
#include "support/file_fixture.h"
#include "transfer/side_file_scenes.h"

namespace nestwick {
namespace {

using side_kind = side_file::kind;

using testing::ended_process;
using testing::swap_block;

TEST(EditorFiles, names_tell_the_side_files_of_each_editor_and_the_file_they_belong_to)
{
    // What is left of the name once the editor's marks are taken off must not be empty:
    // ".notes.txt.swp" gives "notes.txt", while "~", ".swp" and "##" leave nothing and are no side
    // files. ".goutputstream-ABC123" is one although it does not tell its file, so its "of" is
    // empty.
    const struct {
        const char* name;
        bool side;
        side_kind how;
        const char* of;
    } cases[] = {
        {".notes.txt.swp", true, side_kind::swap, "notes.txt"},
        {".notes.txt.swo", true, side_kind::swap, "notes.txt"},
        {".notes.txt.swx", true, side_kind::swap, "notes.txt"},
        {"notes.txt~", true, side_kind::left_behind, "notes.txt"},
        {"#notes.txt#", true, side_kind::left_behind, "notes.txt"},
        {".#notes.txt", true, side_kind::link_lock, "notes.txt"},
        {".~lock.report.odt#", true, side_kind::office_lock, "report.odt"},
        {".notes.txt.kate-swp", true, side_kind::held_open, "notes.txt"},
        {".goutputstream-ABC123", true, side_kind::held_open, ""},
        {"notes.txt", false, side_kind::left_behind, ""},
        {".hidden", false, side_kind::left_behind, ""},
        {"~", false, side_kind::left_behind, ""},
        {".swp", false, side_kind::left_behind, ""},
        {"##", false, side_kind::left_behind, ""},
        {".notes.txt.nestwick-Ab12Cd", false, side_kind::left_behind, ""},
        {"swp", false, side_kind::left_behind, ""},
    };
    for (const auto& c : cases) {
        const auto side = side_file_of(c.name);
        // Stops the test on a mismatch, so the lines below never read an empty result. For names
        // that are no side files the last two columns are only fillers.
        ASSERT_EQ(side.has_value(), c.side) << c.name;
        if (!side)
            continue;
        EXPECT_EQ(side->how, c.how) << c.name;
        EXPECT_EQ(side->of, c.of) << c.name;
    }
}

class EditorLife : public testing::file_fixture {};

// A side file says its editor runs while the process it names does, or where it cannot tell
// (another machine's process, a file it cannot read); a backup says nothing of the kind.
TEST_F(EditorLife, a_side_file_tells_whether_its_editor_still_runs)
{
    const std::string here = os::host_name();
    const pid_t ended = ended_process();
    // A process id counts only together with this machine's name: the ended id is taken as running
    // where the host is another machine. Content that is no swap file counts as not running. The
    // office locks here carry a host but no process id, and the one from this machine counts as
    // ended.
    const struct {
        const char* name;
        std::string content; // for a link lock: the link's target
        bool runs;
    } cases[] = {
        {".a.swp", swap_block(::getpid(), here), true},
        {".b.swp", swap_block(ended, here), false},
        {".c.swp", swap_block(ended, "another-machine"), true},
        {".d.swp", "not a swap file", false},
        {".#e", "user@" + here + "." + std::to_string(::getpid()) + ":1700000000", true},
        {".#f", "user@" + here + "." + std::to_string(ended) + ":1700000000", false},
        {".#g", "user@another-machine." + std::to_string(ended), true},
        {"h~", "an old version", false},
        {"#i#", "an autosave", false},
        {".~lock.j#", ",user," + here + ",01.01.2026 10:00,file:///home/user;", false},
        {".~lock.k#", ",user,another-machine,01.01.2026 10:00,file:///home/user;", true},
    };
    for (const auto& c : cases) {
        const std::optional<side_file> side = side_file_of(c.name);
        ASSERT_TRUE(side) << c.name;
        // A link lock keeps its text in the target of a symbolic link that leads nowhere, so it
        // has to be made as a link, not as a file.
        if (side->how == side_kind::link_lock)
            ASSERT_EQ(::symlink(c.content.c_str(), at(c.name).c_str()), 0);
        else
            testing::write_file(at(c.name), c.content);
        EXPECT_EQ(editor_runs(at(c.name), *side), c.runs) << c.name;
    }
}

// A folder's side files: those of ended editors go together, a running editor's keep every
// side file of its file, and only what stands beside the folder's own files counts: a live
// swap file beside a file of the user's is the user's business.
TEST_F(EditorLife, a_folder_look_parts_open_files_from_what_ended_editors_left)
{
    const pid_t ended = ended_process();
    testing::write_file(at("a"), "copy a");
    testing::write_file(at(".a.swp"), swap_block(::getpid(), os::host_name()));
    testing::write_file(at("a~"), "older a");
    testing::write_file(at("b"), "copy b");
    testing::write_file(at(".b.swp"), swap_block(ended, os::host_name()));
    testing::write_file(at("#b#"), "autosave b");
    testing::write_file(at("users"), "a file of the user's");
    testing::write_file(at(".users.swp"), swap_block(::getpid(), os::host_name()));
    testing::write_file(at("notes"), "the user's notes");

    std::vector<os::dir_entry> entries;
    // The listing is taken after all the files are made, since the look works on these entries.
    ASSERT_TRUE(os::list_directory(dir.path(), entries));
    side_files sides = look_at_side_files(dir.path(), entries, {"a", "b"});
    // A directory listing has no fixed order, so both lists are sorted before they are compared.
    std::sort(sides.names.begin(), sides.names.end());
    std::sort(sides.of_ended.begin(), sides.of_ended.end());
    // ".users.swp" is missing because "users" is not among the names passed in, although its
    // editor runs.
    EXPECT_EQ(sides.names, (std::vector<std::string>{"#b#", ".a.swp", ".b.swp", "a~"}));
    EXPECT_EQ(sides.open, (std::unordered_set<std::string>{"a"}));
    // "a~" stays out: a backup names no process, but the live ".a.swp" keeps all side files of
    // "a". For "b" the autosave goes together with the swap file of the ended editor.
    EXPECT_EQ(sides.of_ended, (std::vector<std::string>{"#b#", ".b.swp"}));
}

} // namespace
} // namespace nestwick
