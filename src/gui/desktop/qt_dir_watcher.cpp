/*
 * Opens the system's watch on the first request, ties its descriptor to a socket notifier and
 * hands each batch read to one handler. After close() the next watch_only() opens both anew.
 */
#include "desktop/qt_dir_watcher.h"

#include <QSocketNotifier>

#include <cerrno>

namespace nestwick {

qt_dir_watcher::qt_dir_watcher(QObject* parent) : QObject(parent) {}

qt_dir_watcher::~qt_dir_watcher() = default;

std::vector<std::pair<std::string, int>> qt_dir_watcher::watch_only(const std::vector<std::string>& folders)
{
    if (!watch_.is_open()) {
        if (!watch_.open()) {
            // Saved before the allocations below can change errno.
            open_error_ = errno;
            std::vector<std::pair<std::string, int>> failed;
            for (const std::string& folder : folders)
                failed.emplace_back(folder, open_error_);
            return failed;
        }
        open_error_ = 0;
        notifier_ = new QSocketNotifier(watch_.fd(), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &qt_dir_watcher::read_events);
    }
    return watch_.watch_only(folders);
}

void qt_dir_watcher::close()
{
    // The notifier goes before the descriptor it listens on is closed.
    delete notifier_;
    notifier_ = nullptr;
    watch_.close();
}

void qt_dir_watcher::read_events()
{
    const std::vector<os::dir_watch::event> events = watch_.read();
    const bool overflowed = watch_.overflowed();
    // An overflow is reported even when no event came with it.
    if (handler_ && (overflowed || !events.empty()))
        handler_(events, overflowed);
}

} // namespace nestwick
