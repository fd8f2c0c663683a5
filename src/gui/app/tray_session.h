#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/tray_status.h"
#include "commands/work_gate.h"
#include "desktop/qt_dir_watcher.h"
#include "desktop/qt_opener.h"
#include "desktop/qt_save_watcher.h"
#include "desktop/qt_update_timer.h"
#include "messages/message_catalogue.h"
#include "transfer/sync_record.h"
#include "transfer/transfer_engine.h"
#include "transfer/tray_changes.h"
#include "tray/tray_model.h"

namespace nestwick {

class copy_commands;
class prompts;
class tray_commands;
class tray_settings;

// The program's work, without a window: it owns the tray, the sync record, the engine, the
// settings, the commands, the look at the files, the save watcher, the periodic timer and the
// command line's requests. It starts, runs passes and ends (the user's exit, --quit, a signal,
// the end of the desktop session) each through one path, and asks its work_gate what may
// start while what runs. Passes, fills and clears run on a worker thread of its own, so that
// the window, the icon and the command line answer throughout; the tray and the record are
// touched by one thread at a time, the gate seeing to it that nothing a pass reads changes
// under it. The window shows it and forwards the user's actions to it.
class tray_session : public QObject {
    Q_OBJECT

public:
    explicit tray_session(QObject* parent = nullptr);
    ~tray_session() override;

    // ----- Its parts --------------------------------------------------------------------

    tray_model& tray() { return tray_; }
    sync_record& record() { return record_; }
    transfer_engine& engine() { return engine_; }
    // Once FormCreate has read the settings.
    tray_settings& settings() { return *settings_; }
    bool has_settings() const noexcept { return settings_ != nullptr; }
    tray_status& status() { return status_; }
    QTimer& update_timer() { return update_timer_; }
    qt_save_watcher& save_watcher() { return saves_; }
    const work_gate& gate() const noexcept { return gate_; }
    // Once FormCreate has read the settings.
    tray_commands& commands() { return *commands_; }
    copy_commands& copies() { return *copies_; }

    // The dialogs the commands ask through (the window's unless a test sets others), and how
    // files and folders are opened; both before FormCreate.
    void use_prompts(prompts& ask) { prompts_ = &ask; }
    prompts& prompter() { return *prompts_; }
    void use_opener(qt_opener::url_opener open) { opener_.use(std::move(open)); }

    // ----- The start --------------------------------------------------------------------

    // Reads the settings and the sync record; throws when no settings file can be named.
    // Then, on the event loop, the start: the fill and the first pass on the worker, then
    // `started`, then one box with what could not be done. No start is refused for a file or
    // a folder. The command line waits for all of it.
    void FormCreate();
    // The start is over, its box closed.
    bool started() const noexcept { return started_; }
    // What the start told the user; empty when all went well.
    const std::string& startup_problems() const noexcept { return startup_told_; }

    // ----- Passes -----------------------------------------------------------------------

    // 更新: a pass whose problems are told in a box, and whose end is said.
    void actUpdateFileExecute();
    // The periodic timer's quiet pass.
    void timerUpdateTimer();
    // The system is about to sleep: a pass, told in the background; done (if any) once it
    // has ended (or was not needed), so that the system may sleep.
    void PrepareForSleep(std::function<void()> done = {});

    // ----- Commands ---------------------------------------------------------------------

    // Runs a command of the user's once no pass runs (saying that it waits for one), never
    // beside another command or during the start or the close; then brings what shows the
    // tray up to date.
    void run_command(std::function<void()> command);

    // ----- Looks ------------------------------------------------------------------------

    // A new look at every file, once nothing writes the record. Between such looks the files
    // are looked at as events of the system name them (tray_changes), and every few minutes.
    void refresh_status();
    // The system woke from sleep: what changed meanwhile may have gone unseen.
    void woke();

    // The periodic update stops while the window is on screen and is armed again as it goes
    // back into the notification area.
    void pause_timer();
    void arm_timer();

    // ----- The command line -------------------------------------------------------------

    // A request of the command line: answered now, or once what holds it up has ended (the
    // start and its box, a command of the user's, a pass), with one line saying that it waits.
    void command_line_request(instance_request request, request_answer answer);

    // ----- The end ----------------------------------------------------------------------

    // The user's exit (終了, the window's close box): asked first where editors hold copies
    // open; once a running pass is over, a last pass and the clear; what the clear kept is
    // told in a box; then `finished`. Nothing happens while a command of the user's or the
    // start asks something.
    void FormClose();
    // Before the user's exit: copies that an editor holds open for writing would go with the
    // clear; the user is asked, naming them. False: the user chose to go on.
    bool may_close_with_open_copies();
    // The end of the session (SIGTERM, SIGHUP, logout): the same without waiting for the
    // user: boxes and dialogs on screen are closed, and what is kept is told in the
    // background. quit: the program ends once the clear is done.
    void EndSession(bool quit);
    // The desktop's session manager is about to end the session and the program with it:
    // the clear is done before this returns, unless a box of the user's is open beneath it
    // (then it follows once the box is closed, as for EndSession(false)).
    void commit_data();

    // ----- What runs ----------------------------------------------------------------------

    // Work on the worker thread.
    bool busy() const noexcept { return worker_busy_; }
    // Nothing runs or waits.
    bool idle() const noexcept { return gate_.idle() && !worker_busy_; }
    // The closing has begun (or is waiting to).
    bool closing() const noexcept { return gate_.closing(); }
    // The last clear is done and the program ends.
    bool ended() const noexcept { return closed_; }
    // What the running work has done, as shown in the window's status line and the icon's
    // tooltip ("書き戻し中 123/1000"); empty when nothing runs.
    QString progress_text() const;
    // done and total of the running work (total 0 while it is not counted yet).
    std::size_t progress_done() const noexcept { return done_.load(); }
    std::size_t progress_total() const noexcept { return total_.load(); }
    // The running work has gone on for more than a second.
    bool long_running() const;

    // Tells the user a text: in a box when nothing else forbids asking, else in the background.
    void tell(const std::string& text, bool may_ask);

signals:
    // The start has filled the tray: show_window when the window should be on screen (no
    // tray content yet, or something to tell). Its box, if any, follows.
    void started_up(bool show_window);
    // A second start or --show asked for the window.
    void activation_requested();
    // Work began or went on (progress_text), or ended.
    void progress_changed();
    // A short word at the end of a pass ("1000件を書き戻しました").
    void said(const QString& word);
    // The tray, the selection's state or the options may have changed: what shows them
    // looks again.
    void tray_changed();
    // Something was told to the user without waiting for an answer (a notification).
    void told_in_background(const QString& text);
    // The clear is done and the program is about to end (may_ask: the user may be asked):
    // the window stores its size and takes its icon away.
    void closing_done(bool may_ask);
    // The program should end now.
    void finished();

private:
    enum class work_kind { none, pass, fill, clear };
    // Runs job on the worker and then, on this thread, then. One job at a time.
    void on_worker(work_kind kind, std::function<void()> job, std::function<void()> then);
    void tick_progress();

    void begin_start();
    void finish_start(const transfer_engine::fill_result& filled, bool filled_any);
    // A pass of the engine over the whole tray on the worker; then, on this thread, then.
    void run_pass(bool quiet, std::function<void()> then);
    // The same once the gate lets `kind` run (after lets the gate go); not_run when it does not.
    void gated_pass(work_gate::work kind, bool quiet, std::function<void()> after,
                    std::function<void()> not_run = {});
    // What a pass left: in a box when the user asked for it; else in the background, once
    // for the same text until a pass is clean. covered: the sources of a save's write-back.
    void report_pass(bool may_ask, const std::vector<std::string>* covered = nullptr);
    void say_written(bool always);
    std::string pass_problems_text() const;
    void note_pass(const std::vector<std::string>* covered = nullptr);
    void save_pass(std::vector<std::string> copies, std::function<void(bool)> done);
    void follow_renames();
    void follow_saves();
    // Watches the tray's folders as they are now; tray_changed: everything is due as well.
    void watch_tray(bool tray_changed);
    void take_events(const std::vector<os::dir_watch::event>& events, bool overflowed);
    // A look at what events named, soon; or, where none did, when the next slow look is due.
    void schedule_look();
    void look_at_changes();
    // What a pass left is due for the next one.
    void pass_left();
    void notify_in_background(const std::string& text);

    // not_run: the close came first.
    void serve_request(instance_request request, request_answer answer, bool not_run);
    void answer_status(request_answer answer);

    // The close: a last pass and the clear on the worker, then what they kept told to the
    // user (in a box when may_ask), to every --quit that waits for it, and quit: the end.
    void close(bool may_ask, bool quit);
    void closed(const transfer_engine::clear_result& cleared, bool may_ask);
    static std::string kept_text(const transfer_engine::clear_result& cleared);
    // Closes what asks the user now (boxes and dialogs on screen), and answers every later
    // question at once without showing it.
    void cut_asking_short();

    tray_model tray_;
    sync_record record_;
    transfer_engine engine_;
    std::unique_ptr<tray_settings> settings_;
    prompts* prompts_ = nullptr;
    qt_opener opener_;
    std::unique_ptr<tray_commands> commands_;
    std::unique_ptr<copy_commands> copies_;
    work_gate gate_;
    QTimer update_timer_;
    qt_update_timer timer_adapter_;
    tray_status status_;
    qt_save_watcher saves_;
    qt_dir_watcher watcher_;
    tray_changes changes_;
    QTimer look_timer_;
    QElapsedTimer since_look_;    // since the last look began
    QElapsedTimer since_rewatch_; // since folders that could not be watched were tried again

    QThreadPool worker_;
    bool worker_busy_ = false;
    std::atomic<work_kind> kind_{work_kind::none};
    std::atomic<std::size_t> done_{0};
    std::atomic<std::size_t> total_{0};
    std::atomic<bool> counted_{false};
    QElapsedTimer work_time_;
    QTimer progress_tick_;
    QString shown_progress_;

    bool loaded_ = false;   // the settings hold tray content
    bool started_ = false;
    std::string startup_told_;
    bool look_waiting_ = false;
    std::string notified_failure_; // the problems of a background pass last told
    bool closed_ = false;          // the last clear is done and the program ends
    bool quit_when_closed_ = false;
    int closes_done_ = 0;
    int close_code_ = exit_done;
    std::string close_text_;
    std::vector<request_answer> quit_answers_; // --quit that wait for the close to end
    std::vector<request_answer> ending_answers_; // second starts that wait for the end

    class quiet_presenter;
    std::unique_ptr<quiet_presenter> presenter_;
};

} // namespace nestwick
