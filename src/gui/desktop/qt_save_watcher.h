#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "os/dir_watch.h"
#include "transfer/save_watch.h"

namespace nestwick {

class transfer_engine;
class tray_model;

// Writes copies back soon after they are saved: the events of the tray's sub-folders, brought
// by the caller, and a timer for the moment the next saved copy has settled. When copies are
// due and to write back, write_back_on_save decides; this only brings it the events and the
// time.
class qt_save_watcher : public QObject {
    Q_OBJECT

public:
    // blocked: whether a pass or a command of the user's runs now; what is due waits for it
    // (resume()).
    qt_save_watcher(tray_model& tray, transfer_engine& engine, std::function<bool()> blocked,
                    QObject* parent = nullptr);
    ~qt_save_watcher() override;

    // Starts or stops writing back on save. Started, every copy is looked at once, as after
    // missed events: one saved while nothing watched it goes back once it has settled.
    void set_enabled(bool on);
    bool enabled() const noexcept { return enabled_; }
    // The tray or its folders changed: takes its copies as they are now. failed: the folders
    // that could not be watched, with why (open_error: the system's watch itself could not be
    // opened); those of the sub-folders are told while saves are written back.
    void rewatch(const std::vector<std::pair<std::string, int>>& failed, int open_error);
    // Events of the watched folders; overflowed: some were dropped.
    void take_events(const std::vector<os::dir_watch::event>& events, bool overflowed);
    // A pass or a command has ended: what waited for it is written back now.
    void resume();

    write_back_on_save& logic() noexcept { return logic_; }

    // How a write-back runs when another thread does it: given the copies due, it calls done
    // once the engine's UpdateFiles has run over their files (true), or did not run (false).
    // Unless one is set, the write-back runs here and now.
    using runner = std::function<void(std::vector<std::string> copies, std::function<void(bool ran)> done)>;
    void run_through(runner run) { runner_ = std::move(run); }

signals:
    // A write-back ran: the engine's problems() and logic().covered() tell what it did.
    void written_back();
    // Saves that will not be written back soon, and why; told once until it changes.
    void not_watched(const QString& text);

private:
    void arm();
    void run_due();
    void tell(const std::string& text);

    tray_model& tray_;
    write_back_on_save logic_;
    std::function<bool()> blocked_;
    bool enabled_ = false;
    QTimer due_;
    std::string told_;
    runner runner_;
    bool running_ = false; // the runner has copies that are not done yet
};

} // namespace nestwick
