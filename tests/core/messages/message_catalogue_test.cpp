/*
 * Checks the lookup of message texts by id, the filling of a path into a text, and the message box
 * that passes caption, text and flags to the installed presenter. The box tests that expect an
 * answer install a recorder as a local object; it puts the earlier presenter back when it goes, so
 * tests do not depend on their order.
 */
#include <gtest/gtest.h>

#include "messages/recorders.h"

namespace nestwick {
namespace {

struct catalogue_row {
    int id;
    const char* text;
};

TEST(MessageCatalogue, HoldsTheTableExactly)
{
    const catalogue_row rows[] = {
        {0, "Nestwick"},
        {1, "指定されたファイルを取り除きます。よろしいですか？"},
        {2, "指定されたフォルダを取り除きます。よろしいですか？"},
        {3, "同じ名前のフォルダがすでに存在します。"},
        {4, "フォルダはすでに作成されています。"},
        {5, "指定フォルダを作成できませんでした。"},
        {6, "フォルダ名が変更できませんでした。"},
        {7, "エラーが発生したので起動を中止します。"},
        {8, ""},
        {9, "トレイフォルダの設定"},
        {10, "ファイル%sはすでに転送リストに存在します。"},
        {11, "ファイル%sはすでに同じ名前のファイルがフォルダに存在します。"},
        {12, "(Tray Folder)"},
        {13, "Tray1"},
        {14, "このフォルダ名は使用できません。"},
        {-1, ""},
        {1000, ""},
    };
    // Ids -1 and 1000 lie outside the table, and id 8 holds an empty text: all three must read as
    // an empty string rather than fail.
    for (const auto& row : rows)
        EXPECT_EQ(message_text(row.id), row.text) << "id " << row.id;
}

TEST(MessageCatalogue, LookupsReturnTheSameStoredString)
{
    // Both are kept as references because the test compares addresses, not only contents. An id
    // without a text must also keep one stored string.
    const std::string& first = message_text(13);
    const std::string& unknown = message_text(4242);
    for (int id = 100; id < 400; ++id)
        message_text(id); // grows the map; earlier references must stay valid
    EXPECT_EQ(&first, &message_text(13));
    EXPECT_EQ(&unknown, &message_text(4242));
    EXPECT_EQ(first, "Tray1");
}

TEST(MessageBox, ShowsTextUnderTheProgramCaptionWithTheFlags)
{
    testing::message_recorder recorder;
    // The path carries %d on purpose: it must come out unchanged in the box, so a filled text is
    // not read as a format again.
    const std::string filled = message_text_with(msg_file_already_listed, "/home/user/plan%d.txt");
    EXPECT_EQ(message_box(filled, MB_OK | MB_ICONINFORMATION), IDOK);
    EXPECT_EQ(message_box(msg_startup_aborted, MB_OK | MB_ICONEXCLAMATION), IDOK);

    ASSERT_EQ(recorder.boxes.size(), 2u);
    EXPECT_EQ(recorder.boxes[0].caption, "Nestwick");
    EXPECT_EQ(recorder.boxes[0].text, "ファイル/home/user/plan%d.txtはすでに転送リストに存在します。");
    EXPECT_EQ(recorder.boxes[0].flags, 0x40);
    EXPECT_EQ(recorder.boxes[1].text, "エラーが発生したので起動を中止します。");
    EXPECT_EQ(recorder.boxes[1].flags, 0x30);
}

// A path goes in as it stands, in 「」 that show where it begins and ends; nothing in it is
// read as a format, and no catalogue text brings brackets of its own to double them.
TEST(MessageText, APathStandsInCornerBrackets)
{
    struct row {
        int id;
        std::string path;
        std::string text;
    };
    const row rows[] = {
        {msg_file_already_listed, "/home/user/plan%s.txt",
         "ファイル「/home/user/plan%s.txt」はすでに転送リストに存在します。"},
        {msg_copy_destination, " blank ends ", "コピー先: 「 blank ends 」"},
        {msg_app_name, "/no/place", "Nestwick"}, // a text without %s stays as it is
    };
    for (const row& r : rows)
        EXPECT_EQ(message_text_with_path(r.id, r.path), r.text) << "id " << r.id;
    for (int id = 0; id < 100; ++id)
        EXPECT_EQ(message_text(id).find("「%s」"), std::string::npos) << "id " << id;
}

TEST(MessageBox, PassesTheAnswerBackAsGiven)
{
    testing::message_recorder recorder;
    // The 2 is neither IDYES nor IDNO and must still reach the caller.
    recorder.answers = {IDYES, IDNO, 2 /* closed by other means */};
    EXPECT_EQ(message_box(msg_confirm_remove_file, MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_EQ(message_box(msg_confirm_remove_file, MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(message_box(msg_confirm_remove_folder, MB_YESNO | MB_ICONQUESTION), 2);
    // MB_YESNO (0x04) together with MB_ICONQUESTION (0x20) gives 0x24.
    EXPECT_EQ(recorder.boxes[2].flags, 0x24);
}

TEST(MessageBox, WithoutAPresenterAQuestionCountsAsNo)
{
    // Without a presenter nobody can agree, so a removal must not go ahead.
    message_presenter* previous = set_message_presenter(nullptr);
    EXPECT_NE(message_box(msg_confirm_remove_file, MB_YESNO | MB_ICONQUESTION), IDYES);
    set_message_presenter(previous);
}

} // namespace
} // namespace nestwick
