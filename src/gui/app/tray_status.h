#pragma once

#include <QObject>
#include <QThreadPool>

#include <functional>
#include <string>
#include <vector>

#include "transfer/transfer_engine.h"
#include "transfer/tray_changes.h"
#include "transfer/tray_overview.h"

namespace nestwick {

class tray_model;
class tray_node;
class sync_record;

// Where every file of the tray stands, for the window and the icon. A look at the disk (two
// stats per file) runs on a thread of its own from a copy of the tray and the record, so that
// a large tray never holds the window up; what a pass could not write back is kept from the
// pass until the next one.
class tray_status : public QObject {
    Q_OBJECT

public:
    tray_status(tray_model& tray, sync_record& record, QObject* parent = nullptr);
    ~tray_status() override;

    // Starts a new look at every file. While one runs, another follows it once it is done.
    void refresh();
    // Starts a new look at what due names, as refresh does; the rest stands as it was.
    void look(const tray_changes::due& due);
    // Starts a new look at every file as refresh does, and calls done once a look at every
    // file that began after this call has ended.
    void refresh_then(std::function<void()> done);
    // Whether a look is running or waiting.
    bool busy() const noexcept { return running_; }

    // What a pass left, as the engine tells it, at the time it ended; covered as
    // tray_overview::note_pass takes it.
    void note_pass(const std::vector<transfer_engine::problem>& problems,
                   const std::vector<std::string>* covered = nullptr);

    shown_state state_of(const tray_node& node) const;
    // For a file that failed, the message that says why; empty otherwise.
    std::string failure_of(const tray_node& file) const;
    // Whether any file needs the user to act.
    bool needs_attention() const noexcept { return overview_.needs_attention(); }
    // What the last look and the last pass found.
    const tray_overview& overview() const noexcept { return overview_; }
    // The icon's tooltip.
    std::string summary() const { return status_summary(pass_time_, overview_.counts()); }

signals:
    // A look has ended, or a pass was noted.
    void changed();

private:
    void start();
    void take(tray_survey survey);

    tray_model& tray_;
    sync_record& record_;
    QThreadPool pool_;
    bool running_ = false;
    bool queued_ = false;  // a look waits for the running one
    tray_changes::due next_; // what it looks at
    std::vector<std::function<void()>> after_this_; // waiting for the running look
    std::vector<std::function<void()>> after_next_; // waiting for a look yet to start
    tray_overview overview_;
    std::string pass_time_;
};

} // namespace nestwick
