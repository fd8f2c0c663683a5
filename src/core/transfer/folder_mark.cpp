#include "transfer/folder_mark.h"

#include <algorithm>
#include <cerrno>

#include "os/os.h"
#include "paths/path_string.h"

namespace nestwick {
namespace {

constexpr std::size_t id_bytes = 16;
constexpr std::string_view heading = "nestwick folder ";

std::string mark_path(const std::string& folder)
{
    return path_string(folder, std::string(folder_mark_name));
}

std::string mark_text(const std::string& id)
{
    return std::string(heading).append(id).append("\n");
}

} // namespace

std::string new_folder_mark()
{
    unsigned char bytes[id_bytes];
    if (!os::random_bytes(bytes, sizeof bytes))
        return {};
    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    for (const unsigned char b : bytes) {
        id.push_back(digits[b >> 4]);
        id.push_back(digits[b & 0xf]);
    }
    return id;
}

bool is_folder_mark(std::string_view text)
{
    return text.size() == 2 * id_bytes && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

bool write_folder_mark(const std::string& folder, const std::string& id)
{
    const std::string path = mark_path(folder);
    const std::string text = mark_text(id);
    os::unique_fd fd(os::create_exclusive(path, 0644));
    if (!fd)
        return false;
    // Flushed before the record names the id: after a power loss the folder holds it whole or
    // is judged without it, as a folder the program did not make, which nothing touches.
    const bool written = os::write_all(fd.get(), text.data(), text.size()) && os::fsync(fd.get());
    const int write_error = errno;
    // The close reports what the file system had deferred of the write.
    const bool closed = fd.close();
    if (written && closed)
        return true;
    const int error = written ? errno : write_error;
    os::unlink(path);
    errno = error;
    return false;
}

mark_look look_at_folder_mark(const std::string& folder, const std::string& id)
{
    const std::string path = mark_path(folder);
    const std::string expected = mark_text(id);
    // Only a regular file of the size the mark has: a link or a folder of that name is no mark.
    os::file_status status;
    if (!os::lstat(path, status))
        return errno == ENOENT || errno == ENOTDIR ? mark_look::other : mark_look::unreadable;
    if (status.type != os::file_type::regular || status.size != expected.size())
        return mark_look::other;
    const os::unique_fd fd(os::open_read(path));
    if (!fd)
        return errno == ENOENT ? mark_look::other : mark_look::unreadable;
    // One byte more than the mark holds: a file that grew since the look is not it.
    std::string text(expected.size() + 1, '\0');
    std::size_t have = 0;
    while (have < text.size()) {
        const ssize_t got = os::read_at(fd.get(), text.data() + have, text.size() - have,
                                        static_cast<off_t>(have));
        if (got < 0)
            return mark_look::unreadable;
        if (got == 0)
            break;
        have += static_cast<std::size_t>(got);
    }
    text.resize(have);
    return text == expected ? mark_look::holds : mark_look::other;
}

bool remove_folder_mark(const std::string& folder)
{
    return os::unlink(mark_path(folder)) || errno == ENOENT;
}

} // namespace nestwick
