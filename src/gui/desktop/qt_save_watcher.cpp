#include "desktop/qt_save_watcher.h"

#include <algorithm>
#include <cerrno>

#include "messages/message_catalogue.h"
#include "messages/os_error.h"
#include "transfer/tray_changes.h"
#include "tray/tray_model.h"

namespace nestwick {
namespace {

save_watch::time_ns steady_now()
{
    return tray_changes::now();
}

} // namespace

qt_save_watcher::qt_save_watcher(tray_model& tray, transfer_engine& engine,
                                 std::function<bool()> blocked, QObject* parent)
    : QObject(parent), tray_(tray), logic_(tray, engine), blocked_(std::move(blocked))
{
    due_.setSingleShot(true);
    // The settle time is counted to the millisecond; a coarse timer could add a tenth of it.
    due_.setTimerType(Qt::PreciseTimer);
    connect(&due_, &QTimer::timeout, this, &qt_save_watcher::run_due);
}

qt_save_watcher::~qt_save_watcher() = default;

void qt_save_watcher::set_enabled(bool on)
{
    if (on == enabled_)
        return;
    enabled_ = on;
    if (!on) {
        due_.stop();
        told_.clear();
        return;
    }
    // A copy saved while nothing watched it (just before a crash, or before the option was
    // turned on) is looked at once, as after missed events: an edit among them goes back
    // once it has settled.
    logic_.watch().watch(tray_);
    logic_.watch().changed_all(steady_now());
    arm();
}

void qt_save_watcher::rewatch(const std::vector<std::pair<std::string, int>>& failed, int open_error)
{
    if (!enabled_)
        return;
    const std::vector<std::string> folders = logic_.watch().watch(tray_);
    std::string text;
    if (open_error != 0) {
        text = message_text(msg_saves_not_watched) + "\n" + posix_error(open_error).text();
    } else {
        for (const auto& [folder, error] : failed) {
            // A sub-folder that is not there has no copies to save; the tray's state tells of it.
            if (error == ENOENT || std::find(folders.begin(), folders.end(), folder) == folders.end())
                continue;
            text += (text.empty() ? "" : "\n\n") + error_text(msg_folder_not_watched, folder, error);
        }
    }
    tell(text);
    arm();
}

void qt_save_watcher::resume()
{
    if (enabled_)
        arm();
}

void qt_save_watcher::take_events(const std::vector<os::dir_watch::event>& events, bool overflowed)
{
    if (!enabled_)
        return;
    const save_watch::time_ns now = steady_now();
    for (const os::dir_watch::event& e : events)
        if (!e.name.empty() && !e.removed)
            logic_.watch().changed(e.folder, e.name, now);
    if (overflowed)
        logic_.watch().changed_all(now);
    arm();
}

void qt_save_watcher::arm()
{
    const std::optional<save_watch::time_ns> next = logic_.watch().next_due();
    if (!next) {
        due_.stop();
        return;
    }
    const save_watch::time_ns wait_ns = std::max<save_watch::time_ns>(*next - steady_now(), 0);
    // Rounded up: early by a fraction of a millisecond, nothing would be due yet.
    due_.start(static_cast<int>((wait_ns + 999'999) / 1'000'000));
}

void qt_save_watcher::run_due()
{
    if (runner_) {
        const save_watch::time_ns now = steady_now();
        if (running_) // the running write-back arms the timer again once it is done
            return;
        if (!logic_.due(now)) {
            arm();
            return;
        }
        running_ = true;
        runner_(logic_.take_due(now), [this, now](bool ran) {
            running_ = false;
            if (ran) {
                logic_.written_back(now);
                emit written_back();
            }
            arm();
        });
        return;
    }
    switch (logic_.run(steady_now(), blocked_ && blocked_())) {
    case write_back_on_save::result::held:
        return; // resume() takes it up
    case write_back_on_save::result::ran:
        emit written_back();
        break;
    case write_back_on_save::result::nothing_due:
        break;
    }
    arm();
}

void qt_save_watcher::tell(const std::string& text)
{
    if (text == told_)
        return;
    told_ = text;
    if (!text.empty())
        emit not_watched(QString::fromStdString(text));
}

} // namespace nestwick
