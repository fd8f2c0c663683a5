// Choosing or moving the tray folder, and the periodic update's options.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <functional>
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

class TrayFolderCommandTest : public testing::command_fixture {
public:
    TrayFolderCommandTest() { EXPECT_TRUE(os::make_dir(at("new"))); }
};

TEST_F(TrayFolderCommandTest, FirstChoiceFillsTheFolderAndStoresIt)
{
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
        EXPECT_EQ(stored_file(), "<no file>");
        EXPECT_THAT(box_texts(), IsEmpty());
        EXPECT_EQ(cursor.pushes, 0);
    }
}

// Letter case tells folders apart here: a folder named like the tray in another case is
// another folder, and the tray moves there.
TEST_F(TrayFolderCommandTest, AFolderDifferingOnlyInCaseIsAnotherFolder)
{
    use_tray_folder();
    folder("A", {source("a.txt")});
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
    file("tray/A/a.txt", "edited a", new_time);
    ask.folders = {at("new")};

    commands.actSetBaseFolderExecute();

    EXPECT_EQ(content("src/a.txt"), "edited a");
    EXPECT_EQ(content("src/a.txt.bak"), "source a.txt");
    EXPECT_EQ(content("new/A/a.txt"), "edited a");
    EXPECT_EQ(content("new/A/b.txt"), "source b.txt");
    EXPECT_THAT(names_in("tray"), IsEmpty());
    EXPECT_EQ(tray.TrayFolder(), at("new"));
    EXPECT_EQ(stored("Destination", "Folder"), at("new"));
    EXPECT_THAT(box_texts(), IsEmpty());
}

// Each old copy is judged against what the program made of it, not against its successor in
// the new folder: one whose source merely changed elsewhere holds nothing of its own and goes;
// one edited while its source changed too stays, and the conflict is told once although the
// pass before the move and the clear's pass both meet it.
TEST_F(TrayFolderCommandTest, MovingJudgesOldCopiesAgainstWhatTheProgramMade)
{
    use_tray_folder();
    folder("A", {source("a.txt")});
    folder("B", {source("b.txt")});
    const os::file_time later{new_time.sec + 50, 0};
    file("src/a.txt", "changed elsewhere", later);   // A's copy fell behind
    file("tray/B/b.txt", "edited b", new_time);      // B's copy edited,
    file("src/b.txt", "changed elsewhere", later);   // and its source too
    ask.folders = {at("new")};

    commands.actSetBaseFolderExecute();

    EXPECT_EQ(tray.TrayFolder(), at("new"));
    EXPECT_THAT(names_in("tray"), ElementsAre("B"));
    EXPECT_THAT(names_in("tray/B"), ElementsAre("b.txt"));
    EXPECT_EQ(content("tray/B/b.txt"), "edited b");
    EXPECT_EQ(content("src/b.txt"), "changed elsewhere");
    EXPECT_FALSE(exists("src/b.txt.bak"));
    EXPECT_THAT(box_texts(),
                ElementsAre(with_path(msg_copies_kept, "「" + at("tray/B") + "」\n    b.txt"),
                            with_path(msg_both_changed, "「" + at("src/b.txt") + "」")));
    EXPECT_EQ(boxes.boxes[0].flags, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(boxes.boxes[1].flags, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(content("new/A/a.txt"), "changed elsewhere");
    EXPECT_EQ(content("new/B/b.txt"), "changed elsewhere");
    ASSERT_NE(record.file(at("new/A"), at("src/a.txt")), nullptr);
    EXPECT_EQ(record.file(at("new/A"), at("src/a.txt"))->source.mtime, later)
        << "the new copy is noted as made from the changed source";
}

// A write-back that fails before the move: new copies made from a source without the edit
// would be stale at once, so the tray stays where it is and the user is told why.
TEST_F(TrayFolderCommandTest, AnEditThatCannotBeWrittenBackKeepsTheTrayWhereItIs)
{
    use_tray_folder();
    folder("A", {source("a.txt")});
    folder("B", {source("b.txt")});
    file("tray/A/a.txt", "edited a", new_time);
    // The disk fails whenever a write-back is about to be put in place.
    engine.set_step_hook([](transfer_engine::step s, const std::string&) {
        if (s == transfer_engine::step::pass_staged)
            os::fail_nth(os::op::fsync, 1, EIO);
    });
    ask.folders = {at("new")};

    commands.actSetBaseFolderExecute();

    EXPECT_EQ(tray.TrayFolder(), at("tray"));
    EXPECT_EQ(content("src/a.txt"), "source a.txt");
    EXPECT_FALSE(exists("src/a.txt.bak"));
    EXPECT_THAT(names_in("tray"), ElementsAre("A", "B"));
    EXPECT_EQ(content("tray/A/a.txt"), "edited a");
    EXPECT_FALSE(exists("new/A"));
    EXPECT_THAT(box_texts(),
                ElementsAre(with_path(msg_write_back_failed, "「" + at("src/a.txt") + "」") + "\n" +
                            step_failed(write_step::flush, at("src/a.txt"), EIO) + "\n\n" + message_text(msg_tray_folder_not_moved)));
    EXPECT_EQ(boxes.boxes[0].flags, MB_OK | MB_ICONEXCLAMATION);
}

// Whatever stands in the chosen folder under a sub-folder's name is the user's: the tray does
// not move there, and nothing changes, not even an edit written back.
TEST_F(TrayFolderCommandTest, AFolderHoldingASubFolderNameIsRefusedBeforeAnythingChanges)
{
    struct row {
        const char* why;
        std::function<void(testing::command_fixture&)> arrange;
        bool user_folder = false; // new/B holds the user's mine.txt
    };
    const row rows[] = {
        {"a folder",
         [](auto& t) {
             ASSERT_TRUE(os::make_dir(t.at("new/B")));
             t.file("new/B/mine.txt", "the user's");
         },
         true},
        {"a file", [](auto& t) { t.file("new/B", "the user's"); }},
        {"a link to nothing",
         [](auto& t) { ASSERT_EQ(::symlink("nowhere", t.at("new/B").c_str()), 0); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        struct case_fixture : TrayFolderCommandTest {
            void TestBody() override {}
        } t;
        t.use_tray_folder();
        t.folder("A", {t.source("a.txt")});
        t.folder("B", {t.source("b1.txt"), t.source("b2.txt")});
        t.ini.write_string("Destination", "Folder", t.at("tray"));
        const std::string before = t.stored_file();
        t.file("tray/A/a.txt", "edited a", new_time);
        t.file("new/unrelated.txt", "the user's");
        r.arrange(t);
        t.ask.folders = {t.at("new")};

        t.commands.actSetBaseFolderExecute();

        EXPECT_THAT(t.box_texts(),
                    ElementsAre(with_path(msg_tray_folder_taken, "「" + t.at("new/B") + "」")));
        EXPECT_THAT(t.names_in("new"), ElementsAre("B", "unrelated.txt"));
        if (r.user_folder) {
            EXPECT_THAT(t.names_in("new/B"), ElementsAre("mine.txt"));
        }
        EXPECT_EQ(t.tray.TrayFolder(), t.at("tray"));
        EXPECT_EQ(t.content("tray/A/a.txt"), "edited a");
        EXPECT_EQ(t.content("src/a.txt"), "source a.txt");
        EXPECT_THAT(t.names_in("tray/B"), ElementsAre("b1.txt", "b2.txt"));
        EXPECT_EQ(t.stored_file(), before);
        EXPECT_EQ(t.cursor.pushes, 0);
    }
}

// A fill that cannot make everything still moves the tray: what it made is used, what it
// could not make is told, and the old folder is cleared as usual.
TEST_F(TrayFolderCommandTest, AFillThatCannotMakeEverythingMovesAndTellsWhy)
{
    struct row {
        const char* why;
        std::function<void(testing::command_fixture&)> arrange;
        std::vector<std::string> new_a, new_b; // empty new_b: no new/B
        std::function<std::string(testing::command_fixture&)> told;
    };
    const row rows[] = {
        {"a copy fails", [](auto&) { os::fail_nth(os::op::copy_data, 2, EIO); }, {"a.txt"},
         {"b2.txt"},
         [](auto& t) {
             return with_path(msg_copy_failed, "「" + t.at("src/b1.txt") + "」") + "\n" +
                    system_text(EIO);
         }},
        {"the last copy fails", [](auto&) { os::fail_nth(os::op::copy_data, 3, ENOSPC); },
         {"a.txt"}, {"b1.txt"},
         [](auto& t) {
             return with_path(msg_copy_failed, "「" + t.at("src/b2.txt") + "」") + "\n" +
                    system_text(ENOSPC);
         }},
        {"a sub-folder cannot be made", [](auto&) { os::fail_nth(os::op::make_dir, 2, EROFS); },
         {"a.txt"}, {},
         [](auto& t) {
             return with_path(msg_folder_failed, "「" + t.at("new/B") + "」") + "\n" +
                    system_text(EROFS);
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        struct case_fixture : TrayFolderCommandTest {
            void TestBody() override {}
        } t;
        t.use_tray_folder();
        t.folder("A", {t.source("a.txt")});
        t.folder("B", {t.source("b1.txt"), t.source("b2.txt")});
        t.file("new/unrelated.txt", "the user's");
        r.arrange(t);
        t.ask.folders = {t.at("new")};

        t.commands.actSetBaseFolderExecute();
        os::clear_faults();

        EXPECT_THAT(t.box_texts(), ElementsAre(r.told(t)));
        EXPECT_EQ(t.boxes.boxes[0].flags, MB_OK | MB_ICONEXCLAMATION);
        EXPECT_EQ(t.tray.TrayFolder(), t.at("new"));
        EXPECT_EQ(t.stored("Destination", "Folder"), t.at("new"));
        EXPECT_EQ(t.names_in("new/A"), r.new_a);
        if (r.new_b.empty()) {
            EXPECT_THAT(t.names_in("new"), ElementsAre("A", "unrelated.txt"));
        } else {
            EXPECT_EQ(t.names_in("new/B"), r.new_b);
        }
        EXPECT_EQ(t.content("new/unrelated.txt"), "the user's");
        EXPECT_THAT(t.names_in("tray"), IsEmpty()) << "the sources hold everything";
        for (const char* name : {"src/a.txt", "src/b1.txt", "src/b2.txt"})
            EXPECT_TRUE(t.exists(name)) << name;
    }
}

TEST_F(TrayFolderCommandTest, UnusableFoldersAreRefusedBeforeAnythingChanges)
{
    use_tray_folder();
    folder("A", {source("a.txt")});
    ASSERT_TRUE(os::make_dir(at("tray/A/deeper")));
    ASSERT_TRUE(os::make_dir(at("line\nbreak")));
    struct row {
        const char* why;
        std::string chosen;
        std::string message;
    };
    const row rows[] = {
        {"a tray sub-folder", at("tray/A"), message_text(msg_tray_inside_sub_folder)},
        {"inside a tray sub-folder", at("tray/A/deeper"), message_text(msg_tray_inside_sub_folder)},
        {"a line break", at("line\nbreak"), with_quoted(msg_tray_folder_has_line_break, at("line\nbreak"))},
        {"missing", at("nowhere"),
         with_path(msg_tray_folder_unusable, "「" + at("nowhere") + "」") + "\n" + system_text(ENOENT)},
        {"a file", file("plain", "x"),
         with_path(msg_tray_folder_unusable, "「" + at("plain") + "」") + "\n" + system_text(ENOTDIR)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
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
    record = sync_record{}; // in memory: only the settings file is written
    folder("A", {source("a.txt")});
    ask.folders = {at("new")};
    os::fail_from(os::op::write_all, 1, EROFS);

    commands.actSetBaseFolderExecute();

    EXPECT_EQ(tray.TrayFolder(), at("new"));
    EXPECT_EQ(content("new/A/a.txt"), "source a.txt");
    EXPECT_THAT(box_texts(), ElementsAre(settings_not_written(EROFS)));
}

// A read-only home: neither the sync record nor the settings can be written. The tray moves
// all the same, and each failure is told, once.
TEST_F(TrayFolderCommandTest, ARecordThatCannotBeWrittenIsToldOnce)
{
    use_tray_folder();
    folder("A", {source("a.txt")});
    ask.folders = {at("new")};
    os::fail_from(os::op::write_all, 1, EROFS);

    commands.actSetBaseFolderExecute();

    const std::string state = "「" + record.path() + "」";
    EXPECT_EQ(tray.TrayFolder(), at("new"));
    EXPECT_EQ(content("new/A/a.txt"), "source a.txt");
    EXPECT_THAT(box_texts(),
                ElementsAre(with_path(msg_record_failed, state) + "\n" + state +
                                "の書き込みに失敗しました: " + system_text(EROFS),
                            settings_not_written(EROFS)));
}

// ----- Options ---------------------------------------------------------------------------------

TEST_F(TrayFolderCommandTest, IntervalIsReadAsStrtolReadsItThenMadePositive)
{
    struct row {
        std::string text;
        std::int32_t interval;
    };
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

// One dialog after another, each stored as the dialog left it; a value the user left as it was
// is not written.
TEST_F(TrayFolderCommandTest, OptionsAreStoredAsTheDialogLeftThem)
{
    struct row {
        bool use_timer;
        std::string text;
        std::string stored_use_timer, stored_interval;
    };
    const row rows[] = {
        {false, "0", "<none>", "<none>"}, {true, " 45", "1", "45"}, {true, "-20", "1", "20"},
        {false, "10", "0", "10"},         {true, "-2147483648", "1", "2147483647"},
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
        EXPECT_EQ(settings.use_timer(), r.stored_use_timer == "1");
        EXPECT_EQ(settings.interval(), r.stored_interval == "<none>" ? 0 : std::stoi(r.stored_interval));
    }
    EXPECT_THAT(box_texts(), IsEmpty());
}

// Ticked without an interval the periodic update would never run: OK is refused with the
// reason and the dialog stays open until the user gives one or cancels.
TEST_F(TrayFolderCommandTest, APeriodicUpdateWithoutAnIntervalIsRefusedWithTheReason)
{
    for (const std::string text : {"0", "", "letters", "-0", " 0min"}) {
        SCOPED_TRACE(text);
        testing::row_fixture f;
        int opened = 0;
        f.ask.edit = [&](update_options& options) {
            options.use_timer = true;
            options.interval_text = ++opened == 1 ? text : "20";
            return true;
        };
        f.commands.actOptionSettingExecute();
        EXPECT_EQ(opened, 2);
        EXPECT_THAT(f.box_texts(), ElementsAre(message_text(msg_interval_needed)));
        EXPECT_EQ(f.stored("Update", "UseTimer"), "1");
        EXPECT_EQ(f.stored("Update", "Interval"), "20");

        testing::row_fixture cancelled;
        cancelled.ask.edit = [&](update_options& options) {
            if (cancelled.ask.options_refused > 0)
                return false;
            options.use_timer = true;
            options.interval_text = text;
            return true;
        };
        cancelled.commands.actOptionSettingExecute();
        EXPECT_EQ(cancelled.stored_file(), "<no file>");
        EXPECT_FALSE(cancelled.settings.use_timer());
    }
}

// A program for 差分を表示 that could never be started is refused at OK with the reason, the
// text named; nothing a shell would act on is taken. Emptied, the built-in view is back.
TEST_F(TrayFolderCommandTest, AProgramThatComparesIsCheckedBeforeItIsTaken)
{
    struct row {
        const char* text;
        int told;
    };
    const row rows[] = {
        {"no-such-program-of-nestwick", msg_diff_program_not_found},
        {"/no/such/folder/meld", msg_diff_program_not_found},
        {"meld 'open", msg_diff_program_unreadable},
        {"meld a | tee b", msg_diff_program_unreadable},
        {"true $(touch x)", msg_diff_program_unreadable},
        {"true; touch x", msg_diff_program_unreadable},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        testing::row_fixture f;
        int opened = 0;
        f.ask.edit = [&](update_options& options) {
            options.diff_program = ++opened == 1 ? r.text : "true";
            return true;
        };
        f.commands.actOptionSettingExecute();
        EXPECT_EQ(opened, 2);
        EXPECT_THAT(f.box_texts(), ElementsAre(message_text_with(r.told, "「" + std::string(r.text) + "」")));
        EXPECT_EQ(f.stored("General", "DiffProgram"), "true");
        EXPECT_EQ(f.settings.diff_program(), "true");

        f.ask.edit = [](update_options& options) {
            options.diff_program.clear();
            return true;
        };
        f.commands.actOptionSettingExecute();
        EXPECT_EQ(f.ask.options_shown->diff_program, "true");
        EXPECT_EQ(f.stored("General", "DiffProgram"), "");
        EXPECT_EQ(f.settings.diff_program(), "");
    }
}

// Each option the user changed alone is the one key written: the others keep whatever the file
// (or its absence) says; the backups' count reaches the write-back at once.
TEST_F(TrayFolderCommandTest, OnlyTheOptionTheUserChangedIsWritten)
{
    struct row {
        const char* what;
        std::function<void(update_options&)> change;
        std::string file;
    };
    const row rows[] = {
        {"nothing changed", [](update_options&) {}, "<no file>"},
        {"the interval", [](update_options& o) { o.interval_text = "15"; }, "[Update]\nInterval=15\n"},
        {"the backups", [](update_options& o) { o.backup_count = 5; }, "[Update]\nBackupCount=5\n"},
        {"the backups beyond the largest", [](update_options& o) { o.backup_count = 500; },
         "[Update]\nBackupCount=99\n"},
        {"the write-back on save", [](update_options& o) { o.write_back_on_save = true; },
         "[Update]\nWriteBackOnSave=1\n"},
        {"the close box", [](update_options& o) { o.close_to_tray = true; }, "[General]\nCloseToTray=1\n"},
        {"the program that compares", [](update_options& o) { o.diff_program = "true --two 'a b'"; },
         "[General]\nDiffProgram=true --two 'a b'\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        testing::row_fixture f;
        f.ask.edit = [&](update_options& options) {
            r.change(options);
            return true;
        };
        f.commands.actOptionSettingExecute();
        EXPECT_EQ(f.stored_file(), r.file);
        ASSERT_TRUE(f.ask.options_shown);
        EXPECT_EQ(f.ask.options_shown->backup_count, 1);
        EXPECT_FALSE(f.ask.options_shown->close_to_tray);
        EXPECT_EQ(f.engine.backup_count(), f.settings.backup_count());
        EXPECT_THAT(f.box_texts(), IsEmpty());
    }
}

// The user set the backups' count in the file by hand while the program ran, then another one
// in the dialog: the hand's stays, in the file and for the run, and the user is told where. A
// hand edit of a key the dialog did not change stays without a word.
TEST_F(TrayFolderCommandTest, AHandEditOfAnOptionWinsOverTheDialogAndIsTold)
{
    testing::write_file(ini_path, "[Update]\nBackupCount=2\n");
    settings.ReadWindowAndTimer();
    engine.set_backup_count(settings.backup_count());
    testing::write_file(ini_path, "[Update]\nBackupCount=7\nWriteBackOnSave=1\n");
    ask.edit = [](update_options& options) {
        EXPECT_EQ(options.backup_count, 2);
        options.backup_count = 3;
        options.interval_text = "10";
        return true;
    };
    commands.actOptionSettingExecute();
    EXPECT_EQ(stored_file(), "[Update]\nBackupCount=7\nWriteBackOnSave=1\nInterval=10\n");
    EXPECT_EQ(settings.backup_count(), 7);
    EXPECT_EQ(engine.backup_count(), 7);
    EXPECT_EQ(settings.interval(), 10);
    EXPECT_FALSE(settings.write_back_on_save()) << "from the next start";
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].flags, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(box_texts()[0], with_quoted(msg_settings_edited_by_hand, ini_path) + "\n\n" +
                                  message_text(msg_hand_values_kept) + "\n    [Update] BackupCount");
}

TEST_F(TrayFolderCommandTest, OptionsOpenOnTheCurrentValuesAndCancelChangesNothing)
{
    settings.set_update_options(false, 10);
    ask.edit = [](update_options& options) {
        options.use_timer = true;
        options.interval_text = "30";
        return false;
    };

    commands.actOptionSettingExecute();

    ASSERT_TRUE(ask.options_shown);
    EXPECT_FALSE(ask.options_shown->use_timer);
    EXPECT_EQ(ask.options_shown->interval_text, "10");
    EXPECT_EQ(ask.options_shown->backup_count, 1);
    EXPECT_FALSE(settings.use_timer());
    EXPECT_EQ(settings.interval(), 10);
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

    EXPECT_THAT(box_texts(), ElementsAre(settings_not_written(ENOSPC)));
    EXPECT_TRUE(settings.use_timer());
    EXPECT_EQ(settings.interval(), 5);
    EXPECT_EQ(cursor.current(), "arrow");
}

// The key is written when the user changed the box, and only then: a file that never had it
// keeps today's behaviour, whatever later versions take as their default.
TEST_F(TrayFolderCommandTest, WriteBackOnSaveIsStoredOnlyWhenTheUserChangesIt)
{
    struct row {
        const char* stored_before; // nullptr: no key
        bool left_on;
        std::string stored_after;
    };
    const row rows[] = {
        {nullptr, false, "<none>"},
        {nullptr, true, "1"},
        {"1", true, "1"},
        {"1", false, "0"},
        {"0", false, "0"},
    };
    for (const row& r : rows) {
        testing::row_fixture f;
        if (r.stored_before)
            testing::write_file(f.ini_path, std::string("[Update]\nWriteBackOnSave=") + r.stored_before + "\n");
        f.settings.ReadWindowAndTimer();
        f.ask.edit = [&](update_options& options) {
            options.write_back_on_save = r.left_on;
            return true;
        };
        f.commands.actOptionSettingExecute();
        SCOPED_TRACE(std::string(r.stored_before ? r.stored_before : "none") + " -> " +
                     (r.left_on ? "on" : "off"));
        ASSERT_TRUE(f.ask.options_shown);
        EXPECT_EQ(f.ask.options_shown->write_back_on_save, r.stored_before && *r.stored_before == '1');
        EXPECT_EQ(f.stored("Update", "WriteBackOnSave"), r.stored_after);
        EXPECT_EQ(f.settings.write_back_on_save(), r.left_on);
    }
}

// The box shows the entry on disk, whatever the settings file says; a change writes or
// removes it, and a failure is told with the path and the system's text.
TEST_F(TrayFolderCommandTest, StartAtLoginFollowsTheAutostartEntry)
{
    bool turn_on = true;
    ask.edit = [&](update_options& options) {
        options.start_at_login = turn_on;
        return true;
    };
    commands.actOptionSettingExecute();
    EXPECT_FALSE(ask.options_shown->start_at_login);
    EXPECT_EQ(content("config/autostart/nestwick.desktop"), autostart.text());

    turn_on = false;
    commands.actOptionSettingExecute();
    EXPECT_TRUE(ask.options_shown->start_at_login);
    EXPECT_FALSE(exists("config/autostart/nestwick.desktop"));
    EXPECT_EQ(stored("Update", "StartAtLogin"), "<none>") << "not a setting of the program's";
    EXPECT_TRUE(box_texts().empty());

    ASSERT_TRUE(os::remove_dir(at("config/autostart")));
    file("config/autostart", "a file where the autostart folder should be");
    turn_on = true;
    commands.actOptionSettingExecute();
    ASSERT_EQ(box_texts().size(), 1u);
    EXPECT_EQ(box_texts()[0].rfind(message_text(msg_autostart_not_written), 0), 0u);
    EXPECT_NE(box_texts()[0].find(at("config/autostart")), std::string::npos);
    EXPECT_NE(box_texts()[0].find(system_text(ENOTDIR)), std::string::npos);
}

} // namespace
} // namespace nestwick
