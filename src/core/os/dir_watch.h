#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nestwick::os {

// Watches folders for changes to the entries in them (inotify). A folder is watched, not its
// files: an editor that writes a new file and renames it over the old one gives the file a
// new inode, and the folder still reports the new name.
class dir_watch {
public:
    struct event {
        std::string folder; // as it was given to watch_only
        std::string name;   // the entry that changed; empty for the folder itself
        bool folder_gone = false;
        bool removed = false; // the name left the folder (deleted, or renamed away)
    };

    dir_watch() = default;
    ~dir_watch();
    dir_watch(const dir_watch&) = delete;
    dir_watch& operator=(const dir_watch&) = delete;

    // Starts watching (close-on-exec, non-blocking). False with errno when the system has no
    // room for another watcher.
    bool open();
    void close();
    bool is_open() const noexcept { return fd_ >= 0; }
    // The descriptor that becomes readable when events wait; -1 while closed.
    int fd() const noexcept { return fd_; }

    // Watches exactly these folders from now on. Returns those that cannot be watched, each
    // with its errno (a folder that is not there, or the system's limit of watches).
    std::vector<std::pair<std::string, int>> watch_only(const std::vector<std::string>& folders);

    // Whether the system dropped events: something may have changed unseen.
    bool overflowed() const noexcept { return overflowed_; }
    // The events that wait, without blocking; none when nothing waits.
    std::vector<event> read();

private:
    int fd_ = -1;
    bool overflowed_ = false;
    std::unordered_map<int, std::string> folders_;
};

} // namespace nestwick::os
