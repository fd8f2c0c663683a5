#include "os/xattrs.h"

#include <sys/types.h>
#include <sys/xattr.h>

#include <cerrno>
#include <string>

namespace nestwick::os {

using detail::bad_path;
using detail::faulted;

namespace {

// Reads a list or value of unknown size: its size first, then the bytes, asking again while it
// grows between the two calls (ERANGE, or a size beyond the buffer from a call that had only
// room for an empty value).
template <typename Read>
bool read_sized(Read read, std::string& out)
{
    for (;;) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0)
            return false;
        std::string buffer(static_cast<std::size_t>(size), '\0');
        const ssize_t got = read(buffer.data(), buffer.size());
        if (got >= 0 && static_cast<std::size_t>(got) <= buffer.size()) {
            buffer.resize(static_cast<std::size_t>(got));
            out = std::move(buffer);
            return true;
        }
        if (got < 0 && errno != ERANGE)
            return false;
    }
}

bool not_supported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

} // namespace

// ----- Extended attributes -----------------------------------------------------------------

bool get_xattr(const std::string& path, const std::string& name, std::string& value)
{
    if (faulted(op::get_xattr) || bad_path(path) || bad_path(name))
        return false;
    return read_sized(
        [&](char* buffer, std::size_t size) {
            return ::getxattr(path.c_str(), name.c_str(), buffer, size);
        },
        value);
}

bool set_xattr(const std::string& path, const std::string& name, const std::string& value)
{
    if (faulted(op::set_xattr) || bad_path(path) || bad_path(name))
        return false;
    return ::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

bool remove_xattr(const std::string& path, const std::string& name)
{
    if (faulted(op::remove_xattr) || bad_path(path) || bad_path(name))
        return false;
    return ::removexattr(path.c_str(), name.c_str()) == 0;
}

bool copy_xattrs(int from_fd, int to_fd)
{
    std::string names;
    if (faulted(op::list_xattrs) ||
        !read_sized([&](char* buffer, std::size_t size) { return ::flistxattr(from_fd, buffer, size); },
                    names))
        return not_supported(errno);
    for (std::size_t at = 0; at < names.size();) {
        std::size_t end = names.find('\0', at);
        if (end == std::string::npos)
            end = names.size();
        const std::string name = names.substr(at, end - at);
        at = end + 1;
        if (name.empty())
            continue;
        std::string value;
        if (faulted(op::read_xattr) ||
            !read_sized([&](char* buffer, std::size_t size) {
                return ::fgetxattr(from_fd, name.c_str(), buffer, size);
            }, value)) {
            if (errno == ENODATA || not_supported(errno))
                continue;
            return false;
        }
        // Setting a value the new file already has is not always allowed: SELinux checks the
        // right to relabel even when the label would not change.
        std::string held;
        if (read_sized([&](char* buffer, std::size_t size) {
                return ::fgetxattr(to_fd, name.c_str(), buffer, size);
            }, held) && held == value)
            continue;
        if (faulted(op::write_xattr) ||
            ::fsetxattr(to_fd, name.c_str(), value.data(), value.size(), 0) != 0) {
            if (errno == EPERM || not_supported(errno))
                continue;
            return false;
        }
    }
    return true;
}

} // namespace nestwick::os
