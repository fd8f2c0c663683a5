#include "app/nestwick_app_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTreeView>

#include <algorithm>
#include <cstdio>

#include "app/notification_icon.h"
#include "app/tray_item_model.h"
#include "app/tray_session.h"
#include "commands/copy_commands.h"
#include "commands/tray_commands.h"
#include "dialogs/about_box.h"
#include "dialogs/qt_prompts.h"
#include "messages/message_catalogue.h"
#include "paths/path_string.h"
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

// How long the word said at the end of a pass stays in the status line.
constexpr int word_ms = 10000;

} // namespace

TNestwickAppForm::TNestwickAppForm(tray_session& session, QWidget* parent)
    : QMainWindow(parent), session_(session)
{
    setWindowTitle(text_of(msg_app_name));
    resize(tray_settings::default_width, tray_settings::default_height);

    tray_view_ = new QTreeView(this);
    model_ = new tray_item_model(session_.tray(), this);
    set_up_tray_view(*tray_view_, *model_);
    model_->show_status(session_.status());
    setCentralWidget(tray_view_);

    own_prompts_ = std::make_unique<qt_prompts>(this, [this](const tray_node& node) {
        tray_view_->setCurrentIndex(model_->index_of(node));
    });
    session_.use_prompts(*own_prompts_);

    create_actions();
    bind_commands();
    create_menus();
    create_icon();
    create_keys();
    create_status_line();
    update_actions();
    follow_session();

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
    connect(&session_.status(), &tray_status::changed, this, &TNestwickAppForm::update_actions);
    status_refresh_.setInterval(3000);
    connect(&status_refresh_, &QTimer::timeout, &session_, &tray_session::refresh_status);
}

TNestwickAppForm::~TNestwickAppForm()
{
    // The item model watches the tray, which the session owns and may outlive it or not:
    // the model goes first.
    tray_view_->setModel(nullptr);
    delete model_;
    model_ = nullptr;
}

void TNestwickAppForm::use_prompts(prompts& ask)
{
    session_.use_prompts(ask);
}

void TNestwickAppForm::use_opener(qt_opener::url_opener open)
{
    session_.use_opener(std::move(open));
}

void TNestwickAppForm::follow_session()
{
    connect(&session_, &tray_session::started_up, this, &TNestwickAppForm::started_up);
    connect(&session_, &tray_session::activation_requested, this, &TNestwickAppForm::ShowMainWindow);
    connect(&session_, &tray_session::progress_changed, this, &TNestwickAppForm::show_progress);
    connect(&session_, &tray_session::said, this, &TNestwickAppForm::show_word);
    connect(&session_, &tray_session::tray_changed, this, &TNestwickAppForm::update_actions);
    connect(&session_, &tray_session::told_in_background, this,
            [this](const QString& text) { icon_->notify(text); });
    connect(&session_, &tray_session::closing_done, this, &TNestwickAppForm::closing_done);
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
    actRemakeCopy = make("コピーを作り直す(&N)");
    actShowDiff = make("差分を表示(&V)");

    connect(actUpdateFile, &QAction::triggered, &session_, &tray_session::actUpdateFileExecute);
    connect(actClose, &QAction::triggered, &session_, &tray_session::FormClose);
    connect(actSetting, &QAction::triggered, this, &TNestwickAppForm::ShowMainWindow);
}

void TNestwickAppForm::bind_commands()
{
    // Each runs through the session once nothing holds the tray; the selection is taken now.
    auto tray_command = [this](QAction* action, void (tray_commands::*command)(tray_node*)) {
        connect(action, &QAction::triggered, this, [this, command] {
            tray_node* selected = selected_node();
            session_.run_command([this, command, selected] { (session_.commands().*command)(selected); });
        });
    };
    auto copy_command = [this](QAction* action, auto command) {
        connect(action, &QAction::triggered, this, [this, command] {
            tray_node* selected = selected_node();
            session_.run_command([this, command, selected] { (session_.copies().*command)(selected); });
        });
    };
    connect(actAbout, &QAction::triggered, this, &TNestwickAppForm::actAboutExecute);
    tray_command(actAddFile, &tray_commands::actAddFileExecute);
    tray_command(actDeleteFile, &tray_commands::actDeleteFileExecute);
    tray_command(actRenameFolder, &tray_commands::actRenameFolderExecute);
    tray_command(actDeleteFolder, &tray_commands::actDeleteFolderExecute);
    connect(actAddFolder, &QAction::triggered, this,
            [this] { session_.run_command([this] { session_.commands().actAddFolderExecute(); }); });
    connect(actSetBaseFolder, &QAction::triggered, this,
            [this] { session_.run_command([this] { session_.commands().actSetBaseFolderExecute(); }); });
    connect(actOptionSetting, &QAction::triggered, this,
            [this] { session_.run_command([this] { session_.commands().actOptionSettingExecute(); }); });
    copy_command(actOpenCopy, &copy_commands::actOpenCopyExecute);
    copy_command(actOpenCopyFolder, &copy_commands::actOpenCopyFolderExecute);
    copy_command(actOpenSourceFolder, &copy_commands::actOpenSourceFolderExecute);
    copy_command(actKeepCopy, &copy_commands::actKeepCopyExecute);
    copy_command(actKeepSource, &copy_commands::actKeepSourceExecute);
    copy_command(actRemakeCopy, &copy_commands::actRemakeCopyExecute);
    connect(actShowDiff, &QAction::triggered, this, [this] {
        const tray_node* selected = selected_node();
        session_.run_command([this, selected] { session_.copies().actShowDiffExecute(selected, session_.prompter()); });
    });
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
    tree_menu_->addAction(actRemakeCopy);
    tree_menu_->addAction(actShowDiff);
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
    icon_->show_status(session_.status());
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

void TNestwickAppForm::create_status_line()
{
    status_text_ = new QLabel(this);
    progress_ = new QProgressBar(this);
    progress_->setMaximumWidth(160);
    progress_->setTextVisible(false);
    progress_->hide();
    statusBar()->addWidget(status_text_, 1);
    statusBar()->addPermanentWidget(progress_);
    word_time_.setSingleShot(true);
    word_time_.setInterval(word_ms);
    connect(&word_time_, &QTimer::timeout, this, [this] {
        word_.clear();
        show_progress();
    });
}

QString TNestwickAppForm::status_line() const
{
    return status_text_->text();
}

void TNestwickAppForm::show_progress()
{
    const QString text = session_.progress_text();
    icon_->show_progress(text);
    // A word said before this work began is over; one said during it stands beside it.
    const bool busy = session_.busy();
    if (busy && !was_busy_) {
        word_.clear();
        word_time_.stop();
    }
    was_busy_ = busy;
    if (text.isEmpty())
        status_text_->setText(word_);
    else
        status_text_->setText(word_.isEmpty() ? text : text + QStringLiteral("\u3000") + word_);
    // A bar only for work that goes on: a short pass would only flicker.
    const bool bar = session_.long_running();
    if (bar) {
        progress_->setMaximum(static_cast<int>(std::min<std::size_t>(session_.progress_total(), 1'000'000'000)));
        progress_->setValue(static_cast<int>(std::min<std::size_t>(session_.progress_done(), 1'000'000'000)));
    }
    progress_->setVisible(bar);
}

void TNestwickAppForm::show_word(const QString& word)
{
    word_ = word;
    word_time_.start();
    show_progress();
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
    const tray_model& tray = session_.tray();
    actUpdateFile->setEnabled(!tray.TrayFolder().empty());
    actAddFile->setEnabled(tray_commands::actAddFileUpdate(selected));
    actDeleteFile->setEnabled(tray_commands::actDeleteFileUpdate(selected));
    actRenameFolder->setEnabled(tray_commands::actRenameFolderUpdate(selected));
    actDeleteFolder->setEnabled(tray_commands::actDeleteFolderUpdate(selected));
    const bool has_copies = selected && selected->parent() && !tray.TrayFolder().empty();
    actOpenCopy->setVisible(has_copies && selected->is_file());
    actOpenCopyFolder->setVisible(has_copies);
    // The selected file is judged now, not as the last look found it; while a pass writes
    // the record, the last look is all there is.
    bool conflict = false;
    bool stale = false;
    bool edited = false;
    if (has_copies && selected->is_file()) {
        if (session_.busy()) {
            const shown_state shown = session_.status().state_of(*selected);
            conflict = shown == shown_state::both_changed;
            stale = shown == shown_state::source_changed;
            edited = shown == shown_state::copy_edited || shown == shown_state::failed;
        } else {
            const copy_state now = session_.engine().judge(*selected).state;
            conflict = now == copy_state::both_changed;
            stale = now == copy_state::source_changed;
            edited = now == copy_state::copy_edited;
        }
    }
    actShowDiff->setVisible(conflict || edited);
    for (QAction* action : {conflict_separator_, actKeepCopy, actKeepSource, actOpenSourceFolder})
        action->setVisible(conflict);
    actRemakeCopy->setVisible(stale);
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
    // The record is not read while a pass writes it.
    if (file && file->is_file() && !session_.tray().TrayFolder().empty() && !session_.busy())
        backups = session_.engine().backups_of(*file);
    for (const transfer_engine::backup_info& backup : backups) {
        const QDateTime time = QDateTime::fromSecsSinceEpoch(backup.mtime.sec);
        // A menu text takes '&' for its shortcut mark.
        const QString name = QString::fromStdString(file_name_part(backup.path)).replace('&', "&&");
        QAction* item = backup_menu_->addAction(time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) +
                                               QStringLiteral("  ") + name);
        item->setData(QString::fromStdString(backup.path));
        connect(item, &QAction::triggered, this, [this, path = backup.path] {
            tray_node* selected = selected_node();
            session_.run_command([this, selected, path] { session_.copies().RestoreBackup(selected, path); });
        });
    }
    backups_item_->setVisible(!backups.empty());
}

void TNestwickAppForm::started_up(bool show)
{
    if (session_.has_settings())
        resize(session_.settings().width(), session_.settings().height());
    update_actions();
    // Also when it starts hidden: the first click on the icon shows it in the middle.
    place_on_screen();
    // Nowhere to sit: the window stays on screen until a tray host turns up.
    if (!icon_->show_when_host_is_there())
        show = true;
    if (show)
        ShowMainWindow();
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
    if (!session_.has_settings())
        return;
    session_.arm_timer();
    // Without an icon a hidden window could not be brought back; it stays minimized then.
    if (icon_->is_shown())
        hide();
}

void TNestwickAppForm::showEvent(QShowEvent* event)
{
    session_.pause_timer();
    status_refresh_.start();
    if (session_.has_settings())
        session_.refresh_status();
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
    // The application closes its windows as it quits, once the session has ended.
    if (session_.ended()) {
        event->accept();
        return;
    }
    event->ignore();
    // The close box, where the user asked it to: into the notification area instead, as long
    // as the icon is there to bring the window back. 終了 ends the program whatever it does.
    if (session_.has_settings() && session_.settings().close_to_tray() && icon_->is_shown()) {
        AppMinimize();
        return;
    }
    // The window stays while the session writes back and clears; the program ends with it.
    session_.FormClose();
}

void TNestwickAppForm::closing_done(bool may_ask)
{
    status_refresh_.stop();
    icon_->hide();
    if (!session_.has_settings() || !session_.started())
        return;
    try {
        session_.settings().WriteWindowSize(width(), height());
        session_.tell(session_.settings().TakeHandEditReport(), may_ask);
    } catch (const profile_write_error& error) {
        const std::string text = error.report();
        if (may_ask)
            message_box(text, MB_OK | MB_ICONEXCLAMATION);
        else
            std::fprintf(stderr, "Nestwick: %s\n", text.c_str());
    }
}

void TNestwickAppForm::files_dropped(const std::string& folder_name, const std::vector<std::string>& paths)
{
    session_.run_command([this, folder_name, paths] {
        // Looked up now: the tray may have changed while the drop waited.
        for (tray_node& folder : session_.tray().folders()) {
            if (folder.text() == folder_name) {
                session_.prompter().select_node(folder);
                session_.commands().AddFiles(folder, paths);
                return;
            }
        }
    });
}

} // namespace nestwick
