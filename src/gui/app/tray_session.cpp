#include "app/tray_session.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "commands/copy_commands.h"
#include "commands/prompts.h"
#include "commands/tray_commands.h"
#include "messages/os_error.h"
#include "paths/file_system.h"
#include "os/fault_seam.h"
#include "settings/ini_file.h"
#include "settings/profile_write_error.h"
#include "settings/tray_settings.h"
#include "transfer/open_copies.h"
#include "transfer/tray_overview.h"
#include "transfer/update_timer.h"

namespace nestwick {
namespace {

using work = work_gate::work;
using verdict = work_gate::verdict;

QString text_of(int id)
{
    return QString::fromStdString(message_text(id));
}

} // namespace

// Boxes go to the presenter the program had, until the session ends without waiting for
// anybody: then a box is answered at once (No to a question) and its text told in the
// background.
class tray_session::quiet_presenter : public message_presenter {
public:
    explicit quiet_presenter(tray_session& session) : session_(session)
    {
        previous_ = set_message_presenter(this);
    }
    ~quiet_presenter() override { set_message_presenter(previous_); }
    quiet_presenter(const quiet_presenter&) = delete;
    quiet_presenter& operator=(const quiet_presenter&) = delete;

    void go_quiet() { quiet_ = true; }
    bool quiet() const noexcept { return quiet_; }

    int show_with_details(const std::string& caption, const std::string& text, const std::string& details,
                          mb_flags flags) override
    {
        if (!quiet_ && previous_)
            return previous_->show_with_details(caption, text, details, flags);
        return show(caption, text + "\n\n" + details, flags);
    }

    int show(const std::string& caption, const std::string& text, mb_flags flags) override
    {
        const bool question = (flags & MB_TYPEMASK) == MB_YESNO;
        if (!quiet_ && previous_)
            return previous_->show(caption, text, flags);
        if (quiet_) {
            if (!question)
                session_.notify_in_background(text);
        } else {
            std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        }
        return question ? IDNO : IDOK;
    }

private:
    tray_session& session_;
    message_presenter* previous_ = nullptr;
    bool quiet_ = false;
};

tray_session::tray_session(QObject* parent)
    : QObject(parent), tray_(text_order(), message_text(msg_tray_folder_placeholder)),
      engine_(tray_, record_), timer_adapter_(update_timer_), status_(tray_, record_),
      saves_(tray_, engine_, {})
{
    presenter_ = std::make_unique<quiet_presenter>(*this);
    worker_.setMaxThreadCount(1);
    engine_.set_progress([this](std::size_t done, std::size_t total) {
        done_ = done;
        total_ = total;
        counted_ = true;
    });
    progress_tick_.setInterval(100);
    connect(&progress_tick_, &QTimer::timeout, this, &tray_session::tick_progress);
    connect(&update_timer_, &QTimer::timeout, this, &tray_session::timerUpdateTimer);
    saves_.run_through([this](std::vector<std::string> copies, std::function<void(bool)> done) {
        save_pass(std::move(copies), std::move(done));
    });
    connect(&saves_, &qt_save_watcher::written_back, this,
            [this] { report_pass(false, &saves_.logic().covered()); });
    connect(&saves_, &qt_save_watcher::not_watched, this,
            [this](const QString& text) { notify_in_background(text.toStdString()); });
    watcher_.on_events([this](const std::vector<os::dir_watch::event>& events, bool overflowed) {
        take_events(events, overflowed);
    });
    look_timer_.setSingleShot(true);
    connect(&look_timer_, &QTimer::timeout, this, &tray_session::look_at_changes);
    // Saves that came while something held the tray are written back once nothing does.
    gate_.on_idle([this] {
        if (!closing())
            saves_.resume();
    });
}

tray_session::~tray_session()
{
    // The worker's job posts its end to this object: it must be over before the object goes.
    worker_.waitForDone();
}

// ----- The worker ---------------------------------------------------------------------------

void tray_session::on_worker(work_kind kind, std::function<void()> job, std::function<void()> then)
{
    worker_busy_ = true;
    kind_ = kind;
    done_ = 0;
    total_ = 0;
    counted_ = false;
    work_time_.start();
    progress_tick_.start();
    tick_progress();
    // A test's faults meet the calls the worker makes on its behalf, and count on after.
    auto faults = std::make_shared<os::thread_faults>(os::faults_of_this_thread());
    worker_.start([this, job = std::move(job), then = std::move(then), faults]() mutable {
        os::take_on_faults(*faults);
        job();
        *faults = os::faults_of_this_thread();
        QMetaObject::invokeMethod(
            this,
            [this, then = std::move(then), faults] {
                os::take_on_faults(*faults);
                worker_busy_ = false;
                kind_ = work_kind::none;
                progress_tick_.stop();
                // May start the next job on the worker (what waited for this one).
                then();
                tick_progress();
            },
            Qt::QueuedConnection);
    });
}

QString tray_session::progress_text() const
{
    if (!worker_busy_)
        return {};
    const QString count = QStringLiteral("%1/%2").arg(done_.load()).arg(total_.load());
    switch (kind_.load()) {
    case work_kind::fill:
        return QString::fromStdString(message_text_with(msg_making_copies, counted_ ? count.toStdString() : ""))
            .trimmed();
    case work_kind::pass:
    case work_kind::clear:
        if (!counted_)
            return text_of(msg_looking_at_files);
        return QString::fromStdString(message_text_with(msg_writing_back, count.toStdString()));
    case work_kind::none:
        break;
    }
    return {};
}

bool tray_session::long_running() const
{
    return worker_busy_ && work_time_.isValid() && work_time_.elapsed() > 1000;
}

void tray_session::tick_progress()
{
    emit progress_changed();
}

// ----- The start ----------------------------------------------------------------------------

void tray_session::FormCreate()
{
    profile_file& ini = GetIniFile();
    settings_ = std::make_unique<tray_settings>(ini, tray_);
    commands_ = std::make_unique<tray_commands>(tray_, *settings_, engine_, *prompts_);
    copies_ = std::make_unique<copy_commands>(tray_, engine_, opener_);
    settings_->ReadWindowAndTimer();
    engine_.set_backup_count(settings_->backup_count());
    loaded_ = settings_->LoadSettings();
    record_ = sync_record(state_file_path(ini.path()));
    if (!record_.load()) {
        // Without the record nothing is taken for the program's own: every leftover folder
        // is in the way and no copy is deleted.
        startup_told_ = error_text(msg_record_unreadable, record_.path(), errno);
    }
    // On the event loop: a signal or --quit that comes during the start can end it there.
    QTimer::singleShot(0, this, &tray_session::begin_start);
}

void tray_session::begin_start()
{
    gate_.ask(work::starting, [this](verdict how) {
        if (how != verdict::run)
            return;
        if (tray_.TrayFolder().empty() || !loaded_) {
            finish_start({}, false);
            return;
        }
        auto filled = std::make_shared<transfer_engine::fill_result>();
        changes_.pass_all_begins(tray_changes::now());
        on_worker(
            work_kind::fill,
            [this, filled] {
                *filled = engine_.FillTrayFolder(tray_.TrayFolder());
                if (!filled->tray_usable)
                    return;
                // Sub-folders left by a run that ended without its clear: their edits go back now.
                kind_ = work_kind::pass;
                counted_ = false;
                engine_.UpdateAll(true);
                for (const transfer_engine::problem& p : engine_.problems()) {
                    if (std::none_of(filled->problems.begin(), filled->problems.end(), [&](const auto& q) {
                            return q.what == p.what && q.path == p.path;
                        }))
                        filled->problems.push_back(p);
                }
            },
            [this, filled] { finish_start(*filled, true); });
    });
}

void tray_session::finish_start(const transfer_engine::fill_result& filled, bool filled_any)
{
    auto tell_line = [this](const std::string& line) {
        startup_told_ += (startup_told_.empty() ? "" : "\n\n") + line;
    };
    bool show = true;
    if (filled_any) {
        if (!filled.tray_usable && filled.error == ENOENT) {
            // A drive pulled out, most likely: it is asked for before another folder.
            tell_line(message_text_with_path(msg_tray_drive_away, tray_.TrayFolder()) + "\n" +
                      message_text_with_path(msg_missing_place, first_missing_part(tray_.TrayFolder())));
        } else if (!filled.tray_usable) {
            tell_line(error_text(msg_tray_folder_unusable, tray_.TrayFolder(), filled.error));
        } else {
            status_.note_pass(engine_.problems());
            if (!filled.problems.empty())
                tell_line(transfer_engine::problems_message(filled.problems));
        }
        ApplyTimerSettings(timer_adapter_, settings_->use_timer(), settings_->interval());
        show = !startup_told_.empty();
    }
    follow_saves();
    emit started_up(show);
    refresh_status();
    if (!startup_told_.empty()) {
        // Several problems of the fill: summed up, with the list in the details.
        const transfer_engine::box_texts box =
            filled.tray_usable && filled.problems.size() > 1
                ? transfer_engine::problems_box(message_text(msg_startup_problems), filled.problems)
                : transfer_engine::box_texts{message_text(msg_startup_problems) + "\n\n" + startup_told_, {}};
        message_box(box.text, box.details, MB_OK | MB_ICONEXCLAMATION);
    }
    started_ = true;
    emit tray_changed();
    gate_.release();
}

// ----- Passes -------------------------------------------------------------------------------

void tray_session::run_pass(bool quiet, std::function<void()> then)
{
    changes_.pass_all_begins(tray_changes::now());
    on_worker(work_kind::pass, [this, quiet] { engine_.UpdateAll(quiet); }, [this, then = std::move(then)] {
        pass_left();
        then();
    });
}

void tray_session::pass_left()
{
    std::vector<std::string> paths = engine_.left_for_later();
    for (const transfer_engine::problem& p : engine_.problems())
        if (p.is_failure())
            paths.push_back(p.path);
    changes_.pass_again(paths);
}

void tray_session::gated_pass(work_gate::work kind, bool quiet, std::function<void()> after,
                              std::function<void()> not_run)
{
    gate_.ask(kind, [this, quiet, after = std::move(after), not_run = std::move(not_run)](verdict how) {
        if (how == verdict::run)
            run_pass(quiet, after);
        else if (not_run)
            not_run();
    });
}

void tray_session::actUpdateFileExecute()
{
    gated_pass(work::user_pass, false, [this] {
        // What the pass left is read before anything else may start on the worker.
        say_written(true);
        note_pass();
        const bool told = !engine_.problems().empty();
        const transfer_engine::box_texts box =
            told ? transfer_engine::problems_box(message_text(msg_pass_problems), engine_.problems())
                 : transfer_engine::box_texts{};
        if (!told)
            notified_failure_.clear();
        gate_.release();
        if (told)
            message_box(box.text, box.details, MB_OK | MB_ICONEXCLAMATION);
    });
}

void tray_session::timerUpdateTimer()
{
    gate_.ask(work::timer_pass, [this](verdict how) {
        if (how != verdict::run)
            return;
        // Only the files events named since the last pass, unless everything is due.
        const tray_changes::due due = changes_.take_for_pass(tray_changes::now());
        if (due.all || due.tray_folder) {
            run_pass(true, [this] {
                say_written(false);
                report_pass(false);
                gate_.release();
            });
            return;
        }
        const std::vector<const tray_node*> files = due.files_in(tray_);
        auto covered = std::make_shared<std::vector<std::string>>();
        for (const tray_node* file : files)
            covered->push_back(file->text());
        if (files.empty()) {
            gate_.release();
            return;
        }
        on_worker(work_kind::pass, [this, files] { engine_.UpdateFiles(files); }, [this, covered] {
            pass_left();
            say_written(false);
            report_pass(false, covered.get());
            gate_.release();
        });
    });
}

void tray_session::PrepareForSleep(std::function<void()> done)
{
    auto release = std::make_shared<std::function<void()>>(std::move(done));
    auto let_sleep = [release] {
        if (*release)
            (*release)();
    };
    // The system is about to sleep: no box may hold it up.
    gated_pass(
        work::user_pass, false,
        [this, let_sleep] {
            say_written(false);
            report_pass(false);
            gate_.release();
            let_sleep();
        },
        [this, let_sleep] {
            // A pass that runs already goes on; the system sleeps once it is over.
            if (worker_busy_)
                gate_.when_idle(let_sleep);
            else
                let_sleep();
        });
}

void tray_session::say_written(bool always)
{
    const std::size_t written = done_.load();
    if (written == 0 && !always)
        return;
    emit said(written == 0 ? text_of(msg_nothing_to_write_back)
                           : QString::fromStdString(message_text_with(msg_written_back, std::to_string(written))));
}

std::string tray_session::pass_problems_text() const
{
    return message_text(msg_pass_problems) + "\n\n" + engine_.failure_message();
}

void tray_session::note_pass(const std::vector<std::string>* covered)
{
    status_.note_pass(engine_.problems(), covered);
    // A pass over a few files changed what events name; one over all, anything.
    if (covered)
        look_at_changes();
    else
        refresh_status();
}

void tray_session::report_pass(bool may_ask, const std::vector<std::string>* covered)
{
    note_pass(covered);
    if (engine_.problems().empty()) {
        // A pass over a few files says nothing of the others.
        if (!covered)
            notified_failure_.clear();
        return;
    }
    const std::string text = pass_problems_text();
    if (may_ask) {
        message_box(text, MB_OK | MB_ICONEXCLAMATION);
    } else if (text != notified_failure_) {
        notify_in_background(text);
        notified_failure_ = text;
    }
}

void tray_session::save_pass(std::vector<std::string> copies, std::function<void(bool)> done)
{
    gate_.ask(work::save_pass, [this, copies = std::move(copies), done](verdict how) {
        if (how != verdict::run) {
            done(false);
            return;
        }
        // The files are looked up now: the tray may have changed while the save waited.
        const std::vector<const tray_node*> files = saves_.logic().files_of(copies);
        if (files.empty()) {
            gate_.release();
            done(false);
            return;
        }
        on_worker(work_kind::pass, [this, files] { engine_.UpdateFiles(files); }, [this, done] {
            say_written(false);
            done(true); // reported before the next work may start
            gate_.release();
        });
    });
}

void tray_session::follow_saves()
{
    if (!settings_ || closing())
        return;
    saves_.set_enabled(settings_->write_back_on_save());
    watch_tray(true);
    saves_.resume();
}

void tray_session::watch_tray(bool tray_changed)
{
    const std::vector<std::pair<std::string, int>> failed = watcher_.watch_only(changes_.watch(tray_));
    std::vector<std::string> not_watched;
    not_watched.reserve(failed.size());
    for (const auto& [folder, error] : failed)
        not_watched.push_back(folder);
    changes_.not_watched(not_watched);
    if (tray_changed)
        changes_.changed_all();
    saves_.rewatch(failed, watcher_.open_error());
}

void tray_session::take_events(const std::vector<os::dir_watch::event>& events, bool overflowed)
{
    bool rewatch = false;
    for (const os::dir_watch::event& e : events)
        rewatch = changes_.changed(e.folder, e.name, e.folder_gone) || rewatch;
    if (overflowed)
        changes_.changed_all();
    saves_.take_events(events, overflowed);
    // A folder made anew under its name, or a sub-folder renamed, is watched as it stands now.
    if (rewatch && !closing())
        watch_tray(false);
    schedule_look();
}

// ----- Commands and looks -------------------------------------------------------------------

void tray_session::run_command(std::function<void()> command)
{
    if (!commands_)
        return;
    auto asked_now = std::make_shared<bool>(true);
    const verdict v = gate_.ask(work::command, [this, command = std::move(command), asked_now](verdict how) {
        if (how != verdict::run)
            return;
        auto body = [this, command] {
            command();
            emit tray_changed();
            refresh_status();
            // The options, the tray or its folders may have changed.
            follow_saves();
            gate_.release();
        };
        // One that waited for a pass starts on its own, not inside the end of that pass.
        if (*asked_now)
            body();
        else
            QTimer::singleShot(0, this, body);
    });
    *asked_now = false;
    if (v == verdict::wait)
        emit said(text_of(msg_waiting_for_pass));
}

void tray_session::refresh_status()
{
    changes_.look_at_all();
    look_at_changes();
}

void tray_session::woke()
{
    changes_.changed_all();
    schedule_look();
}

void tray_session::schedule_look()
{
    if (closed_ || !changes_.look_waiting())
        return;
    constexpr qint64 ms = 1'000'000;
    const qint64 since = since_look_.isValid() ? since_look_.elapsed() : tray_changes::look_spacing_ns / ms;
    const qint64 wait = std::max(tray_changes::look_delay_ns / ms, tray_changes::look_spacing_ns / ms - since);
    if (look_timer_.isActive() && look_timer_.remainingTime() <= wait)
        return;
    look_timer_.start(static_cast<int>(wait));
}

void tray_session::look_at_changes()
{
    if (look_waiting_ || closed_)
        return;
    const verdict v = gate_.ask(work::look, [this](verdict how) {
        look_waiting_ = false;
        if (how != verdict::run)
            return;
        since_look_.start();
        const tray_changes::time_ns now = tray_changes::now();
        // A folder that could not be watched may be watched now (a drive plugged back in);
        // its files are looked at with this look.
        if (changes_.has_unwatched() && !closing() &&
            (!since_rewatch_.isValid() || since_rewatch_.elapsed() >= tray_changes::slow_every_ns / 1'000'000)) {
            since_rewatch_.start();
            watch_tray(false);
        }
        tray_changes::due due = changes_.take_for_look(now);
        if (due.all || due.tray_folder)
            follow_renames(); // may make everything due again: taken with this look
        if (changes_.look_waiting())
            due.add(changes_.take_for_look(now));
        if (!due.empty())
            status_.look(due);
        // Where no event comes, the next slow look or the safety net.
        look_timer_.start(static_cast<int>((changes_.next_look(now) - now) / 1'000'000));
    });
    look_waiting_ = v == verdict::wait;
}

void tray_session::follow_renames()
{
    // A sub-folder renamed since the last look is shown, and watched for saves, under its new
    // name at once.
    if (engine_.follow_renamed_folders())
        follow_saves();
}

void tray_session::pause_timer()
{
    update_timer_.stop();
}

void tray_session::arm_timer()
{
    if (settings_ && !closing())
        ApplyTimerSettings(timer_adapter_, settings_->use_timer(), settings_->interval());
}

// ----- The command line ---------------------------------------------------------------------

void tray_session::command_line_request(instance_request request, request_answer answer)
{
    work kind = work::status_request;
    switch (request) {
    case instance_request::update: kind = work::update_request; break;
    case instance_request::status: kind = work::status_request; break;
    case instance_request::quit: kind = work::quit_request; break;
    case instance_request::activate: kind = work::activate_request; break;
    default:
        answer.finish(exit_bad_usage);
        return;
    }
    auto shared = std::make_shared<request_answer>(std::move(answer));
    const verdict v = gate_.ask(kind, [this, request, shared](verdict how) {
        serve_request(request, std::move(*shared), how != verdict::run);
    });
    if (v == verdict::wait || v == verdict::cut_short)
        shared->err(message_text(msg_cli_waiting));
}

void tray_session::serve_request(instance_request request, request_answer answer, bool not_run)
{
    if (not_run) {
        // The close came first. A --quit is answered with the close's own result once it is
        // done; a second start waits for the end and then starts on its own.
        if (request == instance_request::quit) {
            if (closed_) {
                answer.err(close_text_);
                answer.finish(close_code_);
            } else {
                quit_answers_.push_back(std::move(answer));
            }
        } else if (request == instance_request::activate) {
            answer.err(message_text(msg_cli_waiting_for_end));
            ending_answers_.push_back(std::move(answer));
        } else {
            answer.err(message_text(msg_cli_ending));
            answer.finish(exit_problems);
        }
        return;
    }
    switch (request) {
    case instance_request::update: {
        auto shared = std::make_shared<request_answer>(std::move(answer));
        run_pass(false, [this, shared] {
            say_written(false);
            note_pass();
            const bool clean = std::none_of(engine_.problems().begin(), engine_.problems().end(),
                                            [](const auto& p) { return p.is_failure(); });
            if (!engine_.problems().empty())
                shared->err(pass_problems_text());
            shared->finish(clean ? exit_done : exit_problems);
            gate_.release();
        });
        return;
    }
    case instance_request::status:
        answer_status(std::move(answer));
        return;
    case instance_request::activate:
        emit activation_requested();
        answer.finish(exit_done);
        return;
    case instance_request::quit:
        // As the menu's 終了, but nothing waits for the user: what stays is in the answer.
        quit_answers_.push_back(std::move(answer));
        close(false, true);
        return;
    default:
        answer.finish(exit_bad_usage);
    }
}

void tray_session::answer_status(request_answer answer)
{
    if (worker_busy_) {
        // The record is being written: what the last look found, and how far the work is.
        answer.out(status_listing(tray_, status_.overview()));
        answer.err(progress_text().toStdString());
        answer.finish(exit_done);
        return;
    }
    // A fresh look, with the last pass's failures laid over it.
    follow_renames();
    auto shared = std::make_shared<request_answer>(std::move(answer));
    status_.refresh_then([this, shared] {
        shared->out(status_listing(tray_, status_.overview()));
        shared->finish(exit_done);
    });
}

// ----- The end ------------------------------------------------------------------------------

void tray_session::FormClose()
{
    if (!may_close_with_open_copies())
        return;
    gate_.ask(work::exit, [this](verdict how) {
        if (how == verdict::run)
            close(true, true);
    });
}

bool tray_session::may_close_with_open_copies()
{
    // Where the exit would be dropped or joined anyway, or there are no copies, nothing is asked.
    const work_gate::holder holder = gate_.current();
    if (!settings_ || closing() || holder == work_gate::holder::starting || holder == work_gate::holder::command)
        return true;
    const std::vector<std::string> held = copies_held_open(tray_);
    if (held.empty())
        return true;
    std::string list;
    for (const std::string& copy : held)
        list += (list.empty() ? "" : "\n") + quoted(copy);
    return message_box(message_text_with(msg_open_copies_on_exit, list), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void tray_session::EndSession(bool quit)
{
    // Nothing may wait for the user while the session ends.
    cut_asking_short();
    quit_when_closed_ = quit_when_closed_ || quit;
    gate_.ask(work::end, [this](verdict how) {
        if (how == verdict::run)
            close(false, quit_when_closed_);
        else if (closed_ && quit_when_closed_)
            emit finished(); // the close is over already
    });
}

void tray_session::commit_data()
{
    const int ends_before = closes_done_;
    EndSession(false);
    // A box beneath this call holds the close up, and would never close while this waits.
    const work_gate::holder holder = gate_.current();
    if (holder == work_gate::holder::starting || holder == work_gate::holder::command)
        return;
    QEventLoop wait;
    const QMetaObject::Connection ended = connect(this, &tray_session::closing_done, &wait, &QEventLoop::quit);
    if (closes_done_ == ends_before)
        wait.exec();
    disconnect(ended);
}

void tray_session::close(bool may_ask, bool quit)
{
    quit_when_closed_ = quit_when_closed_ || quit;
    update_timer_.stop();
    saves_.set_enabled(false);
    look_timer_.stop();
    watcher_.close();
    if (!settings_) {
        closed({}, may_ask);
        return;
    }
    auto cleared = std::make_shared<transfer_engine::clear_result>();
    on_worker(
        work_kind::clear, [this, cleared] { *cleared = engine_.ClearTrayFolder(); },
        [this, cleared, may_ask] { closed(*cleared, may_ask); });
}

void tray_session::closed(const transfer_engine::clear_result& cleared, bool may_ask)
{
    const std::string kept = kept_text(cleared);
    close_text_ = kept;
    close_code_ = kept.empty() ? exit_done : exit_problems;
    const bool quit = quit_when_closed_;
    closed_ = quit;
    ++closes_done_;
    // A --quit gets what stays in its answer; the user is told otherwise.
    if (quit_answers_.empty())
        tell(kept, may_ask && !presenter_->quiet());
    for (request_answer& answer : std::exchange(quit_answers_, {})) {
        answer.err(kept);
        answer.finish(close_code_);
    }
    emit closing_done(may_ask && !presenter_->quiet());
    if (quit) {
        // The gate stays held by the close: what comes now is refused, and a later --quit
        // gets this close's result.
        emit finished();
        return;
    }
    gate_.release();
}

std::string tray_session::kept_text(const transfer_engine::clear_result& cleared)
{
    std::string text;
    if (!cleared.kept.empty())
        text = transfer_engine::kept_message(cleared.kept);
    if (!cleared.problems.empty())
        text += (text.empty() ? "" : "\n\n") + transfer_engine::problems_message(cleared.problems);
    return text;
}

void tray_session::cut_asking_short()
{
    presenter_->go_quiet();
    // Each box or dialog closed lets the one beneath it come to the top; the command that
    // opened it takes the closing as a cancel.
    for (int i = 0; i < 32; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            break;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        if (modal->isVisible())
            modal->hide();
    }
}

void tray_session::tell(const std::string& text, bool may_ask)
{
    if (text.empty())
        return;
    if (may_ask)
        message_box(text, MB_OK | MB_ICONEXCLAMATION);
    else
        notify_in_background(text); // nothing may wait for the user while the session ends
}

void tray_session::notify_in_background(const std::string& text)
{
    std::fprintf(stderr, "Nestwick: %s\n", text.c_str());
    emit told_in_background(QString::fromStdString(text));
}

} // namespace nestwick
