/*
 * Keeps at most one survey of the files running and hands its result back to this object's thread.
 * look merges what is due into next_, start sends it to the pool, and take stores the survey,
 * announces it and starts the look that gathered meanwhile. The flags and waiting lists have no
 * lock, because the pool's thread works on its own request and only posts to take.
 */
#include "app/tray_status.h"

#include <QTime>

#include <memory>
#include <utility>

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
    tray_changes::due all;
    all.all = true;
    look(all);
}

void tray_status::look(const tray_changes::due& due)
{
    next_.add(due);
    queued_ = true;
    if (!running_)
        start();
}

void tray_status::start()
{
    running_ = true;
    queued_ = false;
    const tray_changes::due due = std::exchange(next_, {});
    // A partial look does not answer refresh_then, so its callbacks stay in after_next_ until a
    // look at every file starts.
    if (due.all) {
        after_this_ = std::move(after_next_);
        after_next_.clear();
    }
    // The request is built here, before the pool's thread starts. The shared pointer keeps the
    // pool's function copyable.
    auto request = std::make_shared<survey_request>(survey_request_of(tray_, record_, due));
    pool_.start([this, request] {
        tray_survey survey = take_survey(*request);
        QMetaObject::invokeMethod(
            this, [this, s = std::move(survey)]() mutable { take(std::move(s)); },
            Qt::QueuedConnection);
    });
}

void tray_status::refresh_then(std::function<void()> done)
{
    after_next_.push_back(std::move(done));
    refresh();
}

void tray_status::take(tray_survey survey)
{
    running_ = false;
    overview_.take(std::move(survey));
    emit changed();
    // The list is emptied before the calls, since a callback may use refresh_then and fill it
    // again.
    for (const std::function<void()>& done : std::exchange(after_this_, {}))
        done();
    if (queued_)
        start();
}

void tray_status::note_pass(const std::vector<transfer_engine::problem>& problems,
                            const std::vector<std::string>* covered)
{
    overview_.note_pass(problems, covered);
    pass_time_ = QTime::currentTime().toString(QStringLiteral("HH:mm")).toStdString();
    emit changed();
}

shown_state tray_status::state_of(const tray_node& node) const
{
    if (node.is_file())
        return overview_.file_state(node.parent()->text(), node.text());
    if (!node.parent())
        return overview_.tray_state();
    return overview_.folder_state(node.text());
}

std::string tray_status::failure_of(const tray_node& file) const
{
    return overview_.failure_of(file.parent()->text(), file.text());
}

} // namespace nestwick
