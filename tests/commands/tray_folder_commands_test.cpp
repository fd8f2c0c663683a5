// Choosing or moving the tray folder, and the periodic update's options.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/command_fixture.h"

namespace nestwick {
namespace {

using testing::new_time;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs the tray folder and options commands against scripted answers and checks what each leaves
// behind. A test builds its scene with the fixture's helpers, queues an answer in ask, runs one
// command, then compares the tray model, the folders on disk, the settings file read afresh and
// the recorded message boxes. Faults are armed after the scene is built, because building it makes
// folders and copies too. Interval parsing is the exception: it is checked by direct calls,
// without a command.
class TrayFolderCommandTest : public testing::command_fixture {
public:
    // The new folder has to stand before a test chooses it, since a chosen path that does not
    // exist is refused with ENOENT.
    TrayFolderCommandTest() { EXPECT_TRUE(os::make_dir(at("new"))); }
};

TEST_F(TrayFolderCommandTest, FirstChoiceFillsTheFolderAndStoresIt)
{
    // No tray folder is set yet, so folder() only registers the sources. The copies checked below
    // can therefore come only from the command.
    folder("A", {source("a.txt")});
    folder("B", {source("b.txt")});
    ask.folders = {at("new")};

    commands.actSetBaseFolderExecute();

    EXPECT_EQ(ask.folder_title, "トレイフォルダの設定");
    EXPECT_EQ(tray.TrayFolder(), at("new"));
    EXPECT_EQ(tray.root().text(), at("new"));
    EXPECT_EQ(content("new/A/a.txt"), "source a.txt");
    EXPECT_EQ(content("new/B/b.txt"), "source b.txt");
    EXPECT_EQ(stored("Destination", "Folder"), at("new"));
    EXPECT_EQ(stored("Folder", "FolderNum"), "<none>") << "only the tray folder is written";
    EXPECT_THAT(box_texts(), IsEmpty());
    EXPECT_EQ(cursor.current(), "arrow");
}

TEST_F(TrayFolderCommandTest, CancelOrTheSameFolderDoesNothing)
{
    use_tray_folder();
    folder("A", {source("a.txt")});
    // The link gives the tray a second path whose text differs, so comparing strings alone would
    // take it for a move.
    ASSERT_EQ(::symlink(at("tray").c_str(), at("link").c_str()), 0);
    struct row {
        const char* why;
        std::optional<std::string> chosen;
    };
    const row rows[] = {
        {"cancel", std::nullopt},
        {"same path", at("tray")},
        {"trailing slash", at("tray") + "/"},
        {"through a link", at("link")},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        ask.folders = {r.chosen};
        commands.actSetBaseFolderExecute();
        EXPECT_EQ(tray.TrayFolder(), at("tray"));
        EXPECT_THAT(names_in("tray"), ElementsAre("A"));
        // use_tray_folder() changes the model without saving, so the settings file does not exist
        // yet and a store by any row would show here.
        EXPECT_EQ(stored_file(), "<no file>");
        EXPECT_THAT(box_texts(), IsEmpty());
        // folder() sets the count back to zero after its own fill, so any push counted here would
        // be the command's.
        EXPECT_EQ(cursor.pushes, 0);
    }
}

// Letter case tells folders apart here: a folder named like the tray in another case is
// another folder, and the tray moves there.
TEST_F(TrayFolderCommandTest, AFolderDifferingOnlyInCaseIsAnotherFolder)
{
    use_tray_folder();
    folder("A", {source("a.txt")});
    // This also proves the ground the test stands on: where letter case is ignored, "TRAY" would
    // already exist beside "tray" and the call would fail.
    ASSERT_TRUE(os::make_dir(at("TRAY")));
    ask.folders = {at("TRAY")};

    commands.actSetBaseFolderExecute();

    EXPECT_EQ(tray.TrayFolder(), at("TRAY"));
    EXPECT_THAT(names_in("TRAY"), ElementsAre("A"));
    EXPECT_THAT(names_in("tray"), IsEmpty());
}

TEST_F(TrayFolderCommandTest, MovingWritesBackFillsTheNewFolderAndClearsTheOld)
{
    use_tray_folder();
    folder("A", {source("a.txt"), source("b.txt")});
    // The copy was made from a source dated old_time; new content dated 100 seconds later makes it
    // an edited copy that has to go back before the move.
    file("tray/A/a.txt", "edited a", new_time);
    ask.folders = {at("new")};

    commands.actSetBaseFolderExecute();

    EXPECT_EQ(content("src/a.txt"), "edited a");
    EXPECT_EQ(content("src/a.txt.bak"), "source a.txt");
    // The new copy is filled from the source, so it holds the edit only if the write-back came
    // first. Filling first would leave "source a.txt" here.
    EXPECT_EQ(content("new/A/a.txt"), "edited a");
    EXPECT_EQ(content("new/A/b.txt"), "source b.txt");
    EXPECT_THAT(names_in("tray"), IsEmpty());
    EXPECT_EQ(tray.TrayFolder(), at("new"));
    EXPECT_EQ(stored("Destination", "Folder"), at("new"));
    EXPECT_THAT(box_texts(), IsEmpty());
}

// Each old copy is judged by the time it was made with, not by its successor's in the new
// folder: one that merely fell behind its source goes, one edited behind it stays.
TEST_F(TrayFolderCommandTest, MovingJudgesOldCopiesByTheirOwnTimes)
{
    use_tray_folder();
    folder("A", {source("a.txt")});
    folder("B", {source("b.txt")});
    // Three moments are in play: copies made from sources at second 1'600'000'000, B's copy edited
    // at 1'600'000'100 and both sources changed at 1'600'000'150. Comparing old copies with the
    // new folder's times would mix these up.
    const os::file_time later{new_time.sec + 50, 0};
    file("src/a.txt", "changed elsewhere", later);   // A's copy fell behind
    file("tray/B/b.txt", "edited b", new_time);      // B's copy edited,
    file("src/b.txt", "changed elsewhere", later);   // and its source too
    ask.folders = {at("new")};

    commands.actSetBaseFolderExecute();

    EXPECT_THAT(names_in("tray"), ElementsAre("B"));
    EXPECT_EQ(content("tray/B/b.txt"), "edited b");
    EXPECT_THAT(box_texts(), ElementsAre(with_path(msg_copies_kept, at("tray/B"))));
    EXPECT_EQ(content("new/A/a.txt"), "changed elsewhere");
    EXPECT_EQ(record.file(at("new/A"), at("src/a.txt"))->source.mtime, later)
        << "the new copy is noted as made from the changed source";
}

TEST_F(TrayFolderCommandTest, CopiesThatCouldNotBeWrittenBackAreKeptAndNamed)
{
    use_tray_folder();
    folder("A", {source("a.txt")});
    folder("B", {source("b.txt")});
    file("tray/A/a.txt", "edited a", new_time);
    // A read-only file already holds the backup's name, which keeps A's edit from going back. B
    // has no edit, so its old folder can still go.
    file("src/a.txt.bak", "kept backup", testing::old_time, 0444);
    ask.folders = {at("new")};

    commands.actSetBaseFolderExecute();

    // A copy that cannot go back does not stop the move; it only keeps its old sub-folder, which
    // the message names.
    EXPECT_EQ(tray.TrayFolder(), at("new"));
    EXPECT_EQ(content("tray/A/a.txt"), "edited a");
    EXPECT_THAT(names_in("tray"), ElementsAre("A"));
    EXPECT_THAT(box_texts(), ElementsAre(with_path(msg_copies_kept, at("tray/A"))));
    EXPECT_EQ(boxes.boxes[0].flags, MB_OK | MB_ICONEXCLAMATION);
}

// A failed fill leaves the old tray in use and takes away only what this run made.
TEST_F(TrayFolderCommandTest, AFailedFillRemovesOnlyWhatItMade)
{
    struct row {
        const char* why;
        std::function<void(testing::command_fixture&)> arrange;
        int error;
        std::vector<std::string> new_after;
    };
    // Sub-folders are filled in order, A before B. In the first row new/A is made, then new/B
    // collides with the user's folder: A is taken away again, while B and unrelated.txt stay.
    const row rows[] = {
        {"a folder named like a tray folder is there",
         [](auto& t) {
             ASSERT_TRUE(os::make_dir(t.at("new/B")));
             t.file("new/B/mine.txt", "the user's");
             t.file("new/unrelated.txt", "the user's");
         },
         EEXIST, {"B", "unrelated.txt"}},
        {"the second copy fails: the failing folder goes too",
         [](auto& t) {
             t.file("new/unrelated.txt", "the user's");
             // The first temporary file is for A/a.txt and the second for B/b1.txt, so at the
             // failure new/A holds a copy and new/B is still empty. Both must go.
             os::fail_nth(os::op::create_temp, 2, EIO);
         },
         EIO, {"unrelated.txt"}},
        {"the third copy fails", [](auto&) { os::fail_nth(os::op::create_temp, 3, ENOSPC); },
         ENOSPC, {}},
        {"a sub-folder cannot be made", [](auto&) { os::fail_nth(os::op::make_dir, 2, EROFS); },
         EROFS, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        // Each row needs untouched folders and a new/ of its own, hence a fixture derived from
        // this class and not from row_fixture. TestBody is pure virtual in the base and must be
        // defined before one can be made.
        struct case_fixture : TrayFolderCommandTest {
            void TestBody() override {}
        } t;
        t.use_tray_folder();
        t.folder("A", {t.source("a.txt")});
        t.folder("B", {t.source("b1.txt"), t.source("b2.txt")});
        t.ini.write_string("Destination", "Folder", t.at("tray"));
        const std::string before = t.stored_file();
        // Faults are armed only now, so that the fill inside folder() does not run into them.
        r.arrange(t);
        t.ask.folders = {t.at("new")};

        t.commands.actSetBaseFolderExecute();
        // GoogleTest does not run TearDown on a fixture made by hand, so the fault is cleared
        // here, before the next row builds its scene.
        os::clear_faults();

        EXPECT_THAT(t.box_texts(), ElementsAre(system_text(r.error)));
        EXPECT_EQ(t.boxes.boxes[0].flags, MB_OK | MB_ICONEXCLAMATION);
        EXPECT_EQ(t.names_in("new"), r.new_after);
        if (r.error == EEXIST) {
            EXPECT_EQ(t.content("new/B/mine.txt"), "the user's");
        }
        EXPECT_EQ(t.tray.TrayFolder(), t.at("tray"));
        EXPECT_THAT(t.names_in("tray/B"), ElementsAre("b1.txt", "b2.txt"));
        EXPECT_EQ(t.stored_file(), before);
    }
}

TEST_F(TrayFolderCommandTest, UnusableFoldersAreRefusedBeforeAnythingChanges)
{
    use_tray_folder();
    folder("A", {source("a.txt")});
    ASSERT_TRUE(os::make_dir(at("tray/A/deeper")));
    // The folder really exists, so its refusal is about the line break in the path and not about a
    // failed lookup.
    ASSERT_TRUE(os::make_dir(at("line\nbreak")));
    struct row {
        const char* why;
        std::string chosen;
        std::string message;
    };
    const row rows[] = {
        {"a tray sub-folder", at("tray/A"), message_text(msg_tray_inside_sub_folder)},
        {"inside a tray sub-folder", at("tray/A/deeper"), message_text(msg_tray_inside_sub_folder)},
        {"a line break", at("line\nbreak"), with_path(msg_path_has_line_break, at("line\nbreak"))},
        {"missing", at("nowhere"), system_text(ENOENT)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        // The recorder gathers boxes across rows; without this the second row would see two
        // messages where exactly one is expected.
        boxes.boxes.clear();
        ask.folders = {r.chosen};
        commands.actSetBaseFolderExecute();
        EXPECT_THAT(box_texts(), ElementsAre(r.message));
        EXPECT_EQ(tray.TrayFolder(), at("tray"));
        EXPECT_THAT(names_in("tray/A"), ElementsAre("a.txt", "deeper"));
        EXPECT_EQ(stored_file(), "<no file>");
    }
}

TEST_F(TrayFolderCommandTest, AStoreThatFailsLeavesTheNewTrayInUseAndSaysSo)
{
    folder("A", {source("a.txt")});
    ask.folders = {at("new")};
    // Every write_all from the first on fails, yet the copy is expected to arrive: the fill has to
    // succeed and only the storing of the settings fail.
    os::fail_from(os::op::write_all, 1, EROFS);

    commands.actSetBaseFolderExecute();

    EXPECT_EQ(tray.TrayFolder(), at("new"));
    EXPECT_EQ(content("new/A/a.txt"), "source a.txt");
    // The text is spelled out instead of built with settings_not_written(), so a change to the
    // catalogue's wording or to the layout of the two lines shows up here.
    EXPECT_THAT(box_texts(), ElementsAre(ini_path + " に書き込めません\n「" + ini_path +
                                         "」の書き込みに失敗しました: " + system_text(EROFS)));
}

// ----- Options ---------------------------------------------------------------------------------

TEST_F(TrayFolderCommandTest, IntervalIsReadAsStrtolReadsItThenMadePositive)
{
    struct row {
        std::string text;
        std::int32_t interval;
    };
    // Leading blanks and one sign are accepted and reading stops at the first non-digit: "15min"
    // gives 15, while "- 5" gives 0 because a blank follows the sign. The sign is then dropped and
    // the result capped: "-2147483648" would become 2147483648, one more than fits, and so ends as
    // INT32_MAX.
    const row rows[] = {
        {"45", 45},         {" 45", 45},         {"\t+7", 7},         {"-20", 20},
        {"15min", 15},      {"abc", 0},          {"", 0},             {"0", 0},
        {"- 5", 0},         {"007", 7},          {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},  {"99999999999999999999", INT32_MAX},
        {"-2147483647", INT32_MAX}, {"-2147483648", INT32_MAX}, {"-99999999999999999999", INT32_MAX},
        {"１２", 0}, // full-width digits are not digits to strtol
    };
    for (const row& r : rows)
        EXPECT_EQ(parse_interval(r.text), r.interval) << '"' << r.text << '"';
}

TEST_F(TrayFolderCommandTest, OptionsAreStoredAsTheDialogLeftThem)
{
    struct row {
        bool use_timer;
        std::string text;
        std::string stored_use_timer, stored_interval;
    };
    // An interval of 0 turns the timer off even when it was ticked, so {true, "letters"} is stored
    // as "0" and "0". An unticked timer still keeps its interval, as "10" shows.
    const row rows[] = {
        {true, "0", "0", "0"},       {true, "", "0", "0"},     {true, "letters", "0", "0"},
        {true, " 45", "1", "45"},    {true, "-20", "1", "20"}, {false, "10", "0", "10"},
        {true, "-2147483648", "1", "2147483647"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        ask.edit = [&](update_options& options) {
            options.use_timer = r.use_timer;
            options.interval_text = r.text;
            return true;
        };
        commands.actOptionSettingExecute();
        EXPECT_EQ(stored("Update", "UseTimer"), r.stored_use_timer);
        EXPECT_EQ(stored("Update", "Interval"), r.stored_interval);
        // The values in memory must match the stored ones, so the running program and its next
        // start agree.
        EXPECT_EQ(settings.FUseTimer, r.stored_use_timer == "1");
        EXPECT_EQ(std::to_string(settings.FInterval), r.stored_interval);
    }
}

TEST_F(TrayFolderCommandTest, OptionsOpenOnTheCurrentValuesAndCancelChangesNothing)
{
    settings.FUseTimer = false;
    settings.FInterval = 10;
    // The dialog's values are changed before it is cancelled, so a command that ignored the false
    // answer would leave true and 30 behind.
    ask.edit = [](update_options& options) {
        options.use_timer = true;
        options.interval_text = "30";
        return false;
    };

    commands.actOptionSettingExecute();

    ASSERT_TRUE(ask.options_shown);
    EXPECT_FALSE(ask.options_shown->use_timer);
    // The prompt records the options before edit runs, so this is the opening value 10 and not the
    // 30 typed afterwards.
    EXPECT_EQ(ask.options_shown->interval_text, "10");
    EXPECT_FALSE(settings.FUseTimer);
    EXPECT_EQ(settings.FInterval, 10);
    EXPECT_EQ(stored_file(), "<no file>");
    EXPECT_EQ(cursor.pushes, 0);
}

TEST_F(TrayFolderCommandTest, OptionsThatCannotBeStoredHoldForThisRun)
{
    ask.edit = [](update_options& options) {
        options.use_timer = true;
        options.interval_text = "5";
        return true;
    };
    os::fail_from(os::op::write_all, 1, ENOSPC);

    commands.actOptionSettingExecute();

    EXPECT_THAT(box_texts(), ElementsAre(ini_path + " に書き込めません\n「" + ini_path +
                                         "」の書き込みに失敗しました: " + system_text(ENOSPC)));
    // The new options are kept in memory although the file could not be written; undoing them on
    // failure would break this.
    EXPECT_TRUE(settings.FUseTimer);
    EXPECT_EQ(settings.FInterval, 5);
    // The failure path too has to give back whatever cursor the command put up.
    EXPECT_EQ(cursor.current(), "arrow");
}

} // namespace
} // namespace nestwick
