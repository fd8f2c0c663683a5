// The start at login: the user's autostart entry, written, switched and removed.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "messages/message_catalogue.h"
#include "messages/os_error.h"
#include "support/temp_dir.h"
#include "settings/autostart_entry.h"

namespace nestwick {
namespace {

using testing::temp_dir;
using testing::write_file;

// The Exec value: a path with a reserved character is quoted, and in quotes ", `, $ and \ are
// escaped; then a key's string escapes apply, so a backslash in the path stands as four.
TEST(AutostartEntry, ExecQuotesThePathAsTheDesktopEntryRulesAsk)
{
    // Each row pairs a program path with its expected Exec value. For `/home/a$b/nestwick`,
    // quoting turns `$` into `\$`, and the string escape then doubles that backslash, giving
    // `\\$`. An apostrophe, tab or line break forces quotes without a quoting backslash; the tab
    // and line break then become the two characters `\t` and `\n`. A percent sign is doubled but
    // needs no quotes, and Japanese text passes unchanged.
    const std::pair<std::string, std::string> rows[] = {
        {"/usr/bin/nestwick", "/usr/bin/nestwick"},
        {"/opt/My Apps/nestwick", R"("/opt/My Apps/nestwick")"},
        {"/home/a$b/nestwick", R"("/home/a\\$b/nestwick")"},
        {"/x/say \"hi\"/n", R"("/x/say \\"hi\\"/n")"},
        {"/x/back\\slash/n", R"("/x/back\\\\slash/n")"},
        {"/x/it's/n", R"("/x/it's/n")"},
        {"/x/100%/n", "/x/100%%/n"},
        {"/x/a`b`/n", R"("/x/a\\`b\\`/n")"},
        {"/x/tab\there/n", R"("/x/tab\there/n")"},
        {"/x/line\nbreak/n", R"("/x/line\nbreak/n")"},
        {"/x/ドキュメント/nestwick", "/x/ドキュメント/nestwick"},
    };
    for (const auto& [program, exec] : rows)
        EXPECT_EQ(autostart_entry::exec_value(program), exec) << program;
}

// What stands at the entry's path before, what the user asks for, and what stands after.
struct switch_case {
    const char* name;
    std::optional<std::string> before; // nothing: no file
    bool on;
    std::optional<std::string> after;  // "<own>": the entry the program writes
};

// A placeholder, because the real text depends on the entry built inside the test; the text lambda
// there swaps it for entry.text().
constexpr const char* own = "<own>";
const std::string edited = "# mine\n[Desktop Entry]\nType=Application\nName=Nestwick\n"
                           "Exec=/usr/bin/nestwick --verbose\n\n[Desktop Action x]\nName=X\n";
// Hidden=true belongs to the [Desktop Entry] group, so it is expected after that group's last key,
// ahead of the blank line and the action group. At the end of the file it would fall into [Desktop
// Action x].
const std::string edited_hidden = "# mine\n[Desktop Entry]\nType=Application\nName=Nestwick\n"
                                  "Exec=/usr/bin/nestwick --verbose\nHidden=true\n\n"
                                  "[Desktop Action x]\nName=X\n";
// The blanks around '=' show two things: switching on rewrites the line as `key=true`, while
// switching off an entry that is already off must leave even its spacing alone.
const std::string gnome_off = "[Desktop Entry]\nExec=nestwick\nX-GNOME-Autostart-enabled = false\n";
const std::string gnome_on = "[Desktop Entry]\nExec=nestwick\nX-GNOME-Autostart-enabled=true\n";

class AutostartSwitch : public ::testing::TestWithParam<switch_case> {};

// Runs once per switch_case: lays down the before state, calls set() once, then compares the whole
// file and what enabled() reports.
TEST_P(AutostartSwitch, ChangesOnlyWhatTheSwitchNeeds)
{
    const switch_case& c = GetParam();
    temp_dir dir;
    const autostart_entry entry(dir / "config/autostart/nestwick.desktop", "/opt/My Apps/nestwick");
    // Captures entry by reference, so it has to follow its construction. No value passes through
    // as no value, which stands for an absent file.
    auto text = [&](const std::optional<std::string>& t) -> std::optional<std::string> {
        if (t && *t == own)
            return entry.text();
        return t;
    };
    // Without a before text even the folders are missing, so set(true) has to create them itself.
    if (const auto before = text(c.before)) {
        std::filesystem::create_directories(dir / "config/autostart");
        write_file(entry.path(), *before);
    }
    std::string failure;
    EXPECT_TRUE(entry.set(c.on, failure)) << failure;
    // Checking existence first keeps a removed file distinct from an empty one.
    const std::optional<std::string> after = std::filesystem::exists(entry.path())
                                                 ? std::optional(testing::read_file(entry.path()))
                                                 : std::nullopt;
    EXPECT_EQ(after, text(c.after));
    EXPECT_EQ(entry.enabled(), c.on) << "what the dialog shows next";
}

// The last argument turns each row's name into the test's suffix, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Entries, AutostartSwitch,
    ::testing::Values(
        switch_case{"none_turned_on_is_written_with_its_folders", std::nullopt, true, own},
        switch_case{"none_turned_off_stays_none", std::nullopt, false, std::nullopt},
        switch_case{"own_turned_off_is_removed", own, false, std::nullopt},
        switch_case{"own_turned_on_stays", own, true, own},
        switch_case{"edited_turned_on_stays_as_the_user_wrote_it", edited, true, edited},
        switch_case{"edited_turned_off_is_hidden_not_removed", edited, false, edited_hidden},
        switch_case{"hidden_turned_on_loses_only_the_hidden_line", edited_hidden, true, edited},
        switch_case{"switched_off_for_gnome_is_switched_on_again", gnome_off, true, gnome_on},
        switch_case{"switched_off_for_gnome_turned_off_stays", gnome_off, false, gnome_off}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AutostartEntry, TheEntryIsADesktopEntryThatStartsTheProgram)
{
    const autostart_entry entry("/unused", "/opt/My Apps/nestwick");
    EXPECT_EQ(entry.text(), "[Desktop Entry]\nType=Application\nName=Nestwick\n"
                            "Exec=\"/opt/My Apps/nestwick\"\nIcon=nestwick\nTerminal=false\n"
                            "X-GNOME-Autostart-enabled=true\n");
}

// A file where the autostart folder should be fails as a read-only folder would, also as root.
TEST(AutostartEntry, AFailureIsToldWithThePathAndTheSystemsText)
{
    temp_dir dir;
    // With a regular file as a parent component, reaching the entry gives ENOTDIR, whatever the
    // permissions are.
    write_file(dir / "autostart", "not a folder");
    const autostart_entry entry(dir / "autostart/nestwick.desktop", "/usr/bin/nestwick");
    std::string failure;
    EXPECT_FALSE(entry.set(true, failure));
    EXPECT_FALSE(entry.enabled());
    // rfind with position 0 can match only at the start, so this checks that the catalogue message
    // comes first.
    EXPECT_EQ(failure.rfind(message_text(msg_autostart_not_written), 0), 0u) << failure;
    // This string also begins the entry's own path, so the check holds whether the message names
    // the folder or the entry.
    EXPECT_NE(failure.find(dir / "autostart"), std::string::npos) << failure;
    EXPECT_NE(failure.find(posix_error(ENOTDIR).text()), std::string::npos) << failure;
}

} // namespace
} // namespace nestwick
