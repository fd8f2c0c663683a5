/*
 * Reads and changes the desktop entry that starts the program at login. The file itself is the
 * only state: enabled and set read it afresh at each call. set compares it with text() to tell an
 * untouched entry, which it may delete, from an edited one, whose lines it changes one at a time
 * through entry_lines. New content goes out through write, which turns a failure into text for the
 * user.
 */
#include "settings/autostart_entry.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "messages/message_catalogue.h"
#include "messages/os_error.h"
#include "paths/file_system.h"
#include "paths/path_string.h"
#include "paths/safe_file.h"
#include "os/os.h"
#include "settings/ini_file.h"

namespace nestwick {
namespace {

constexpr std::string_view group_header = "[Desktop Entry]";
constexpr std::string_view hidden_key = "Hidden";
constexpr std::string_view gnome_key = "X-GNOME-Autostart-enabled";

// Also drops a carriage return at the end, so lines from a file with CRLF endings still match
// headers, keys and values.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// An entry's lines, and the keys of its [Desktop Entry] group as they stand.
class entry_lines {
public:
    // Splits at line feeds and keeps each line as it stands, blanks and comments included, so that
    // text() can give back the lines that set did not touch.
    explicit entry_lines(std::string_view text)
    {
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            lines_.emplace_back(text.substr(0, end));
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        }
    }

    // The value of key in the group, if it is there.
    std::optional<std::string> value(std::string_view key) const
    {
        const std::optional<std::size_t> at = find(key);
        if (!at)
            return std::nullopt;
        // find only returns lines that hold '=', so the search here succeeds. "Hidden = true"
        // gives "true".
        const std::string_view line = lines_[*at];
        return std::string(trimmed(line.substr(line.find('=') + 1)));
    }

    // Sets key in the group (at its end when new); nothing removes it.
    void set(std::string_view key, const std::optional<std::string>& value)
    {
        // With a value, the key's line is replaced or a new one inserted; without one, the line is
        // erased, or nothing happens when the key is absent. A replaced line loses its old
        // spacing: "Hidden = false" becomes "Hidden=true".
        const std::optional<std::size_t> at = find(key);
        if (at && value)
            lines_[*at] = std::string(key) + "=" + *value;
        else if (at)
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*at));
        else if (value)
            lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(group_end()),
                          std::string(key) + "=" + *value);
    }

    std::string text() const
    {
        std::string all;
        // Every line gets a line feed, so a last line that had none gains one.
        for (const std::string& line : lines_)
            all += line + "\n";
        return all;
    }

private:
    std::optional<std::size_t> group_start() const
    {
        for (std::size_t i = 0; i < lines_.size(); ++i)
            if (trimmed(lines_[i]) == group_header)
                return i;
        return std::nullopt;
    }

    std::size_t group_end() const
    {
        const std::optional<std::size_t> start = group_start();
        if (!start)
            return lines_.size();
        std::size_t end = *start + 1;
        // For the lines "[Desktop Entry]", "Type=Application", "" and "[Other]", end stops at 3
        // and the loop below steps back to 2, so a new key lands right after Type.
        while (end < lines_.size() && !trimmed(lines_[end]).starts_with('['))
            ++end;
        // New keys go after the group's last key, not after the blank lines before the next.
        while (end > *start + 1 && trimmed(lines_[end - 1]).empty())
            --end;
        return end;
    }

    std::optional<std::size_t> find(std::string_view key) const
    {
        const std::optional<std::size_t> start = group_start();
        if (!start)
            return std::nullopt;
        for (std::size_t i = *start + 1; i < lines_.size(); ++i) {
            const std::string_view line = trimmed(lines_[i]);
            // The next header ends the group, so a key of the same name in a later group is not
            // taken for this one.
            if (line.starts_with('['))
                break;
            const std::size_t equals = line.find('=');
            // The whole key has to match: "#Hidden=true" has the key "#Hidden" and does not count.
            if (equals != std::string_view::npos && trimmed(line.substr(0, equals)) == key)
                return i;
        }
        return std::nullopt;
    }

    std::vector<std::string> lines_;
};

bool switched_off(const entry_lines& entry)
{
    // A missing key compares unequal to either text and so does not switch the entry off. The
    // match is exact: "True" is not "true".
    return entry.value(hidden_key) == "true" || entry.value(gnome_key) == "false";
}

} // namespace

autostart_entry::autostart_entry(std::string path, std::string program)
    : path_(std::move(path)), program_(std::move(program))
{
}

autostart_entry autostart_entry::of_this_program()
{
    const std::string folder = config_folder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    // An empty folder would otherwise give a path that has nothing to do with the user's
    // configuration.
    if (folder.empty())
        throw path_error(msg_autostart_not_written, "$XDG_CONFIG_HOME", ENOENT);
    return autostart_entry(path_string(path_string(folder, "autostart"), "nestwick.desktop"),
                           executable_path());
}

// Works in two passes whose order matters. The path /opt/a b$c is first quoted and escaped to
// "/opt/a b\$c", then the second pass doubles the backslash, giving "/opt/a b\\$c".
std::string autostart_entry::exec_value(const std::string& program)
{
    // The characters the desktop-entry rules reserve: an argument holding any is quoted.
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string argument;
    const bool quote = program.find_first_of(reserved) != std::string::npos;
    if (quote)
        argument += '"';
    for (const char c : program) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            argument += '\\';
        argument += c;
        // Doubled whether or not the argument is quoted: /opt/50% becomes /opt/50%%.
        if (c == '%')
            argument += '%'; // not a field code
    }
    if (quote)
        argument += '"';
    // Then the escapes of any string value, which a reader undoes before the quoting.
    std::string value;
    for (const char c : argument) {
        switch (c) {
        case '\\': value += "\\\\"; break;
        case '\n': value += "\\n"; break;
        case '\t': value += "\\t"; break;
        case '\r': value += "\\r"; break;
        default: value += c; break;
        }
    }
    return value;
}

// set compares the file with this text byte for byte. After a change here, or with another program
// path, an entry written before counts as edited and is marked hidden instead of removed.
std::string autostart_entry::text() const
{
    return std::string(group_header) +
           "\n"
           "Type=Application\n"
           "Name=Nestwick\n"
           "Exec=" + exec_value(program_) + "\n"
           "Icon=nestwick\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool autostart_entry::enabled() const
{
    std::string content;
    // A file that cannot be read counts as not enabled, whatever the reason.
    return read_whole_file(path_, content) && !switched_off(entry_lines(content));
}

bool autostart_entry::write(const std::string& content, std::string& failure) const
{
    write_failure failed;
    if (write_whole_file(path_, content, failed))
        return true;
    failure = message_text(msg_autostart_not_written) + "\n" + failed.describe();
    return false;
}

bool autostart_entry::set(bool on, std::string& failure) const
{
    std::string content;
    if (!read_whole_file(path_, content)) {
        // No entry there: a file in the folder's place is met, and told, by the write.
        if (errno != ENOENT && errno != ENOTDIR) {
            failure = error_text(msg_autostart_unreadable, path_, errno);
            return false;
        }
        // Turning off what is not there is already done; turning on writes the whole entry.
        return !on || write(text(), failure);
    }
    // Already in the wanted state, so the file is not touched.
    if (on == !switched_off(entry_lines(content)))
        return true;
    if (!on && content == text()) {
        if (os::unlink(path_))
            return true;
        failure = error_text(msg_autostart_not_removed, path_, errno);
        return false;
    }
    entry_lines entry(content);
    if (on) {
        entry.set(hidden_key, std::nullopt);
        // The key is only corrected where it stands, since its absence does not switch the entry
        // off.
        if (entry.value(gnome_key))
            entry.set(gnome_key, "true");
    } else {
        // The other switch stays as it is, as Hidden alone is enough.
        entry.set(hidden_key, "true");
    }
    return write(entry.text(), failure);
}

} // namespace nestwick
