#pragma once

#include <QObject>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "os/dir_watch.h"

class QSocketNotifier;

namespace nestwick {

// Brings the events of watched folders into the event loop: the system's watch (dir_watch)
// read whenever it has events waiting.
class qt_dir_watcher : public QObject {
    Q_OBJECT

public:
    // The events read at once; overflowed: the system dropped some besides.
    using handler = std::function<void(const std::vector<os::dir_watch::event>& events, bool overflowed)>;

    explicit qt_dir_watcher(QObject* parent = nullptr);
    ~qt_dir_watcher() override;

    void on_events(handler handle) { handler_ = std::move(handle); }

    // Watches exactly these folders from now on, opening the watch first where it is not open.
    // Returns those that cannot be watched, each with its errno (all of them where the system
    // has no room for another watch).
    std::vector<std::pair<std::string, int>> watch_only(const std::vector<std::string>& folders);
    // Watches nothing, and lets the system's watch go.
    void close();
    // Why the system's watch could not be opened the last time it was tried; 0 once it is open.
    int open_error() const noexcept { return open_error_; }

private:
    void read_events();

    os::dir_watch watch_;
    QSocketNotifier* notifier_ = nullptr;
    handler handler_;
    int open_error_ = 0;
};

} // namespace nestwick
