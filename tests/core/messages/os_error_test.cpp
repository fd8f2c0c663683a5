/*
 * Checks that system errors carry their code and the system's own text, and that an error with a
 * path adds what failed and where. Expected texts come from strerror at run time, so the tests do
 * not depend on the wording or the locale.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "messages/message_catalogue.h"
#include "messages/os_error.h"

namespace nestwick {
namespace {

TEST(PosixError, CarriesTheCodeAndTheSystemTextUnchanged)
{
    // 0 is no failure, and -1 and 123456 have no description of their own; the text must still
    // equal what strerror gives.
    const int codes[] = {ENOENT, EACCES, EEXIST, ENOSPC, 0, -1, 123456};
    for (int code : codes) {
        const posix_error error(code);
        EXPECT_EQ(error.code(), code);
        EXPECT_STREQ(error.what(), std::strerror(code)) << "code " << code;
        EXPECT_EQ(error.text(), error.what());
        const os_error& base = error;
        EXPECT_STREQ(base.what(), error.what()); // what() is the system text, not the base's
    }
}

TEST(PosixError, ACodeWithoutADescriptionStillGivesTheSystemsText)
{
    const posix_error error(987654);
    EXPECT_NE(std::string(error.what()).find("987654"), std::string::npos);
}

TEST(PosixError, CopiesKeepCodeAndText)
{
    const posix_error original(ENOENT);
    posix_error copy = original;
    EXPECT_EQ(copy.code(), ENOENT);
    EXPECT_EQ(copy.text(), original.text());
    // Starts with another code, so the assignment has to replace both code and text.
    posix_error assigned(EACCES);
    assigned = original;
    EXPECT_EQ(assigned.code(), ENOENT);
    EXPECT_STREQ(assigned.what(), original.what());
}

// Caught where no one knows the path: its text alone must say what failed, then why.
TEST(PathError, TellsThePathAndTheSystemsText)
{
    const path_error error(msg_settings_folder_unusable, "/home/user/.config", ENOTDIR);
    const std::string told = "設定ファイルのフォルダ「/home/user/.config」を使用できません。\n" +
                             std::string(std::strerror(ENOTDIR));
    EXPECT_EQ(error_text(msg_settings_folder_unusable, "/home/user/.config", ENOTDIR), told);
    EXPECT_EQ(error.path(), "/home/user/.config");
    try {
        throw error;
    } catch (const std::exception& caught) {
        EXPECT_EQ(caught.what(), told);
    }
    // Seen as a posix_error, text() is the bare system text; only what() holds the full message.
    const posix_error& base = error;
    EXPECT_EQ(base.code(), ENOTDIR);
    EXPECT_EQ(base.text(), std::strerror(ENOTDIR));
}

TEST(PosixError, LastErrorTakesErrnoAndLeavesItAlone)
{
    // Making the error looks up a text, which must not disturb errno for a caller that reads it
    // afterwards.
    errno = ENOTDIR;
    const posix_error error = last_error();
    EXPECT_EQ(error.code(), ENOTDIR);
    EXPECT_EQ(errno, ENOTDIR);
}

} // namespace
} // namespace nestwick
