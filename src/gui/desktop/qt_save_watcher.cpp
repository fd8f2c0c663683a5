#include "desktop/qt_save_watcher.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "messages/message_catalogue.h"
#include "messages/os_error.h"
#include "tray/tray_model.h"

namespace nestwick {
namespace {

save_watch::time_ns steady_now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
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
    if (on == enabled())
        return;
    if (!on) {
        delete notifier_;
        notifier_ = nullptr;
        watch_.close();
        due_.stop();
        told_.clear();
        return;
    }
    if (!watch_.open()) {
        tell(message_text(msg_saves_not_watched) + "\n" + posix_error(errno).text());
        return;
    }
    notifier_ = new QSocketNotifier(watch_.fd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &qt_save_watcher::read_events);
    rewatch();
    // A copy saved while nothing watched it (just before a crash, or before the option was
    // turned on) is looked at once, as after missed events: an edit among them goes back
    // once it has settled.
    logic_.watch().changed_all(steady_now());
    arm();
}

void qt_save_watcher::rewatch()
{
    if (!enabled())
        return;
    std::string text;
    for (const auto& [folder, error] : watch_.watch_only(logic_.watch().watch(tray_))) {
        // A sub-folder that is not there has no copies to save; the tray's state tells of it.
        if (error == ENOENT)
            continue;
        text += (text.empty() ? "" : "\n\n") + error_text(msg_folder_not_watched, folder, error);
    }
    tell(text);
    arm();
}

void qt_save_watcher::resume()
{
    if (enabled())
        arm();
}

void qt_save_watcher::read_events()
{
    const save_watch::time_ns now = steady_now();
    bool folder_gone = false;
    for (const os::dir_watch::event& e : watch_.read()) {
        if (!e.name.empty())
            logic_.watch().changed(e.folder, e.name, now);
        folder_gone = folder_gone || e.folder_gone;
    }
    if (watch_.overflowed())
        logic_.watch().changed_all(now);
    if (folder_gone)
        rewatch(); // a sub-folder made anew under its name is watched again
    else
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
