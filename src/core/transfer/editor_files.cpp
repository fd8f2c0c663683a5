#include "transfer/editor_files.h"

#include <cerrno>
#include <cstdint>
#include <iterator>

#include "os/os.h"
#include "paths/path_string.h"

namespace nestwick {
namespace {

// Each editor's side files by name: what comes before and after the edited file's name.
// The first row that matches holds. names_file: the middle part is the edited file's name.
struct side_pattern {
    const char* editor;
    const char* prefix;
    const char* suffix;
    side_file::kind how;
    bool names_file;
};

constexpr side_pattern side_patterns[] = {
    {"LibreOffice", ".~lock.", "#", side_file::kind::office_lock, true},
    {"gedit", ".goutputstream-", "", side_file::kind::held_open, false},
    {"Emacs", ".#", "", side_file::kind::link_lock, true},
    {"Emacs", "#", "#", side_file::kind::left_behind, true},
    {"Kate", ".", ".kate-swp", side_file::kind::held_open, true},
    {"Vim, nano", ".", ".swp", side_file::kind::swap, true},
    {"Vim", ".", ".swo", side_file::kind::swap, true},
    {"Vim", ".", ".swx", side_file::kind::swap, true},
    {"Emacs, nano", "", "~", side_file::kind::left_behind, true},
};

bool ends_with(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The first block of a swap file (Vim's, and nano's lock file in the same layout): "b0", then
// the process id as four bytes, lowest first, at byte 24, and the host's name at byte 68.
constexpr std::size_t swap_pid_at = 24;
constexpr std::size_t swap_host_at = 68;
constexpr std::size_t swap_host_size = 40;

std::string c_string(const unsigned char* from, std::size_t size)
{
    std::string text;
    for (std::size_t i = 0; i < size && from[i] != 0; ++i)
        text += static_cast<char>(from[i]);
    return text;
}

// Whether the process a lock file names on host runs: one on another machine may.
bool runs_on(const std::string& host, long long pid)
{
    const std::string here = os::host_name();
    if (!host.empty() && !here.empty() && host != here)
        return true;
    return pid > 0 && pid <= INT32_MAX && os::process_runs(static_cast<pid_t>(pid));
}

bool held_for_writing(const std::string& path)
{
    os::unique_fd fd(os::open_read(path));
    if (!fd)
        return errno != ENOENT;
    return os::writers_of(fd.get()) == os::writers::some;
}

bool swap_editor_runs(const std::string& path)
{
    os::unique_fd fd(os::open_read(path));
    if (!fd)
        return errno != ENOENT;
    unsigned char block[swap_host_at + swap_host_size] = {};
    const ssize_t got = os::read_at(fd.get(), block, sizeof block, 0);
    if (got < static_cast<ssize_t>(sizeof block) || block[0] != 'b' || block[1] != '0')
        return os::writers_of(fd.get()) == os::writers::some;
    const long long pid = static_cast<long long>(block[swap_pid_at]) |
                          static_cast<long long>(block[swap_pid_at + 1]) << 8 |
                          static_cast<long long>(block[swap_pid_at + 2]) << 16 |
                          static_cast<long long>(block[swap_pid_at + 3]) << 24;
    return runs_on(c_string(block + swap_host_at, swap_host_size), pid);
}

// "user@host.pid" or "user@host.pid:boot": written as a link's target, or as a file's text
// where the file system has no links.
bool link_lock_editor_runs(const std::string& path)
{
    std::string target;
    if (!os::read_link(path, target)) {
        if (errno == ENOENT)
            return false;
        if (errno != EINVAL)
            return true;
        os::unique_fd fd(os::open_read(path));
        char text[256] = {};
        const ssize_t got = fd ? os::read_at(fd.get(), text, sizeof text - 1, 0) : -1;
        if (got <= 0)
            return true;
        target.assign(text, static_cast<std::size_t>(got));
    }
    const std::size_t at = target.find('@');
    std::string rest = at == std::string::npos ? std::string() : target.substr(at + 1);
    rest = rest.substr(0, rest.find(':'));
    const std::size_t dot = rest.rfind('.');
    if (dot == std::string::npos || dot + 1 == rest.size())
        return true;
    long long pid = 0;
    for (const char c : rest.substr(dot + 1)) {
        if (c < '0' || c > '9' || pid > INT32_MAX)
            return true;
        pid = pid * 10 + (c - '0');
    }
    return runs_on(rest.substr(0, dot), pid);
}

// "LockedBy,user,host,date,home;": no process. On another machine it may run; here, while
// something holds the lock or the document open for writing.
bool office_editor_runs(const std::string& path, const side_file& side)
{
    os::unique_fd fd(os::open_read(path));
    if (!fd)
        return errno != ENOENT;
    char text[1024] = {};
    const ssize_t got = os::read_at(fd.get(), text, sizeof text - 1, 0);
    if (got > 0) {
        std::string fields(text, static_cast<std::size_t>(got));
        std::size_t first = fields.find(',');
        std::size_t second = first == std::string::npos ? first : fields.find(',', first + 1);
        std::size_t third = second == std::string::npos ? second : fields.find(',', second + 1);
        if (third != std::string::npos) {
            const std::string host = fields.substr(second + 1, third - second - 1);
            const std::string here = os::host_name();
            if (!host.empty() && !here.empty() && host != here)
                return true;
        }
    }
    return os::writers_of(fd.get()) == os::writers::some ||
           held_for_writing(path_string(directory_part(path), side.of));
}

} // namespace

std::optional<side_file> side_file_of(std::string_view name)
{
    for (const side_pattern& p : side_patterns) {
        const std::string_view prefix = p.prefix;
        const std::string_view suffix = p.suffix;
        if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
            !ends_with(name, suffix))
            continue;
        side_file side;
        side.how = p.how;
        if (p.names_file)
            side.of = std::string(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
        return side;
    }
    return std::nullopt;
}

bool editor_runs(const std::string& path, const side_file& side)
{
    switch (side.how) {
    case side_file::kind::swap: return swap_editor_runs(path);
    case side_file::kind::link_lock: return link_lock_editor_runs(path);
    case side_file::kind::office_lock: return office_editor_runs(path, side);
    case side_file::kind::held_open: return held_for_writing(path);
    case side_file::kind::left_behind: return false;
    }
    return true;
}

side_files look_at_side_files(const std::string& folder, const std::vector<os::dir_entry>& entries,
                              const std::unordered_set<std::string>& files)
{
    side_files found;
    std::vector<std::pair<std::string, side_file>> sides;
    for (const os::dir_entry& entry : entries) {
        if (files.count(entry.name) != 0 || entry.type == os::file_type::directory)
            continue;
        std::optional<side_file> side = side_file_of(entry.name);
        // Only what stands beside one of the folder's own files is an editor's: "notes.txt~"
        // where no notes.txt was made here is a file of the user's.
        if (!side || (!side->of.empty() && files.count(side->of) == 0))
            continue;
        found.names.push_back(entry.name);
        sides.emplace_back(entry.name, std::move(*side));
    }
    // A side file of a running editor keeps every side file of the same file: an autosave
    // beside a live lock is the editor's unsaved work.
    std::unordered_set<std::string> live_names;
    for (const auto& [name, side] : sides)
        if (editor_runs(path_string(folder, name), side)) {
            live_names.insert(name);
            if (!side.of.empty())
                found.open.insert(side.of);
        }
    for (const auto& [name, side] : sides)
        if (live_names.count(name) == 0 && (side.of.empty() || found.open.count(side.of) == 0))
            found.of_ended.push_back(name);
    return found;
}

bool editor_has_open(const std::string& folder, const std::string& name)
{
    std::vector<os::dir_entry> entries;
    if (!os::list_directory(folder, entries))
        return false;
    return look_at_side_files(folder, entries, {name}).open.count(name) != 0;
}

} // namespace nestwick
