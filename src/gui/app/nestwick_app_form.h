#pragma once

#include <QMainWindow>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/tray_status.h"
#include "desktop/qt_save_watcher.h"
#include "desktop/qt_update_timer.h"
#include "transfer/transfer_engine.h"
#include "tray/tray_model.h"

class QAction;
class QMenu;
class QSessionManager;
class QSystemTrayIcon;
class QTreeView;
class QUrl;

namespace nestwick {

class notification_icon;
class prompts;
class qt_prompts;
class tray_commands;
class tray_item_model;
class tray_settings;

// The program's main window and the owner of its state: the tray and its tree with the state
// of each file, the settings, the periodic update timer, the notification-area icon and the
// menus. It stays hidden in the notification area unless the user asks for it or there is
// nothing to work with yet.
class TNestwickAppForm : public QMainWindow {
    Q_OBJECT

public:
    explicit TNestwickAppForm(QWidget* parent = nullptr);
    ~TNestwickAppForm() override;

    // The start-up sequence: settings, sync record, tray, fill, timer, window and icon. No
    // start is refused for a file or a folder: what could not be done is told in one box and
    // the window is shown, so that the user can act on it. False when anything was told.
    // Throws when no settings file can be named.
    bool FormCreate();

    // Shows the window normally and in front; the periodic update stops while it is shown.
    void ShowMainWindow();
    // Back to the notification area: the timer is armed again and the window hidden.
    void AppMinimize();

    // The session is ending (logout, shutdown, SIGTERM, SIGHUP): edits are written back and
    // the copies removed, without waiting for the user. quit: end the program afterwards.
    void EndSession(bool quit);
    // The system is about to sleep: an update pass.
    void PrepareForSleep();

    // A request from the command line. It waits while a command of the user's runs or an
    // earlier request is still being answered, and never runs before the start-up is done;
    // the answer goes back to the start that asked.
    void command_line_request(instance_request request, request_answer answer);

    // The dialogs the commands ask through; the window's own Qt dialogs unless a test sets
    // others before FormCreate.
    void use_prompts(prompts& ask) { prompts_ = &ask; }
    // How a file or a folder is opened with the desktop's own application; tests record it.
    using url_opener = std::function<bool(const QUrl&)>;
    void use_opener(url_opener open) { open_url_ = std::move(open); }

    tray_model& tray() { return tray_; }
    transfer_engine& engine() { return engine_; }
    sync_record& record() { return record_; }
    tray_settings& settings() { return *settings_; }
    QTreeView& tree() { return *tray_view_; }
    notification_icon& notification() { return *icon_; }
    QSystemTrayIcon& icon();
    QMenu& icon_menu();
    tray_status& status() { return status_; }
    QMenu& tree_menu() { return *tree_menu_; }
    // The tree menu's list of the selected file's backups.
    QMenu& backup_menu() { return *backup_menu_; }
    QTimer& update_timer() { return update_timer_; }
    qt_save_watcher& save_watcher() { return saves_; }
    // The node selected in the tree, or null.
    tray_node* selected_node() const;

    // The actions, by the names the menus use.
    QAction* actUpdateFile = nullptr;
    QAction* actClose = nullptr;
    QAction* actSetting = nullptr;
    QAction* actAbout = nullptr;
    QAction* actSetBaseFolder = nullptr;
    QAction* actAddFile = nullptr;
    QAction* actDeleteFile = nullptr;
    QAction* actAddFolder = nullptr;
    QAction* actOptionSetting = nullptr;
    QAction* actDeleteFolder = nullptr;
    QAction* actRenameFolder = nullptr;
    // The selected file's copy and folders, and the two ways out of a conflict.
    QAction* actOpenCopy = nullptr;
    QAction* actOpenCopyFolder = nullptr;
    QAction* actKeepCopy = nullptr;
    QAction* actKeepSource = nullptr;
    QAction* actOpenSourceFolder = nullptr;

    // Sets every action's enabled state from the tray and the selection.
    void update_actions();

signals:
    // The window has closed or the session ended: the program should end now.
    void finished();
    // Something was told to the user without waiting for an answer (a notification).
    void told_in_background(const QString& text);

protected:
    // Whether a notification area is there to hold the icon.
    virtual bool tray_host_available() const;

    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void create_actions();
    void create_menus();
    void create_icon();
    void create_keys();
    void place_on_screen();

    // Runs a command of the menus, then brings the actions up to date.
    template <typename Command>
    void run_command(Command command);
    void bind_commands();
    void actAboutExecute();

    void actUpdateFileExecute();
    void actCloseExecute();
    void actSettingExecute();
    void timerUpdateTimer();
    void commit_data(QSessionManager& manager);

    // Opening what the selection names, and resolving its conflict.
    void actOpenCopyExecute();
    void actOpenCopyFolderExecute();
    void actOpenSourceFolderExecute();
    void actKeepCopyExecute();
    void actKeepSourceExecute();
    // The selected file when it is in conflict now; else the user is told, and null.
    tray_node* conflict_selected();
    void tell_not_resolved(const tray_node& file, int error, const std::string& saved_as);
    // The selected file's backups as entries of the tree menu's backup list.
    void fill_backup_menu();
    // Puts a backup of the selected file back into its copy, and tells how it went.
    void restore_backup(const std::string& backup);
    // Opens path with the desktop's application; missing_message tells a path not there.
    void open_path(const std::string& path, int missing_message);
    // Files dropped onto the tree: added to the folder of node (for the root, the selected one).
    void files_dropped(const std::string& folder_name, const std::vector<std::string>& paths);

    // The close sequence: clear the tray folder, remove the icon, store the window size.
    // What the clear kept is told to the user, or, for a close the command line asked for,
    // sent in its answer, which ends once all is done.
    void FormClose(bool may_ask, request_answer* asked = nullptr);
    // What the user is told of a clear: the sub-folders it kept and its problems; empty when
    // there is nothing to tell.
    static std::string kept_text(const transfer_engine::clear_result& cleared);
    // Tells the user a text without holding anything up when nothing may wait for an answer.
    // An empty text tells nothing.
    void tell(const std::string& text, bool may_ask);
    // Tells the user what the last pass left: in a box when the user asked for the pass; else
    // (the timer, a suspend, a save) in a notification, once for the same text until a pass is
    // clean. covered: the sources a pass over some files looked at (a save's write-back).
    void report_pass(bool may_ask, const std::vector<std::string>* covered = nullptr);
    // The pass's problems as the user is told them.
    std::string pass_problems_text() const;
    // The window and the icon take in what the pass left (covered: as for report_pass).
    void note_pass(const std::vector<std::string>* covered = nullptr);
    // Runs the requests of the command line that wait, as long as nothing holds them up.
    void serve_requests();
    void run_request(instance_request request, request_answer answer);
    // Watches the tray's sub-folders for saves while the user wants them written back soon.
    void follow_saves();
    // What the user is told without anything waiting for an answer: a notification of the
    // icon, and a line on standard error.
    void notify_in_background(const std::string& text);
    void write_window_size(bool may_ask);

    tray_model tray_;
    sync_record record_;
    transfer_engine engine_;
    std::unique_ptr<tray_settings> settings_;
    std::unique_ptr<qt_prompts> own_prompts_;
    prompts* prompts_ = nullptr;
    std::unique_ptr<tray_commands> commands_;
    QTreeView* tray_view_ = nullptr;
    tray_item_model* model_ = nullptr;
    QTimer update_timer_;
    qt_update_timer timer_adapter_;
    tray_status status_;
    QTimer status_refresh_; // while the window is shown
    qt_save_watcher saves_;
    notification_icon* icon_ = nullptr;
    QMenu* tree_menu_ = nullptr;
    QAction* conflict_separator_ = nullptr;
    QMenu* backup_menu_ = nullptr;
    QAction* backups_item_ = nullptr;
    url_opener open_url_;
    bool started_ = false;
    bool command_running_ = false;
    bool pass_running_ = false; // a pass of the timer's, the user's or a suspend's, with its report
    bool closed_ = false;
    std::string notified_failure_; // the stop of a background pass last told
    std::deque<std::pair<instance_request, request_answer>> requests_;
    QTimer request_retry_;       // while a command of the user's holds the requests up
    bool request_running_ = false; // a request waits for a look at the files
};

} // namespace nestwick
