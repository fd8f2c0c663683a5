/*
 * Holds the states shown for the tree's nodes, merged from a look taken on a worker thread and the
 * write-back failures of the latest pass. refresh() starts the look, and its result returns to
 * take() through the event loop. take() and note_pass() both run tally() before changed() goes
 * out, so a listener finds the maps, counts and attention flag already rebuilt. state_of() and
 * failure_of() answer from those maps and start no look.
 */
#include "app/tray_status.h"

#include <QTime>

#include "tray/tray_model.h"

namespace nestwick {

tray_status::tray_status(tray_model& tray, sync_record& record, QObject* parent)
    : QObject(parent), tray_(tray), record_(record)
{
    pool_.setMaxThreadCount(1);
}

tray_status::~tray_status()
{
    // The look posts its result to this object: it must be over before the object goes.
    pool_.waitForDone();
}

void tray_status::refresh()
{
    // Calls during a look fold into one: three of them leave again_ set once, and take() then
    // starts a single further look.
    if (running_) {
        again_ = true;
        return;
    }
    running_ = true;
    again_ = false;
    // Built on the calling thread, so the worker is handed the request and not tray_ or record_.
    // The shared_ptr keeps the lambda copyable, which std::function requires.
    auto request = std::make_shared<survey_request>(survey_request_of(tray_, record_));
    pool_.start([this, request] {
        tray_survey survey = take_survey(*request);
        QMetaObject::invokeMethod(
            this, [this, s = std::move(survey)]() mutable { take(std::move(s)); },
            Qt::QueuedConnection);
    });
}

void tray_status::take(tray_survey survey)
{
    // Cleared before the refresh() below, which would otherwise just set again_ once more and
    // start nothing.
    running_ = false;
    survey_ = std::move(survey);
    tally();
    emit changed();
    if (again_)
        refresh();
}

void tray_status::note_pass(const std::vector<transfer_engine::problem>& problems)
{
    failures_.clear();
    for (const transfer_engine::problem& p : problems)
        if (p.what == transfer_engine::problem::kind::write_back_failed)
            failures_[p.path] = transfer_engine::problems_message({p});
    pass_time_ = QTime::currentTime().toString(QStringLiteral("HH:mm")).toStdString();
    tally();
    emit changed();
}

void tray_status::tally()
{
    files_.clear();
    folders_.clear();
    counts_ = {};
    attention_ = false;
    for (const tray_survey::folder& folder : survey_.folders) {
        auto& files = files_[folder.name];
        shown_state shown = folder.state == folder_state::in_the_way ? shown_state::in_the_way
                            : folder.holds_users_files             ? shown_state::users_files
                                                                   : shown_state::in_sync;
        for (const tray_survey::file& file : folder.files) {
            files[file.source] = file.state;
            const shown_state state = shown_for(file.state, file.source);
            ++counts_[static_cast<std::size_t>(state)];
            attention_ = attention_ || needs_user(state);
            if (urgency(state) > urgency(shown))
                shown = state;
        }
        // The loop tested the files' states; this catches a state the folder has of its own, even
        // with no files in it.
        attention_ = attention_ || needs_user(shown);
        folders_[folder.name] = shown;
    }
}

shown_state tray_status::shown_for(copy_state state, const std::string& source) const
{
    const shown_state shown = shown_state_of(state);
    // A recorded failure shows only while the look still finds the copy edited or unreadable; once
    // it is in sync again, the old failure is passed over.
    if ((shown == shown_state::copy_edited || shown == shown_state::unreadable) &&
        failures_.count(source) != 0)
        return shown_state::failed;
    return shown;
}

shown_state tray_status::state_of(const tray_node& node) const
{
    if (node.is_file()) {
        const auto folder = files_.find(node.parent()->text());
        if (folder == files_.end())
            return shown_state::in_sync;
        const auto file = folder->second.find(node.text());
        if (file == folder->second.end())
            return shown_state::in_sync; // added since the last look
        return shown_for(file->second, node.text());
    }
    if (node.parent() == nullptr) {
        shown_state shown = shown_state::in_sync;
        for (const auto& [name, state] : folders_)
            if (urgency(state) > urgency(shown))
                shown = state;
        return shown;
    }
    const auto folder = folders_.find(node.text());
    return folder == folders_.end() ? shown_state::in_sync : folder->second;
}

std::string tray_status::failure_of(const tray_node& file) const
{
    // shown_for() gives failed when failures_ holds the source, and at() below relies on that
    // entry.
    if (state_of(file) != shown_state::failed)
        return {};
    return failures_.at(file.text());
}

} // namespace nestwick
