#include "os/dir_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_set>

namespace nestwick::os {
namespace {

// A write, the end of one, a name that came into the folder (a rename over the copy) and one
// that left it. IN_ATTRIB is left out: the write-back reads the copy and may take a lease on
// it, and must not wake itself; a change of times alone changes no file's state.
constexpr std::uint32_t watched = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_DELETE |
                                  IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

dir_watch::~dir_watch() { close(); }

bool dir_watch::open()
{
    if (fd_ >= 0)
        return true;
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    return fd_ >= 0;
}

void dir_watch::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    folders_.clear();
    overflowed_ = false;
}

std::vector<std::pair<std::string, int>> dir_watch::watch_only(const std::vector<std::string>& folders)
{
    std::vector<std::pair<std::string, int>> failed;
    if (fd_ < 0) {
        for (const std::string& folder : folders)
            failed.emplace_back(folder, EBADF);
        return failed;
    }
    // Adding a folder watched already gives its descriptor again: that also takes a folder
    // made anew under the same name.
    std::unordered_map<int, std::string> now;
    for (const std::string& folder : folders) {
        const int wd = ::inotify_add_watch(fd_, folder.c_str(), watched);
        if (wd < 0)
            failed.emplace_back(folder, errno);
        else
            now[wd] = folder;
    }
    for (const auto& [wd, folder] : folders_)
        if (now.count(wd) == 0)
            ::inotify_rm_watch(fd_, wd); // may be gone already: nothing to do then
    folders_ = std::move(now);
    return failed;
}

std::vector<dir_watch::event> dir_watch::read()
{
    std::vector<event> events;
    overflowed_ = false;
    if (fd_ < 0)
        return events;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // EAGAIN: all read
        for (ssize_t at = 0; at < got;) {
            inotify_event header;
            std::memcpy(&header, buffer + at, sizeof header);
            const char* name = buffer + at + sizeof header;
            at += static_cast<ssize_t>(sizeof header + header.len);
            if (header.mask & IN_Q_OVERFLOW) {
                overflowed_ = true;
                continue;
            }
            const auto folder = folders_.find(header.wd);
            if (folder == folders_.end())
                continue;
            event e;
            e.folder = folder->second;
            if (header.len > 0)
                e.name = std::string(name, ::strnlen(name, header.len));
            e.folder_gone = (header.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0;
            e.removed = (header.mask & (IN_DELETE | IN_MOVED_FROM)) != 0;
            if (header.mask & IN_IGNORED)
                folders_.erase(folder);
            events.push_back(std::move(e));
        }
    }
    return events;
}

} // namespace nestwick::os
