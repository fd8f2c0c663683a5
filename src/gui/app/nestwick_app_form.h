#pragma once

#include <QMainWindow>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "desktop/qt_opener.h"

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QSystemTrayIcon;
class QTreeView;

namespace nestwick {

class notification_icon;
class prompts;
class qt_prompts;
class tray_item_model;
class tray_node;
class tray_session;

// The program's main window: the tray as a tree with the state of each file, the menus, the
// status line and the notification-area icon. It shows the session and forwards the user's
// actions to it; the session does the work. It stays hidden in the notification area unless
// the user asks for it or there is nothing to work with yet.
class TNestwickAppForm : public QMainWindow {
    Q_OBJECT

public:
    explicit TNestwickAppForm(tray_session& session, QWidget* parent = nullptr);
    ~TNestwickAppForm() override;

    // Shows the window normally and in front; the periodic update stops while it is shown.
    void ShowMainWindow();
    // Back to the notification area: the timer is armed again and the window hidden.
    void AppMinimize();
    // The window comes up once the start is over, also where it would stay hidden (--show).
    void show_when_started() { show_when_started_ = true; }

    // The dialogs the commands ask through (the window's own unless a test sets others), and
    // how files and folders are opened; tests record them.
    void use_prompts(prompts& ask);
    void use_opener(qt_opener::url_opener open);

    tray_session& session() { return session_; }
    QTreeView& tree() { return *tray_view_; }
    notification_icon& notification() { return *icon_; }
    QSystemTrayIcon& icon();
    QMenu& icon_menu();
    QMenu& tree_menu() { return *tree_menu_; }
    // The tree menu's list of the selected file's backups.
    QMenu& backup_menu() { return *backup_menu_; }
    QMenu& file_backup_menu() { return *file_backup_menu_; }
    // The line above the tree saying what to do first, while no copy-destination folder is set.
    QLabel& first_step() { return *first_step_; }
    // Opens the tree's menu as the keyboard does (Shift+F10, the menu key): at the selected row.
    void open_tree_menu_at_selection();
    // The status line's text and its progress bar.
    QString status_line() const;
    QProgressBar& progress_bar() { return *progress_; }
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
    QAction* actRemakeCopy = nullptr; // a copy left as made whose source changed
    QAction* actShowDiff = nullptr;   // a conflict or an edit: the two versions side by side
    // ヘルプ's short page on how the program is used.
    QAction* actUsage = nullptr;

    // Sets every action's enabled state from the tray and the selection.
    void update_actions();

protected:
    // Whether a notification area is there to hold the icon.
    virtual bool tray_host_available() const;

    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void create_actions();
    void create_menus();
    void create_icon();
    void create_keys();
    void create_status_line();
    void follow_session();
    void place_on_screen();
    // The designed size grown, within the screen, to show each file's name and folder whole
    // at the desktop's font.
    void fit_to_names();

    void bind_commands();
    void actAboutExecute();
    void actUsageExecute();
    // The tree's menu at a point of its viewport, its entries set for the selection.
    void open_tree_menu(const QPoint& at);
    // The start has filled the tray: the window takes its size, the icon its place, and the
    // window comes up when it must.
    void started_up(bool show);
    void show_progress();
    void show_word(const QString& word);
    // The clear is done: the icon goes and the window's size is stored.
    void closing_done(bool may_ask);

    // The selected file's backups as entries of the tree menu's backup list.
    void fill_backup_menu();
    // Files dropped onto the tree: added to the folder of node (for the root, the selected one).
    void files_dropped(const std::string& folder_name, const std::vector<std::string>& paths);

    tray_session& session_;
    std::unique_ptr<qt_prompts> own_prompts_;
    QTreeView* tray_view_ = nullptr;
    tray_item_model* model_ = nullptr;
    notification_icon* icon_ = nullptr;
    QMenu* tree_menu_ = nullptr;
    QAction* conflict_separator_ = nullptr;
    QAction* copies_separator_ = nullptr;
    QMenu* backup_menu_ = nullptr;
    QMenu* file_backup_menu_ = nullptr; // the same list in the ファイル menu
    QLabel* first_step_ = nullptr;
    QAction* backups_item_ = nullptr;
    QLabel* status_text_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QString word_;     // the last word said, until work shows progress again
    QTimer word_time_; // how long a word stays
    bool was_busy_ = false;
    bool show_when_started_ = false;
};

} // namespace nestwick
