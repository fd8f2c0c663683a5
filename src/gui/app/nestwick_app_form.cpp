#include "app/nestwick_app_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTreeView>
#include <QVBoxLayout>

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

// The same with the action's own caption.
void add_item(QMenu& menu, QAction* action)
{
    add_item(menu, action->text(), action);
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
    // Above the tree, while there is no copy-destination folder: what to do first.
    first_step_ = new QLabel(text_of(msg_first_step));
    first_step_->setWordWrap(true);
    first_step_->setMargin(6);
    first_step_->setAccessibleName(first_step_->text());
    auto* centre = new QWidget(this);
    auto* rows = new QVBoxLayout(centre);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(first_step_);
    rows->addWidget(tray_view_, 1);
    setCentralWidget(centre);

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
        open_tree_menu(at);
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
    actUsage = make("使い方(&U)...");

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
    connect(actUsage, &QAction::triggered, this, &TNestwickAppForm::actUsageExecute);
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
        session_.run_command([this, selected] {
            session_.copies().actShowDiffExecute(selected, session_.prompter(), session_.settings().diff_program());
        });
    });
}

void TNestwickAppForm::actAboutExecute()
{
    TAboutBox box(this);
    box.exec();
}

void TNestwickAppForm::actUsageExecute()
{
    QMessageBox page(QMessageBox::NoIcon, QStringLiteral("使い方"), text_of(msg_usage_page), QMessageBox::Ok, this);
    page.setTextFormat(Qt::PlainText);
    page.exec();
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
    // The selected file's own commands, also for a keyboard without a menu key: enabled by
    // the selection.
    file_menu->addSeparator();
    add_item(*file_menu, actOpenCopy);
    add_item(*file_menu, actOpenCopyFolder);
    add_item(*file_menu, actOpenSourceFolder);
    file_backup_menu_ = file_menu->addMenu(QStringLiteral("バックアップから戻す(&B)"));
    file_menu->addSeparator();
    add_item(*file_menu, actKeepCopy);
    add_item(*file_menu, actKeepSource);
    add_item(*file_menu, actShowDiff);
    add_item(*file_menu, actRemakeCopy);

    QMenu* help_menu = menuBar()->addMenu(QStringLiteral("ヘルプ(&H)"));
    add_item(*help_menu, actUsage);
    add_item(*help_menu, QStringLiteral("バージョン情報(&A)..."), actAbout);

    tree_menu_ = new QMenu(this);
    // What the selected file's state asks for comes first, shown only where it applies: a
    // conflict's choices, the two versions side by side, a copy made again from its source.
    tree_menu_->addAction(actKeepCopy);
    tree_menu_->addAction(actKeepSource);
    tree_menu_->addAction(actOpenSourceFolder);
    tree_menu_->addAction(actShowDiff);
    tree_menu_->addAction(actRemakeCopy);
    conflict_separator_ = tree_menu_->addSeparator();
    add_item(*tree_menu_, QStringLiteral("ファイルの追加(&A)..."), actAddFile);
    // Shown as "ファイルの削除(D)"; D picks it.
    add_item(*tree_menu_, QStringLiteral("ファイルの削除(&D)"), actDeleteFile);
    tree_menu_->addSeparator();
    add_item(*tree_menu_, QStringLiteral("フォルダの作成(&C)..."), actAddFolder);
    add_item(*tree_menu_, QStringLiteral("フォルダの名前変更(&R)..."), actRenameFolder);
    add_item(*tree_menu_, QStringLiteral("フォルダの削除(&E)..."), actDeleteFolder);
    tree_menu_->addSeparator();
    add_item(*tree_menu_, QStringLiteral("コピー先フォルダの設定(&S)..."), actSetBaseFolder);
    // The selected file's copy, and its backups, each to be put back into its copy.
    copies_separator_ = tree_menu_->addSeparator();
    tree_menu_->addAction(actOpenCopy);
    tree_menu_->addAction(actOpenCopyFolder);
    backup_menu_ = new QMenu(QStringLiteral("バックアップから戻す(&B)"), tree_menu_);
    backups_item_ = tree_menu_->addMenu(backup_menu_);

    for (QMenu* menu : {tray_menu, file_menu, help_menu, tree_menu_})
        connect(menu, &QMenu::aboutToShow, this, &TNestwickAppForm::update_actions);
    // The backups are looked at when the menu opens, not while it is open.
    connect(tree_menu_, &QMenu::aboutToShow, this, &TNestwickAppForm::fill_backup_menu);
    connect(file_menu, &QMenu::aboutToShow, this, &TNestwickAppForm::fill_backup_menu);
}

void TNestwickAppForm::open_tree_menu(const QPoint& at)
{
    update_actions();
    tree_menu_->popup(tray_view_->viewport()->mapToGlobal(at));
}

void TNestwickAppForm::open_tree_menu_at_selection()
{
    QModelIndex current = tray_view_->currentIndex();
    if (!current.isValid()) {
        current = model_->index(0, 0);
        tray_view_->setCurrentIndex(current);
    }
    tray_view_->scrollTo(current);
    // Below the selected row's name, where a right click on it would have opened it.
    const QRect row = tray_view_->visualRect(current);
    open_tree_menu(row.isValid() ? QPoint(row.left() + row.height(), row.bottom()) : QPoint());
    // The keyboard goes on in the menu, at its first entry.
    for (QAction* entry : tree_menu_->actions()) {
        if (entry->isVisible() && entry->isEnabled() && !entry->isSeparator()) {
            tree_menu_->setActiveAction(entry);
            break;
        }
    }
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
    // Shift+F10 and the menu key open the tree's menu at the selected row.
    for (const QKeySequence& key : {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
        auto* menu_key = new QShortcut(key, tray_view_, nullptr, nullptr, Qt::WidgetShortcut);
        connect(menu_key, &QShortcut::activated, this, &TNestwickAppForm::open_tree_menu_at_selection);
    }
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
    // Hidden in the tree's menu where they do not apply, greyed in the ファイル menu.
    auto offer = [](QAction* action, bool applies) {
        action->setEnabled(applies);
        action->setVisible(applies);
    };
    offer(actOpenCopy, has_copies && selected->is_file());
    offer(actOpenCopyFolder, has_copies);
    copies_separator_->setVisible(has_copies);
    first_step_->setVisible(tray.TrayFolder().empty());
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
    for (QAction* action : {actKeepCopy, actKeepSource, actOpenSourceFolder})
        offer(action, conflict);
    offer(actShowDiff, conflict || edited);
    offer(actRemakeCopy, stale);
    conflict_separator_->setVisible(conflict || edited || stale);
}

void TNestwickAppForm::fill_backup_menu()
{
    // The entries of an earlier look may be the one being triggered: they go once it is done.
    for (QMenu* menu : {backup_menu_, file_backup_menu_}) {
        for (QAction* old : menu->actions()) {
            menu->removeAction(old);
            old->deleteLater();
        }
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
        for (QMenu* menu : {backup_menu_, file_backup_menu_}) {
            QAction* item =
                menu->addAction(time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) + QStringLiteral("  ") + name);
            item->setData(QString::fromStdString(backup.path));
            connect(item, &QAction::triggered, this, [this, path = backup.path] {
                tray_node* selected = selected_node();
                session_.run_command([this, selected, path] { session_.copies().RestoreBackup(selected, path); });
            });
        }
    }
    backups_item_->setVisible(!backups.empty());
    file_backup_menu_->menuAction()->setEnabled(!backups.empty());
}

void TNestwickAppForm::started_up(bool show)
{
    if (session_.has_settings())
        resize(session_.settings().width(), session_.settings().height());
    // The designed size, which the user has not changed: room for the names at this font.
    if (width() == tray_settings::default_width && height() == tray_settings::default_height)
        fit_to_names();
    update_actions();
    // Also when it starts hidden: the first click on the icon shows it in the middle.
    place_on_screen();
    // Nowhere to sit: the window stays on screen until a tray host turns up.
    if (!icon_->show_when_host_is_there() || show_when_started_)
        show = true;
    if (show)
        ShowMainWindow();
}

void TNestwickAppForm::fit_to_names()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QFontMetrics metrics = tray_view_->fontMetrics();
    // A file's row: two levels of indentation, its icon, its name and folder, the state's word.
    int longest = 0;
    for (const tray_node& folder : session_.tray().folders())
        for (const tray_node& file : folder.children())
            longest = std::max(longest, metrics.horizontalAdvance(model_->data(model_->index_of(file)).toString()));
    const int state_column = metrics.horizontalAdvance(QStringLiteral("元ファイル更新")) + metrics.height() * 2;
    const int extras = tray_view_->indentation() * 2 + tray_view_->style()->pixelMetric(QStyle::PM_SmallIconSize) + metrics.height() * 3;
    const int wanted = std::min(longest + extras + state_column, available.width() * 4 / 5);
    const int tall = std::min(std::max(height(), metrics.lineSpacing() * 13), available.height() * 4 / 5);
    resize(std::max(width(), wanted), tall);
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
    if (session_.has_settings())
        session_.refresh_status();
    QMainWindow::showEvent(event);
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
                session_.commands().ask_for_tray_folder_first();
                session_.commands().AddFiles(folder, paths);
                return;
            }
        }
    });
}

} // namespace nestwick
