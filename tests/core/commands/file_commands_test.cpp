// Adding and removing registered files.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include "commands/command_fixture.h"

namespace nestwick {
namespace {

using testing::new_time;
using testing::read_file;
using testing::write_file;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class FileCommandTest : public testing::command_fixture {};

TEST_F(FileCommandTest, EnablingFollowsTheSelectedNodesLevel)
{
    tray_node& f = folder("F", {source("a.txt")});
    const tray_node& file = f.child(0);
    struct row {
        const tray_node* selected;
        bool add_file, delete_file, rename_folder, delete_folder;
    };
    const row rows[] = {
        {nullptr, false, false, false, false},
        {&tray.root(), false, false, false, false},
        {&f, true, false, true, true},
        {&file, true, true, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.selected ? r.selected->level() : -1);
        EXPECT_EQ(tray_commands::actAddFileUpdate(r.selected), r.add_file);
        EXPECT_EQ(tray_commands::actDeleteFileUpdate(r.selected), r.delete_file);
        EXPECT_EQ(tray_commands::actRenameFolderUpdate(r.selected), r.rename_folder);
        EXPECT_EQ(tray_commands::actDeleteFolderUpdate(r.selected), r.delete_folder);
    }
}

// Without a tray folder the user is asked to choose one first; declined, the files are only
// registered, their copies made once there is a folder.
TEST_F(FileCommandTest, AddingWithoutTrayFolderAsksForItFirstThenRegistersWithoutCopying)
{
    tray_node& f = folder("F");
    const std::string a = source("a.txt");
    const std::string b = source("b.txt");
    ask.selections = {{b, a}};

    commands.actAddFileExecute(&f);

    EXPECT_EQ(ask.chooser_title, "コピーするファイルの選択");
    EXPECT_EQ(ask.chooser_filter, "すべてのファイル (*)");
    EXPECT_THAT(texts_of(f), ElementsAre(a, b));
    EXPECT_THAT(names_in("tray"), IsEmpty());
    EXPECT_EQ(stored("F", "SourceFileNum"), "2");
    EXPECT_THAT(box_texts(), ElementsAre(message_text(msg_choose_tray_folder_first)));
    EXPECT_EQ(boxes.boxes.at(0).flags, MB_YESNO | MB_ICONQUESTION);
}

TEST_F(FileCommandTest, AddingWithoutTrayFolderChoosesItWhenTheUserSaysSoAndCopies)
{
    tray_node& f = folder("F");
    const std::string a = source("a.txt");
    boxes.answers = {IDYES};
    ask.folders = {at("tray")};
    ask.selections = {{a}};

    commands.actAddFileExecute(&f);

    EXPECT_EQ(tray.TrayFolder(), at("tray"));
    EXPECT_THAT(texts_of(f), ElementsAre(a));
    EXPECT_EQ(content("tray/F/a.txt"), "source a.txt");
}

TEST_F(FileCommandTest, AddingCopiesIntoTheSubFolderUnderTheBusyCursor)
{
    use_tray_folder();
    tray_node& f = folder("F");
    const std::string a = source("a.txt");
    ask.selections = {{a}};

    commands.actAddFileExecute(&f);

    EXPECT_THAT(texts_of(f), ElementsAre(a));
    EXPECT_EQ(content("tray/F/a.txt"), "source a.txt");
    // The copy is noted, so that an edit of it is told from a copy left behind.
    EXPECT_NE(engine.record().file(at("tray/F"), a), nullptr);
    EXPECT_EQ(stored("F", "File1"), a);
    EXPECT_EQ(cursor.pushes, 1);
    EXPECT_EQ(cursor.current(), "arrow");
    EXPECT_EQ(ask.selected, nullptr) << "a folder selection stays as it is";
}

TEST_F(FileCommandTest, AFileSelectionMovesToItsFolderAlsoWhenTheChooserIsCancelled)
{
    tray_node& f = folder("F", {source("a.txt")});
    ini.write_string("Probe", "Key", "1");
    const std::string before = stored_file();

    commands.actAddFileExecute(&f.child(0));

    EXPECT_EQ(ask.selected, &f);
    EXPECT_EQ(ask.chooser_runs, 1);
    EXPECT_EQ(f.child_count(), 1u);
    EXPECT_EQ(stored_file(), before);
    EXPECT_EQ(cursor.pushes, 0);

    const std::string b = source("b.txt");
    ask.selections = {{b}};
    commands.actAddFileExecute(&f.child(0));
    EXPECT_EQ(f.child_count(), 2u) << "added to the file's folder";
}

// The chooser's check, which keeps it open at the first file that cannot be added.
TEST_F(FileCommandTest, ChooserRefusesFilesThatCannotBeAdded)
{
    use_tray_folder();
    const std::string listed = source("listed.txt");
    const std::string name_in_target = source("same.txt");
    ASSERT_TRUE(os::make_dir(at("other")));
    const std::string same = file("other/same.txt", "x");
    const std::string elsewhere_name = source("elsewhere.txt");
    ASSERT_TRUE(os::make_dir(at("other2")));
    file("other2/elsewhere.txt", "y");
    // Names that differ only where a file system folding case and normalising names sees one.
    const std::string uebersicht = source("\u00DCbersicht.txt");       // "Ü" composed
    ASSERT_TRUE(os::make_dir(at("folded")));
    const std::string small_decomposed = file("folded/u\u0308bersicht.txt", "z"); // "u" + combining diaeresis
    const std::string sharp = file("folded/STRASSE.txt", "s");
    const std::string strasse = source("stra\u00DFe.txt");
    tray_node& target = folder("T", {name_in_target, uebersicht, strasse});
    folder("G", {listed, elsewhere_name});
    const std::string read_only = source("ro.txt", testing::old_time, 0444);
    const std::string in_sub_folder = file("tray/T/inner.txt", "a copy's neighbour");
    const std::string in_tray_itself = file("tray/loose.txt", "beside the sub-folders");
    const std::string fresh = source("fresh.txt");
    const std::string link_into_sub_folder = at("src/inner-link.txt");
    ASSERT_EQ(::symlink(in_sub_folder.c_str(), link_into_sub_folder.c_str()), 0);
    const std::string link_elsewhere = at("src/fresh-link.txt");
    ASSERT_EQ(::symlink(fresh.c_str(), link_elsewhere.c_str()), 0);

    struct row {
        const char* why;
        std::string path;
        std::string message; // empty: accepted
    };
    const row rows[] = {
        {"registered in another folder", listed, with_quoted(msg_file_already_listed, listed)},
        {"registered, in another letter case", at("src/LISTED.TXT"),
         with_quoted(msg_file_already_listed, at("src/LISTED.TXT"))},
        {"same name as a file of the target", same, with_quoted(msg_file_name_taken, same)},
        {"same name in another letter case", at("other/SAME.txt"),
         with_quoted(msg_file_name_taken, at("other/SAME.txt"))},
        {"same name as a file of another folder", at("other2/elsewhere.txt"), ""},
        {"same name under Unicode case folding and normalisation", small_decomposed,
         with_quoted(msg_file_name_taken, small_decomposed)},
        {"same name under full case folding (\u00DF and SS)", sharp, with_quoted(msg_file_name_taken, sharp)},
        {"read-only", read_only, with_quoted(msg_file_read_only, read_only)},
        {"inside a tray sub-folder", in_sub_folder, with_quoted(msg_source_inside_tray, in_sub_folder)},
        {"in the tray folder beside the sub-folders", in_tray_itself, ""},
        {"a link to a file in a tray sub-folder", link_into_sub_folder,
         with_quoted(msg_source_inside_tray, link_into_sub_folder)},
        {"a link to a file elsewhere", link_elsewhere, ""},
        {"line break in the path", at("src/a\nb.txt"), with_quoted(msg_path_has_line_break, at("src/a\nb.txt"))},
        {"new file", fresh, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        boxes.boxes.clear();
        EXPECT_EQ(commands.dlgFileSelectCanClose(target, {fresh, r.path}), r.message.empty());
        if (r.message.empty()) {
            EXPECT_THAT(box_texts(), IsEmpty());
        } else {
            ASSERT_EQ(boxes.boxes.size(), 1u) << "only the first refusal is shown";
            EXPECT_EQ(boxes.boxes[0].text, r.message);
            EXPECT_EQ(boxes.boxes[0].flags, MB_OK | MB_ICONINFORMATION);
        }
    }
}

TEST_F(FileCommandTest, ARefusedSelectionKeepsTheChooserOpenForAnother)
{
    const std::string listed = source("listed.txt");
    const std::string fresh = source("fresh.txt");
    tray_node& f = folder("F", {listed});
    ask.selections = {{listed}, {fresh}};

    commands.actAddFileExecute(&f);

    // No tray folder: asked for first (answered No), then the chooser's refusal.
    EXPECT_THAT(box_texts(), ElementsAre(message_text(msg_choose_tray_folder_first),
                                         with_quoted(msg_file_already_listed, listed)));
    EXPECT_THAT(texts_of(f), ElementsAre(fresh, listed));
}

// Two chosen files with one name pass the chooser (neither is in the tray yet); the loop
// checks each against the tray as the run has left it.
TEST_F(FileCommandTest, TheLoopRefusesWhatEarlierFilesOfTheRunMadeDuplicates)
{
    use_tray_folder();
    tray_node& f = folder("F");
    ASSERT_TRUE(os::make_dir(at("other")));
    const std::string first = source("x.txt");
    const std::string second = file("other/x.txt", "other x");
    ask.selections = {{first, second}};

    commands.actAddFileExecute(&f);

    EXPECT_THAT(box_texts(), ElementsAre(with_quoted(msg_file_name_taken, second)));
    EXPECT_THAT(texts_of(f), ElementsAre(first));
    EXPECT_EQ(content("tray/F/x.txt"), "source x.txt");
    EXPECT_EQ(stored("F", "SourceFileNum"), "1");
}

// A folder whose path is exactly length bytes: nested folders under path, since no one name
// may pass NAME_MAX.
std::string nested_folder(std::string path, std::size_t length)
{
    while (path.size() < length) {
        const std::size_t left = length - path.size() - 1;
        std::size_t part = std::min<std::size_t>(left, 200);
        if (left - part == 1)
            --part; // the next part needs a separator and a character
        path += '/';
        path.append(part, 'd');
        EXPECT_TRUE(os::make_dir(path)) << path.size();
    }
    return path;
}

// A file may go into the tray only where every name the program would make for it (copy,
// temporary files, backup, numbered backup) can be made; and never where its backup and
// another registered file would be one file. Files accepted at the limits are then carried
// through a copy and a write-back with its backup.
TEST_F(FileCommandTest, NamesThatCouldNotBeMadeAndBackupsOnRegisteredFilesAreRefused)
{
    // The tray folder deep enough that a sub-folder with a long name leaves little room.
    ASSERT_EQ(tray.SetTrayFolder(nested_folder(at("tray"), 3700)), tray_refusal::none);
    tray_node& target = folder("T");
    tray_node& deep = folder(std::string(229, 'L'));
    constexpr std::size_t path_room = 64; // what the commands keep free for names made beside a path
    const std::size_t longest_copy_name = PATH_MAX - 1 - path_room - tray.GetFolderPath(deep).size() - 1;
    ASSERT_LT(longest_copy_name, NAME_MAX - 8u);

    const auto make_source = [&](const std::string& path) {
        write_file(path, "source");
        EXPECT_TRUE(os::set_path_mtime(path, testing::old_time)) << path.size();
        return path;
    };
    const std::string deep_sources = nested_folder(at("src"), PATH_MAX - 1 - path_room - 6);
    ASSERT_TRUE(os::make_dir(at("src/a")));
    ASSERT_TRUE(os::make_dir(at("src/b")));
    const std::string notes = make_source(at("src/a/notes"));
    const std::string report_backup = make_source(at("src/b/report.bak"));
    folder("G", {notes, report_backup});

    struct row {
        const char* why;
        std::string path;
        tray_node* into;
        int refusal; // 0: accepted
    };
    const row rows[] = {
        {"a name at NAME_MAX-3: the plain backup fits, a numbered one would not",
         make_source(at("src/" + std::string(NAME_MAX - 3, 'n'))), &target, msg_file_name_too_long},
        {"a name one past the room for \".999.bak\"",
         make_source(at("src/" + std::string(NAME_MAX - 7, 'n'))), &target, msg_file_name_too_long},
        {"the longest name that leaves that room", make_source(at("src/" + std::string(NAME_MAX - 8, 'n'))),
         &target, 0},
        {"a source path at the limit", make_source(deep_sources + "/p.txt"), &target, 0},
        {"a source path one past it", make_source(deep_sources + "/pp.txt"), &target, msg_file_path_too_long},
        {"a copy path at the limit", make_source(at("src/" + std::string(longest_copy_name, 'c'))), &deep, 0},
        {"a copy path one past it", make_source(at("src/" + std::string(longest_copy_name + 1, 'c'))), &deep,
         msg_file_path_too_long},
        {"the backup of a registered file", make_source(at("src/a/notes.bak")), &target, msg_file_is_listed_backup},
        {"the same, in another letter case", make_source(at("src/a/NOTES.BAK")), &target,
         msg_file_is_listed_backup},
        {"a file whose backup is registered", make_source(at("src/b/report")), &target, msg_backup_is_listed},
        {"a backup's name in another folder", make_source(at("src/b/notes.bak")), &target, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        boxes.boxes.clear();
        EXPECT_EQ(commands.dlgFileSelectCanClose(*r.into, {r.path}), r.refusal == 0);
        if (r.refusal == 0) {
            EXPECT_THAT(box_texts(), IsEmpty());
        } else {
            EXPECT_THAT(box_texts(), ElementsAre(with_quoted(r.refusal, r.path)));
        }
    }

    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        boxes.boxes.clear();
        ask.selections = {{r.path}};
        commands.actAddFileExecute(r.into);
        tray_node* added = tray.FindFileNode(*r.into, r.path);
        if (r.refusal != 0) {
            EXPECT_EQ(added, nullptr);
            continue;
        }
        ASSERT_NE(added, nullptr);
        EXPECT_THAT(box_texts(), IsEmpty());
        const std::string copy = tray.GetCopyPath(*added);
        EXPECT_EQ(read_file(copy), "source");
        write_file(copy, "edited");
        ASSERT_TRUE(os::set_path_mtime(copy, new_time));
        boxes.answers = {IDYES};
        commands.actDeleteFileExecute(added);
        EXPECT_THAT(box_texts(), ElementsAre(question(msg_confirm_remove_file, r.path)));
        EXPECT_EQ(read_file(r.path), "edited");
        EXPECT_EQ(read_file(r.path + ".bak"), "source");
    }
    EXPECT_EQ(target.child_count(), 0u);
    EXPECT_EQ(deep.child_count(), 0u);
    EXPECT_EQ(stored("T", "SourceFileNum"), "0");
    EXPECT_EQ(stored(deep.text(), "SourceFileNum"), "0");
}

// Both chosen at once, a file and its backup's name pass the chooser; the loop refuses the
// second once the first is in.
TEST_F(FileCommandTest, TheLoopRefusesAFileAndItsBackupChosenTogether)
{
    use_tray_folder();
    tray_node& f = folder("F");
    const std::string notes = source("notes");
    const std::string notes_backup = source("notes.bak");
    ask.selections = {{notes_backup, notes}};

    commands.actAddFileExecute(&f);

    EXPECT_THAT(texts_of(f), ElementsAre(notes_backup));
    EXPECT_THAT(box_texts(), ElementsAre(with_quoted(msg_backup_is_listed, notes)));
    EXPECT_THAT(names_in("tray/F"), ElementsAre("notes.bak"));
    EXPECT_EQ(stored("F", "SourceFileNum"), "1");
}

TEST_F(FileCommandTest, AFailedCopyStopsTheRunAndSavesWhatWasRegistered)
{
    use_tray_folder();
    tray_node& f = folder("F");
    const std::string a = source("a.txt");
    const std::string b = source("b.txt");
    const std::string c = source("c.txt");
    save();
    ask.selections = {{a, b, c}};
    os::scoped_fault fault(os::op::create_temp, 2, ENOSPC);

    commands.actAddFileExecute(&f);

    EXPECT_THAT(texts_of(f), ElementsAre(a));
    EXPECT_THAT(names_in("tray/F"), ElementsAre("a.txt"));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              with_quoted(msg_copy_failed, b) + "\n" + with_quoted(msg_copy_destination, at("tray/F/b.txt")) +
                  "\n" + system_text(ENOSPC));
    EXPECT_EQ(boxes.boxes[0].flags, MB_OK | MB_ICONEXCLAMATION);
    // The registered file has its copy: the settings must list it, or it would be gone at the
    // next start while the copy was in use.
    EXPECT_EQ(stored("F", "File1"), a);
    EXPECT_EQ(stored("F", "SourceFileNum"), "1");
}

TEST_F(FileCommandTest, AFirstCopyRefusedOverAnExistingCopySavesNothing)
{
    use_tray_folder();
    tray_node& f = folder("F");
    save();
    const std::string before = stored_file();
    file("tray/F/a.txt", "edits of an earlier registration");
    const std::string a = source("a.txt");
    ask.selections = {{a}};

    commands.actAddFileExecute(&f);

    // "File exists" is the copy's: the box names it.
    EXPECT_THAT(box_texts(), ElementsAre(with_quoted(msg_copy_failed, a) + "\n" +
                                         with_quoted(msg_copy_destination, at("tray/F/a.txt")) + "\n" +
                                         system_text(EEXIST)));
    EXPECT_EQ(content("tray/F/a.txt"), "edits of an earlier registration");
    EXPECT_EQ(f.child_count(), 0u);
    EXPECT_EQ(stored_file(), before);
}

TEST_F(FileCommandTest, ASettingsFileThatCannotBeWrittenIsReportedWithItsName)
{
    tray_node& f = folder("F");
    const std::string a = source("a.txt");
    ask.selections = {{a}};
    os::fail_from(os::op::write_all, 1, ENOSPC);

    commands.actAddFileExecute(&f);

    // No tray folder: asked for first (answered No).
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].text, message_text(msg_choose_tray_folder_first));
    EXPECT_EQ(boxes.boxes[1].text, settings_not_written(ENOSPC));
    EXPECT_EQ(boxes.boxes[1].flags, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_THAT(texts_of(f), ElementsAre(a)) << "the tray keeps the change";

    os::clear_faults();
    commands.actAddFolderExecute(); // cancelled: no save
    save();
    EXPECT_EQ(stored("F", "File1"), a) << "the next save that succeeds writes it";
}

// ----- Removing --------------------------------------------------------------------------------

TEST_F(FileCommandTest, RemovingAsksFirstAndNoChangesNothing)
{
    use_tray_folder();
    tray_node& f = folder("F", {source("a.txt")});
    save();
    const std::string before = stored_file();
    boxes.answers = {IDNO};

    commands.actDeleteFileExecute(&f.child(0));

    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, question(msg_confirm_remove_file, at("src/a.txt")));
    EXPECT_EQ(boxes.boxes[0].flags, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(f.child_count(), 1u);
    EXPECT_TRUE(exists("tray/F/a.txt"));
    EXPECT_EQ(stored_file(), before);
}

TEST_F(FileCommandTest, RemovingWithoutTrayFolderOnlyUnregisters)
{
    const std::string a = source("a.txt");
    tray_node& f = folder("F", {a});
    save();
    boxes.answers = {IDYES};

    commands.actDeleteFileExecute(&f.child(0));

    EXPECT_EQ(f.child_count(), 0u);
    EXPECT_EQ(content("src/a.txt"), "source a.txt");
    EXPECT_EQ(stored("F", "SourceFileNum"), "0");
}

TEST_F(FileCommandTest, RemovingWritesAnEditedCopyBackBeforeDeletingIt)
{
    use_tray_folder();
    const std::string a = source("a.txt");
    tray_node& f = folder("F", {a, source("b.txt")});
    save();
    file("tray/F/a.txt", "edited a", new_time);
    boxes.answers = {IDYES};

    commands.actDeleteFileExecute(&f.child(0));

    EXPECT_EQ(content("src/a.txt"), "edited a");
    EXPECT_EQ(content("src/a.txt.bak"), "source a.txt");
    EXPECT_THAT(names_in("tray/F"), ElementsAre("b.txt"));
    EXPECT_THAT(texts_of(f), ElementsAre(at("src/b.txt")));
    EXPECT_EQ(stored("F", "File1"), at("src/b.txt"));
    EXPECT_EQ(stored("F", "SourceFileNum"), "1");
}

// Nothing is lost by these removals: no copy at all, or a backup name of the user's, which
// stays as it is while the previous source goes to a numbered name beside it, of which the
// user is told.
TEST_F(FileCommandTest, RemovingGoesThroughWhereNothingIsLost)
{
    use_tray_folder();
    const std::string a = source("a.txt");
    const std::string b = source("b.txt");
    tray_node& f = folder("F", {a, b});
    save();
    ::unlink(at("tray/F/a.txt").c_str());
    file("tray/F/b.txt", "edited b", new_time);
    file("src/b.txt.bak", "the user's own backup", testing::old_time, 0444);
    boxes.answers = {IDYES, IDYES};

    commands.actDeleteFileExecute(&f.child(0));
    commands.actDeleteFileExecute(&f.child(0));

    EXPECT_EQ(f.child_count(), 0u);
    EXPECT_EQ(stored("F", "SourceFileNum"), "0");
    EXPECT_THAT(names_in("tray/F"), IsEmpty());
    EXPECT_EQ(content("src/b.txt"), "edited b");
    EXPECT_EQ(content("src/b.txt.bak"), "the user's own backup");
    EXPECT_EQ(content("src/b.txt.1.bak"), "source b.txt");
    EXPECT_THAT(box_texts(),
                ElementsAre(question(msg_confirm_remove_file, a), question(msg_confirm_remove_file, b),
                            with_path(msg_backup_elsewhere, "「" + b + "」") + "\n「" + b + ".1.bak」"));
}

// Whatever fails, the node stays and the settings are not touched; a copy goes only when its
// edits are safe in the source. An edit that cannot go back is told with the copy's own
// message followed by why; a step that failed, with the system's text.
TEST_F(FileCommandTest, AFailedRemovalWarnsAndKeepsTheNode)
{
    struct row {
        const char* why;
        std::function<void(testing::command_fixture&)> arrange;
        std::function<std::string(const std::string& quoted, const testing::command_fixture& t)> told;
        std::optional<std::string> copy_after;   // tray/F/a.txt
        std::optional<std::string> source_after; // src/a.txt
    };
    const auto own_edit = [](int why) {
        return [why](const std::string& q, const auto&) {
            return with_path(msg_copy_has_own_edit, q) + "\n\n" + with_path(why, q);
        };
    };
    const auto failed = [](write_step step, int error) {
        return [step, error](const std::string& q, const auto&) {
            return with_path(msg_write_back_failed, q) + "\n" + step_failed(step, unquoted(q), error);
        };
    };
    const row rows[] = {
        {"source missing: the copy is all that is left",
         [](auto& t) {
             t.file("tray/F/a.txt", "edited a", new_time);
             ::unlink(t.at("src/a.txt").c_str());
         },
         own_edit(msg_source_missing), "edited a", std::nullopt},
        {"copy edited, and its source changed since",
         [](auto& t) {
             t.file("tray/F/a.txt", "edited a", new_time);
             t.file("src/a.txt", "changed elsewhere", os::file_time{new_time.sec + 50, 0});
         },
         own_edit(msg_both_changed), "edited a", "changed elsewhere"},
        {"source cannot be replaced (disk full)",
         [](auto& t) {
             t.file("tray/F/a.txt", "edited a", new_time);
             os::fail_nth(os::op::copy_data, 1, ENOSPC);
         },
         failed(write_step::write, ENOSPC), "edited a", "source a.txt"},
        // The edit is safe in the source; the copy stays as the user marked it.
        {"copy made read-only by the user",
         [](auto& t) { t.file("tray/F/a.txt", "edited a", new_time, 0444); },
         [](const std::string&, const auto& t) {
             return with_path(msg_copy_not_removed, "「" + t.at("tray/F/a.txt") + "」") + "\n" +
                    system_text(EACCES);
         },
         "edited a", "edited a"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        // Each row in a tray of its own.
        testing::row_fixture t;
        t.use_tray_folder();
        tray_node& f = t.folder("F", {t.source("a.txt")});
        t.save();
        const std::string before = t.stored_file();
        r.arrange(t);
        t.boxes.answers = {IDYES};

        t.commands.actDeleteFileExecute(&f.child(0));

        ASSERT_EQ(t.boxes.boxes.size(), 2u);
        EXPECT_EQ(t.boxes.boxes[1].text, r.told("「" + t.at("src/a.txt") + "」", t));
        EXPECT_EQ(t.boxes.boxes[1].flags, MB_OK | MB_ICONEXCLAMATION);
        EXPECT_EQ(f.child_count(), 1u);
        EXPECT_EQ(t.content("tray/F/a.txt"), r.copy_after);
        EXPECT_EQ(t.content("src/a.txt"), r.source_after);
        EXPECT_EQ(t.stored_file(), before);
    }
}

// A drop from a file manager may hold a folder, which the chooser never offers: it is refused
// and never registered as a file; the files dropped with it are added.
TEST_F(FileCommandTest, ADroppedFolderIsNotRegisteredAsAFile)
{
    const std::string dir = at("src/a folder");
    const std::string dir2 = at("src/another folder");
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir2.c_str(), 0755), 0);
    const std::string b = source("b.txt");
    const std::string c = source("c.txt");
    tray_node& without_tray = folder("F");
    commands.AddFiles(without_tray, {dir, b});
    EXPECT_THAT(texts_of(without_tray), ElementsAre(b)) << "without a tray folder";

    use_tray_folder();
    tray_node& with_tray = folder("G");
    commands.AddFiles(with_tray, {dir2, c});
    EXPECT_THAT(texts_of(with_tray), ElementsAre(c)) << "with a tray folder";
}

} // namespace
} // namespace nestwick
