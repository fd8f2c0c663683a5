#include "app/nestwick_app_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSessionManager>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "app/notification_icon.h"
#include "app/tray_item_model.h"
#include "commands/tray_commands.h"
#include "dialogs/about_box.h"
#include "dialogs/qt_prompts.h"
#include "messages/message_catalogue.h"
#include "messages/os_error.h"
#include "messages/wait_cursor.h"
#include "paths/path_string.h"
#include "os/os.h"
#include "settings/ini_file.h"
#include "settings/profile_write_error.h"
#include "settings/tray_settings.h"

namespace nestwick {
namespace {

QString text_of(int id)
{
    return QString::fromStdString(message_text(id));
}

// A menu entry with a caption of its own that runs an action and follows its enabled state.
void add_item(QMenu& menu, const QString& caption, QAction* action)
{
    QAction* item = menu.addAction(caption);
    item->setEnabled(action->isEnabled());
    QObject::connect(item, &QAction::triggered, action, &QAction::trigger);
    QObject::connect(action, &QAction::enabledChanged, item, &QAction::setEnabled);
}

// The tray sub-folder a node stands for: a folder itself, a file's folder; null for the root.
const tray_node* folder_of(const tray_node* node)
{
    if (!node || !node->parent())
        return nullptr;
    return node->is_file() ? node->parent() : node;
}

// Marks a piece of work of the user's as running for as long as it lasts.
class running_flag {
public:
    explicit running_flag(bool& flag) : flag_(flag) { flag_ = true; }
    ~running_flag() { flag_ = false; }
    running_flag(const running_flag&) = delete;
    running_flag& operator=(const running_flag&) = delete;

private:
    bool& flag_;
};

} // namespace

TNestwickAppForm::TNestwickAppForm(QWidget* parent)
    : QMainWindow(parent), tray_(text_order(), message_text(msg_tray_folder_placeholder)),
      engine_(tray_, record_), timer_adapter_(update_timer_), status_(tray_, record_),
      saves_(tray_, engine_, [this] { return command_running_ || pass_running_ || closed_; })
{
    setWindowTitle(text_of(msg_app_name));
    resize(tray_settings::default_width, tray_settings::default_height);

    tray_view_ = new QTreeView(this);
    model_ = new tray_item_model(tray_, this);
    set_up_tray_view(*tray_view_, *model_);
    model_->show_status(status_);
    setCentralWidget(tray_view_);
    open_url_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

    own_prompts_ = std::make_unique<qt_prompts>(this, [this](const tray_node& node) {
        tray_view_->setCurrentIndex(model_->index_of(node));
    });
    prompts_ = own_prompts_.get();

    create_actions();
    bind_commands();
    create_menus();
    create_icon();
    create_keys();
    update_actions();

    connect(tray_view_, &QTreeView::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = tray_view_->indexAt(at);
        if (index.isValid())
            tray_view_->setCurrentIndex(index);
        update_actions();
        tree_menu_->popup(tray_view_->viewport()->mapToGlobal(at));
    });
    connect(tray_view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TNestwickAppForm::update_actions);
    // Double-click or Enter on a file opens its copy.
    connect(tray_view_, &QTreeView::activated, this, [this](const QModelIndex& index) {
        const tray_node* node = model_->node_of(index);
        if (node && node->is_file())
            actOpenCopy->trigger();
    });
    connect(model_, &tray_item_model::files_dropped, this,
            [this](tray_node* node, const std::vector<std::string>& paths) {
                // Boxes wait for the drop to end: the file manager waits for its answer.
                // A drop onto the root goes to the selected folder.
                const tray_node* folder = node->parent() ? folder_of(node) : folder_of(selected_node());
                QTimer::singleShot(0, this, [this, name = folder ? folder->text() : std::string(), paths] {
                    if (name.empty())
                        message_box(msg_drop_onto_a_folder, MB_OK | MB_ICONINFORMATION);
                    else
                        files_dropped(name, paths);
                });
            });
    connect(&status_, &tray_status::changed, this, &TNestwickAppForm::update_actions);
    status_refresh_.setInterval(3000);
    connect(&status_refresh_, &QTimer::timeout, &status_, &tray_status::refresh);
    connect(&update_timer_, &QTimer::timeout, this, &TNestwickAppForm::timerUpdateTimer);
    request_retry_.setSingleShot(true);
    request_retry_.setInterval(200);
    connect(&request_retry_, &QTimer::timeout, this, &TNestwickAppForm::serve_requests);
    connect(&saves_, &qt_save_watcher::written_back, this,
            [this] { report_pass(false, &saves_.logic().covered()); });
    connect(&saves_, &qt_save_watcher::not_watched, this,
            [this](const QString& text) { notify_in_background(text.toStdString()); });
    // Work done inside the slot: the session manager may end the session once it returns.
    connect(qApp, &QGuiApplication::commitDataRequest, this, &TNestwickAppForm::commit_data,
            Qt::DirectConnection);
}

TNestwickAppForm::~TNestwickAppForm()
{
    // The tray is a member and goes before the base class deletes child objects: the item
    // model, which watches the tray, must go first.
    tray_view_->setModel(nullptr);
    delete model_;
    model_ = nullptr;
}

void TNestwickAppForm::create_actions()
{
    auto make = [this](const char* caption) {
        auto* action = new QAction(QString::fromUtf8(caption), this);
        return action;
    };
    actUpdateFile = make("更新");
    actClose = make("終了");
    actSetting = make("設定...");
    actAbout = make("バージョン情報...");
    actSetBaseFolder = make("コピー先フォルダの設定");
    actAddFile = make("ファイルの追加");
    actDeleteFile = make("ファイルの削除");
    actAddFolder = make("フォルダの作成");
    actOptionSetting = make("オプション");
    actDeleteFolder = make("フォルダの削除");
    actRenameFolder = make("フォルダの名前変更");
    actOpenCopy = make("コピーを開く(&O)");
    actOpenCopyFolder = make("コピーのフォルダを開く(&P)");
    actKeepCopy = make("コピーを残す(&K)");
    actKeepSource = make("元のファイルを残す(&L)");
    actOpenSourceFolder = make("元のファイルのフォルダを開く(&M)");

    connect(actUpdateFile, &QAction::triggered, this, &TNestwickAppForm::actUpdateFileExecute);
    connect(actClose, &QAction::triggered, this, &TNestwickAppForm::actCloseExecute);
    connect(actSetting, &QAction::triggered, this, &TNestwickAppForm::actSettingExecute);
    connect(actOpenCopy, &QAction::triggered, this, &TNestwickAppForm::actOpenCopyExecute);
    connect(actOpenCopyFolder, &QAction::triggered, this, &TNestwickAppForm::actOpenCopyFolderExecute);
    connect(actOpenSourceFolder, &QAction::triggered, this, &TNestwickAppForm::actOpenSourceFolderExecute);
    connect(actKeepCopy, &QAction::triggered, this, &TNestwickAppForm::actKeepCopyExecute);
    connect(actKeepSource, &QAction::triggered, this, &TNestwickAppForm::actKeepSourceExecute);
}

template <typename Command>
void TNestwickAppForm::run_command(Command command)
{
    if (!commands_ || command_running_)
        return;
    // The icon's menu is not blocked by a command's modal dialogs on every desktop; while a
    // command waits for the user, the icon's update and exit wait too.
    {
        const running_flag running(command_running_);
        command(*commands_);
    }
    update_actions();
    status_.refresh();
    // The options, the tray or its folders may have changed.
    follow_saves();
}

void TNestwickAppForm::follow_saves()
{
    if (!settings_ || closed_)
        return;
    saves_.set_enabled(settings_->write_back_on_save());
    saves_.rewatch();
    saves_.resume();
}

void TNestwickAppForm::bind_commands()
{
    connect(actAbout, &QAction::triggered, this, &TNestwickAppForm::actAboutExecute);
    connect(actAddFile, &QAction::triggered, this,
            [this] { run_command([this](tray_commands& c) { c.actAddFileExecute(selected_node()); }); });
    connect(actDeleteFile, &QAction::triggered, this,
            [this] { run_command([this](tray_commands& c) { c.actDeleteFileExecute(selected_node()); }); });
    connect(actAddFolder, &QAction::triggered, this,
            [this] { run_command([](tray_commands& c) { c.actAddFolderExecute(); }); });
    connect(actRenameFolder, &QAction::triggered, this,
            [this] { run_command([this](tray_commands& c) { c.actRenameFolderExecute(selected_node()); }); });
    connect(actDeleteFolder, &QAction::triggered, this,
            [this] { run_command([this](tray_commands& c) { c.actDeleteFolderExecute(selected_node()); }); });
    connect(actSetBaseFolder, &QAction::triggered, this,
            [this] { run_command([](tray_commands& c) { c.actSetBaseFolderExecute(); }); });
    connect(actOptionSetting, &QAction::triggered, this,
            [this] { run_command([](tray_commands& c) { c.actOptionSettingExecute(); }); });
}

void TNestwickAppForm::actAboutExecute()
{
    TAboutBox box(this);
    box.exec();
}

void TNestwickAppForm::create_menus()
{
    QMenu* tray_menu = menuBar()->addMenu(QStringLiteral("トレイ(&T)"));
    add_item(*tray_menu, QStringLiteral("コピー先フォルダの設定(&S)..."), actSetBaseFolder);
    tray_menu->addSeparator();
    add_item(*tray_menu, QStringLiteral("フォルダの作成(&C)..."), actAddFolder);
    add_item(*tray_menu, QStringLiteral("フォルダの名前変更(&R)..."), actRenameFolder);
    add_item(*tray_menu, QStringLiteral("フォルダの削除(&D)"), actDeleteFolder);
    tray_menu->addSeparator();
    add_item(*tray_menu, QStringLiteral("オプション(&O)..."), actOptionSetting);
    // Also where no notification area holds the icon, a pass and the exit are at hand.
    tray_menu->addSeparator();
    add_item(*tray_menu, QStringLiteral("更新(&U)"), actUpdateFile);
    add_item(*tray_menu, QStringLiteral("終了(&X)"), actClose);

    QMenu* file_menu = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    add_item(*file_menu, QStringLiteral("追加(&A)..."), actAddFile);
    add_item(*file_menu, QStringLiteral("削除(&D)"), actDeleteFile);

    QMenu* help_menu = menuBar()->addMenu(QStringLiteral("ヘルプ(&H)"));
    add_item(*help_menu, QStringLiteral("バージョン情報(&A)..."), actAbout);

    tree_menu_ = new QMenu(this);
    add_item(*tree_menu_, QStringLiteral("ファイルの追加(&A)..."), actAddFile);
    add_item(*tree_menu_, QStringLiteral("ファイルの削除(D)"), actDeleteFile);
    tree_menu_->addSeparator();
    add_item(*tree_menu_, QStringLiteral("フォルダの作成(&C)..."), actAddFolder);
    add_item(*tree_menu_, QStringLiteral("フォルダの名前変更(&R)..."), actRenameFolder);
    add_item(*tree_menu_, QStringLiteral("フォルダの削除(&E)..."), actDeleteFolder);
    tree_menu_->addSeparator();
    add_item(*tree_menu_, QStringLiteral("コピー先フォルダの設定(&S)..."), actSetBaseFolder);
    // The selected file's copy, and the choices of a conflict (shown only for one).
    tree_menu_->addSeparator();
    tree_menu_->addAction(actOpenCopy);
    tree_menu_->addAction(actOpenCopyFolder);
    // The selected file's backups, each to be put back into its copy.
    backup_menu_ = new QMenu(QStringLiteral("バックアップから戻す(&B)"), tree_menu_);
    backups_item_ = tree_menu_->addMenu(backup_menu_);
    conflict_separator_ = tree_menu_->addSeparator();
    tree_menu_->addAction(actKeepCopy);
    tree_menu_->addAction(actKeepSource);
    tree_menu_->addAction(actOpenSourceFolder);

    for (QMenu* menu : {tray_menu, file_menu, help_menu, tree_menu_})
        connect(menu, &QMenu::aboutToShow, this, &TNestwickAppForm::update_actions);
    // The backups are looked at when the menu opens, not while it is open.
    connect(tree_menu_, &QMenu::aboutToShow, this, &TNestwickAppForm::fill_backup_menu);
}

void TNestwickAppForm::create_icon()
{
    icon_ = new notification_icon(actUpdateFile, actSetting, actClose,
                                  [this] { return tray_host_available(); }, this);
    icon_->show_status(status_);
    connect(icon_, &notification_icon::activated, this, &TNestwickAppForm::ShowMainWindow);
    connect(icon_, &notification_icon::lost, this, [this] { if (!isVisible()) ShowMainWindow(); });
    connect(&icon_->menu(), &QMenu::aboutToShow, this, &TNestwickAppForm::update_actions);
}

void TNestwickAppForm::create_keys()
{
    // Delete removes what is selected, asking as the menu does; F2 renames a folder.
    auto* remove = new QShortcut(QKeySequence::Delete, tray_view_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, this, [this] {
        update_actions();
        if (actDeleteFile->isEnabled())
            actDeleteFile->trigger();
        else if (actDeleteFolder->isEnabled())
            actDeleteFolder->trigger();
    });
    auto* rename = new QShortcut(QKeySequence(Qt::Key_F2), tray_view_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(rename, &QShortcut::activated, this, [this] {
        update_actions();
        if (actRenameFolder->isEnabled())
            actRenameFolder->trigger();
    });
}

QSystemTrayIcon& TNestwickAppForm::icon()
{
    return icon_->icon();
}

QMenu& TNestwickAppForm::icon_menu()
{
    return icon_->menu();
}

tray_node* TNestwickAppForm::selected_node() const
{
    return model_->node_of(tray_view_->currentIndex());
}

void TNestwickAppForm::update_actions()
{
    const tray_node* selected = selected_node();
    actUpdateFile->setEnabled(!tray_.TrayFolder().empty());
    actAddFile->setEnabled(tray_commands::actAddFileUpdate(selected));
    actDeleteFile->setEnabled(tray_commands::actDeleteFileUpdate(selected));
    actRenameFolder->setEnabled(tray_commands::actRenameFolderUpdate(selected));
    actDeleteFolder->setEnabled(tray_commands::actDeleteFolderUpdate(selected));
    const bool has_copies = selected && selected->parent() && !tray_.TrayFolder().empty();
    actOpenCopy->setVisible(has_copies && selected->is_file());
    actOpenCopyFolder->setVisible(has_copies);
    // The selected file is judged now, not as the last look found it.
    const bool conflict = has_copies && selected->is_file() &&
                          engine_.judge(*selected).state == copy_state::both_changed;
    for (QAction* action : {conflict_separator_, actKeepCopy, actKeepSource, actOpenSourceFolder})
        action->setVisible(conflict);
}

void TNestwickAppForm::fill_backup_menu()
{
    // The entries of an earlier look may be the one being triggered: they go once it is done.
    for (QAction* old : backup_menu_->actions()) {
        backup_menu_->removeAction(old);
        old->deleteLater();
    }
    const tray_node* file = selected_node();
    std::vector<transfer_engine::backup_info> backups;
    if (file && file->is_file() && !tray_.TrayFolder().empty())
        backups = engine_.backups_of(*file);
    for (const transfer_engine::backup_info& backup : backups) {
        const QDateTime time = QDateTime::fromSecsSinceEpoch(backup.mtime.sec);
        // A menu text takes '&' for its shortcut mark.
        const QString name = QString::fromStdString(file_name_part(backup.path)).replace('&', "&&");
        QAction* item = backup_menu_->addAction(time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) +
                                               QStringLiteral("  ") + name);
        item->setData(QString::fromStdString(backup.path));
        connect(item, &QAction::triggered, this, [this, path = backup.path] { restore_backup(path); });
    }
    backups_item_->setVisible(!backups.empty());
}

void TNestwickAppForm::restore_backup(const std::string& backup)
{
    tray_node* file = selected_node();
    if (command_running_ || !file || !file->is_file())
        return;
    const running_flag running(command_running_); // the icon's update and exit wait for it
    std::string failure;
    transfer_engine::restore_result result;
    int error = 0;
    {
        WaitCursor busy;
        result = engine_.restore_backup(*file, backup, &failure);
        error = errno;
    }
    switch (result) {
    case transfer_engine::restore_result::restored:
        message_box(message_text_with_path(msg_backup_restored, backup), MB_OK | MB_ICONINFORMATION);
        break;
    case transfer_engine::restore_result::backup_gone:
        message_box(message_text_with_path(msg_backup_gone, backup), MB_OK | MB_ICONINFORMATION);
        break;
    case transfer_engine::restore_result::conflict:
        message_box(message_text_with_path(msg_restore_in_conflict, file->text()), MB_OK | MB_ICONINFORMATION);
        break;
    case transfer_engine::restore_result::no_copy:
        message_box(message_text_with_path(msg_restore_without_copy, file->text()), MB_OK | MB_ICONINFORMATION);
        break;
    case transfer_engine::restore_result::source_missing:
        message_box(message_text_with_path(msg_restore_without_source, file->text()), MB_OK | MB_ICONINFORMATION);
        break;
    case transfer_engine::restore_result::busy:
        message_box(message_text_with_path(msg_restore_while_saved, tray_.GetCopyPath(*file)),
                    MB_OK | MB_ICONINFORMATION);
        break;
    case transfer_engine::restore_result::failed: {
        // The step of the write into the copy, else what stopped the write-back of an edit
        // that went first, else the system's text.
        const std::string why = !failure.empty() ? failure
                                : !engine_.problems().empty() ? engine_.failure_message()
                                                              : posix_error(error).text();
        message_box(message_text_with_path(msg_backup_not_restored, file->text()) + "\n\n" + why,
                    MB_OK | MB_ICONEXCLAMATION);
        break;
    }
    }
    status_.refresh();
}

bool TNestwickAppForm::FormCreate()
{
    WaitCursor busy;
    profile_file& ini = GetIniFile();
    settings_ = std::make_unique<tray_settings>(ini, tray_);
    commands_ = std::make_unique<tray_commands>(tray_, *settings_, engine_, *prompts_);
    settings_->ReadWindowAndTimer();
    engine_.set_backup_count(settings_->backup_count());
    resize(settings_->width(), settings_->height());
    const bool loaded = settings_->LoadSettings();

    std::string told;
    auto tell_line = [&told](const std::string& line) {
        told += (told.empty() ? "" : "\n\n") + line;
    };
    record_ = sync_record(state_file_path(ini.path()));
    if (!record_.load()) {
        // Without the record nothing is taken for the program's own: every leftover folder
        // is in the way and no copy is deleted.
        tell_line(error_text(msg_record_unreadable, record_.path(), errno));
    }

    bool show = true;
    if (!tray_.TrayFolder().empty() && loaded) {
        const transfer_engine::fill_result filled = engine_.FillTrayFolder(tray_.TrayFolder());
        if (!filled.tray_usable) {
            tell_line(error_text(msg_tray_folder_unusable, tray_.TrayFolder(), filled.error));
        } else {
            // Sub-folders left by a run that ended without its clear: their edits go back now.
            std::vector<transfer_engine::problem> problems = filled.problems;
            engine_.UpdateAll(true);
            for (const transfer_engine::problem& p : engine_.problems()) {
                if (std::none_of(problems.begin(), problems.end(), [&](const auto& q) {
                        return q.what == p.what && q.path == p.path;
                    }))
                    problems.push_back(p);
            }
            status_.note_pass(engine_.problems());
            if (!problems.empty())
                tell_line(transfer_engine::problems_message(problems));
        }
        ApplyTimerSettings(timer_adapter_, settings_->use_timer(), settings_->interval());
        show = !told.empty();
    }

    started_ = true;
    update_actions();
    follow_saves();
    // Also when it starts hidden: the first click on the icon shows it in the middle.
    place_on_screen();
    // Nowhere to sit: the window stays on screen until a tray host turns up.
    if (!icon_->show_when_host_is_there())
        show = true;
    // The first look at the files: showing the window takes one, and the icon needs one too.
    if (show)
        ShowMainWindow();
    else
        status_.refresh();
    if (!told.empty())
        message_box(message_text(msg_startup_problems) + "\n\n" + told, MB_OK | MB_ICONEXCLAMATION);
    return told.empty();
}

bool TNestwickAppForm::tray_host_available() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TNestwickAppForm::place_on_screen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    move(available.center() - QPoint(width() / 2, height() / 2));
}

void TNestwickAppForm::ShowMainWindow()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TNestwickAppForm::AppMinimize()
{
    if (!settings_)
        return;
    ApplyTimerSettings(timer_adapter_, settings_->use_timer(), settings_->interval());
    // Without an icon a hidden window could not be brought back; it stays minimized then.
    if (icon_->is_shown())
        hide();
}

void TNestwickAppForm::showEvent(QShowEvent* event)
{
    update_timer_.stop();
    status_refresh_.start();
    if (started_)
        status_.refresh();
    QMainWindow::showEvent(event);
}

void TNestwickAppForm::hideEvent(QHideEvent* event)
{
    status_refresh_.stop();
    QMainWindow::hideEvent(event);
}

void TNestwickAppForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && isVisible())
        QTimer::singleShot(0, this, [this] {
            if (isMinimized())
                AppMinimize();
        });
}

void TNestwickAppForm::closeEvent(QCloseEvent* event)
{
    // The close box, where the user asked it to: into the notification area instead, as long
    // as the icon is there to bring the window back.
    if (!closed_ && settings_ && settings_->close_to_tray() && icon_->is_shown()) {
        event->ignore();
        AppMinimize();
        return;
    }
    if (!closed_)
        FormClose(true);
    event->accept();
    emit finished();
}

void TNestwickAppForm::FormClose(bool may_ask, request_answer* asked)
{
    closed_ = true;
    WaitCursor busy;
    update_timer_.stop();
    saves_.set_enabled(false);
    const std::string kept = kept_text(engine_.ClearTrayFolder());
    if (!asked)
        tell(kept, may_ask);
    status_refresh_.stop();
    icon_->hide();
    if (started_)
        write_window_size(may_ask);
    if (asked) {
        asked->err(kept);
        asked->finish(kept.empty() ? exit_done : exit_problems);
    }
}

void TNestwickAppForm::tell(const std::string& text, bool may_ask)
{
    if (text.empty())
        return;
    if (may_ask)
        message_box(text, MB_OK | MB_ICONEXCLAMATION);
    else
        notify_in_background(text); // nothing may wait for the user while the session ends
}

std::string TNestwickAppForm::kept_text(const transfer_engine::clear_result& cleared)
{
    std::string text;
    if (!cleared.kept.empty())
        text = transfer_engine::kept_message(cleared.kept);
    if (!cleared.problems.empty())
        text += (text.empty() ? "" : "\n\n") + transfer_engine::problems_message(cleared.problems);
    return text;
}

std::string TNestwickAppForm::pass_problems_text() const
{
    return message_text(msg_pass_problems) + "\n\n" + engine_.failure_message();
}

void TNestwickAppForm::note_pass(const std::vector<std::string>* covered)
{
    status_.note_pass(engine_.problems(), covered);
    status_.refresh();
}

void TNestwickAppForm::report_pass(bool may_ask, const std::vector<std::string>* covered)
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

void TNestwickAppForm::notify_in_background(const std::string& text)
{
    const QString shown = QString::fromStdString(text);
    icon_->notify(shown);
    std::fprintf(stderr, "Nestwick: %s\n", text.c_str());
    emit told_in_background(shown);
}

void TNestwickAppForm::write_window_size(bool may_ask)
{
    try {
        settings_->WriteWindowSize(width(), height());
        tell(settings_->TakeHandEditReport(), may_ask);
    } catch (const profile_write_error& error) {
        const std::string text = error.report();
        if (may_ask)
            message_box(text, MB_OK | MB_ICONEXCLAMATION);
        else
            std::fprintf(stderr, "Nestwick: %s\n", text.c_str());
    }
}

void TNestwickAppForm::EndSession(bool quit)
{
    if (!closed_) {
        update_timer_.stop();
        saves_.set_enabled(false);
        tell(kept_text(engine_.EndSession()), false);
        if (quit) {
            closed_ = true;
            status_refresh_.stop();
            icon_->hide();
            if (started_)
                write_window_size(false);
        }
    }
    if (quit)
        emit finished();
}

void TNestwickAppForm::commit_data(QSessionManager& manager)
{
    Q_UNUSED(manager); // the session may end: nothing is cancelled
    EndSession(false);
}

void TNestwickAppForm::PrepareForSleep()
{
    // The system is about to sleep: no box may hold it up.
    if (closed_ || pass_running_)
        return;
    {
        const running_flag running(pass_running_);
        engine_.UpdateAll(false);
        report_pass(false);
    }
    saves_.resume();
}

void TNestwickAppForm::actUpdateFileExecute()
{
    if (command_running_ || pass_running_)
        return;
    {
        const running_flag running(pass_running_);
        engine_.UpdateAll(false);
        report_pass(true);
    }
    saves_.resume();
}

void TNestwickAppForm::actCloseExecute()
{
    if (!command_running_) {
        FormClose(true); // 終了 ends the program whatever the close box does
        close();
    }
}

void TNestwickAppForm::actSettingExecute()
{
    ShowMainWindow();
}

void TNestwickAppForm::command_line_request(instance_request request, request_answer answer)
{
    if (command_running_)
        answer.err(message_text(msg_cli_waiting));
    requests_.emplace_back(request, std::move(answer));
    serve_requests();
}

void TNestwickAppForm::serve_requests()
{
    // A command of the user's may wait in a dialog for long: look again now and then.
    if (command_running_) {
        request_retry_.start();
        return;
    }
    while (!requests_.empty() && !request_running_) {
        auto [request, answer] = std::move(requests_.front());
        requests_.pop_front();
        run_request(request, std::move(answer));
    }
}

void TNestwickAppForm::run_request(instance_request request, request_answer answer)
{
    if (closed_) {
        answer.err(message_text(msg_cli_ending));
        answer.finish(exit_problems);
        return;
    }
    switch (request) {
    case instance_request::update: {
        const running_flag running(request_running_);
        const bool clean = engine_.UpdateAll(false);
        note_pass();
        if (!engine_.problems().empty())
            answer.err(pass_problems_text());
        answer.finish(clean ? exit_done : exit_problems);
        return;
    }
    case instance_request::status:
        // A fresh look, with the last pass's failures laid over it.
        request_running_ = true;
        status_.refresh_then([this, answer]() mutable {
            answer.out(status_listing(tray_, status_.overview()));
            answer.finish(exit_done);
            request_running_ = false;
            serve_requests();
        });
        return;
    case instance_request::quit:
        // As the menu's 終了, but nothing waits for the user: what stays is in the answer.
        FormClose(false, &answer);
        close();
        return;
    default:
        answer.finish(exit_bad_usage);
    }
}

void TNestwickAppForm::timerUpdateTimer()
{
    if (pass_running_)
        return;
    {
        const running_flag running(pass_running_);
        engine_.UpdateAll(true);
        report_pass(false);
    }
    saves_.resume();
}

void TNestwickAppForm::open_path(const std::string& path, int missing_message)
{
    os::file_status status;
    if (!os::stat(path, status)) {
        message_box(error_text(missing_message, path, errno),
                    MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (!open_url_(QUrl::fromLocalFile(QString::fromStdString(path))))
        message_box(message_text_with_path(msg_cannot_open, path), MB_OK | MB_ICONEXCLAMATION);
}

void TNestwickAppForm::actOpenCopyExecute()
{
    const tray_node* file = selected_node();
    if (!file || !file->is_file())
        return;
    if (tray_.TrayFolder().empty()) {
        message_box(msg_no_copies_yet, MB_OK | MB_ICONINFORMATION);
        return;
    }
    // Only a copy that is this file's own is opened: a name another file holds, or a folder
    // of the user's in the sub-folder's place, has nothing of this file's to edit.
    const sync_record::verdict v = engine_.judge(*file);
    const std::string copy = tray_.GetCopyPath(*file);
    switch (v.state) {
    case copy_state::in_the_way:
        message_box(message_text_with_path(msg_folder_in_the_way, tray_.GetFolderPath(*file->parent())),
                    MB_OK | MB_ICONINFORMATION);
        return;
    case copy_state::name_taken:
        message_box(message_text_with_path(msg_name_taken_in_folder, file->text()), MB_OK | MB_ICONINFORMATION);
        return;
    case copy_state::unreadable:
        message_box(error_text(msg_copy_not_found, copy, v.error), MB_OK | MB_ICONEXCLAMATION);
        return;
    default:
        open_path(copy, msg_copy_not_found);
    }
}

void TNestwickAppForm::actOpenCopyFolderExecute()
{
    const tray_node* folder = folder_of(selected_node());
    if (!folder || tray_.TrayFolder().empty())
        return;
    open_path(tray_.GetFolderPath(*folder), msg_folder_not_found);
}

void TNestwickAppForm::actOpenSourceFolderExecute()
{
    const tray_node* file = selected_node();
    if (file && file->is_file())
        open_path(directory_part(file->text()), msg_folder_not_found);
}

void TNestwickAppForm::tell_not_resolved(const tray_node& file, int error, const std::string& saved_as)
{
    // The engine names what stopped it, else the system does; an edit already moved aside
    // is named, for its copy's place may be empty now.
    std::string text = message_text_with_path(msg_conflict_not_resolved, file.text()) + "\n\n" +
                       (engine_.problems().empty() ? posix_error(error).text() : engine_.failure_message());
    if (!saved_as.empty())
        text += "\n\n" + message_text_with_path(msg_copy_edit_stands_aside, saved_as);
    message_box(text, MB_OK | MB_ICONEXCLAMATION);
}

tray_node* TNestwickAppForm::conflict_selected()
{
    tray_node* file = selected_node();
    if (command_running_ || !file || !file->is_file())
        return nullptr;
    // The choices were offered from a look that may be older than what stands on disk now.
    const copy_state now = engine_.judge(*file).state;
    if (now != copy_state::both_changed) {
        message_box(message_text_with_path(now == copy_state::source_missing ? msg_source_missing
                                                                             : msg_no_longer_in_conflict,
                                           file->text()),
                    MB_OK | MB_ICONINFORMATION);
        status_.refresh();
        return nullptr;
    }
    return file;
}

void TNestwickAppForm::actKeepCopyExecute()
{
    tray_node* file = conflict_selected();
    if (!file)
        return;
    const running_flag running(command_running_); // the icon's update and exit wait for it
    {
        WaitCursor busy;
        if (!engine_.keep_copy(*file))
            tell_not_resolved(*file, errno, {});
        else if (!engine_.problems().empty())
            message_box(engine_.failure_message(), MB_OK | MB_ICONINFORMATION); // a backup elsewhere
    }
    status_.refresh();
    // Saves that waited for it, once the flag is down.
    QTimer::singleShot(0, &saves_, &qt_save_watcher::resume);
}

void TNestwickAppForm::actKeepSourceExecute()
{
    tray_node* file = conflict_selected();
    if (!file)
        return;
    const running_flag running(command_running_);
    {
        WaitCursor busy;
        std::string saved_as;
        if (engine_.keep_source(*file, &saved_as))
            message_box(message_text_with_path(msg_copy_edit_kept_aside, saved_as), MB_OK | MB_ICONINFORMATION);
        else
            tell_not_resolved(*file, errno, saved_as);
    }
    status_.refresh();
    QTimer::singleShot(0, &saves_, &qt_save_watcher::resume);
}

void TNestwickAppForm::files_dropped(const std::string& folder_name, const std::vector<std::string>& paths)
{
    for (tray_node& folder : tray_.folders()) {
        if (folder.text() == folder_name) {
            prompts_->select_node(folder);
            run_command([&](tray_commands& c) { c.AddFiles(folder, paths); });
            return;
        }
    }
}

} // namespace nestwick
