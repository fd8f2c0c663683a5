/*
 * Ties the tray, its tree view, the transfer engine and the notification icon together in the main
 * window. The constructor builds the widgets and actions; FormCreate then reads the settings and
 * the sync record, fills the tray folder and decides whether the window appears. Work reaches the
 * engine through a menu action, the timer, sleep or the end of the session, and failures go to a
 * box when the user can answer and to a background notice otherwise. The timer is stopped whenever
 * the window is shown, and closed_ keeps the final clearing from running twice.
 */
#include "app/nestwick_app_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QTreeView>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "app/tray_item_model.h"
#include "commands/tray_commands.h"
#include "dialogs/about_box.h"
#include "dialogs/qt_prompts.h"
#include "messages/message_catalogue.h"
#include "messages/os_error.h"
#include "messages/wait_cursor.h"
#include "tray/ini_file.h"
#include "tray/profile_write_error.h"
#include "tray/tray_settings.h"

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
    // enabledChanged reports later changes only, so the state at this moment has to be copied by
    // hand.
    item->setEnabled(action->isEnabled());
    QObject::connect(item, &QAction::triggered, action, &QAction::trigger);
    QObject::connect(action, &QAction::enabledChanged, item, &QAction::setEnabled);
}

} // namespace

TNestwickAppForm::TNestwickAppForm(QWidget* parent)
    : QMainWindow(parent), engine_(FTray, record_), timer_(timerUpdate)
{
    setWindowTitle(text_of(msg_app_name));
    resize(tray_settings::default_width, tray_settings::default_height);

    treeTray = new QTreeView(this);
    model_ = new tray_item_model(FTray, this);
    set_up_tray_view(*treeTray, *model_);
    setCentralWidget(treeTray);

    // The callback makes a node the tree's current entry, so a prompt can point at the node it
    // concerns. FormCreate later hands prompts_ to the commands.
    own_prompts_ = std::make_unique<qt_prompts>(this, [this](const tray_node& node) {
        treeTray->setCurrentIndex(model_->index_of(node));
    });
    prompts_ = own_prompts_.get();

    // The order matters: bind_commands and create_menus use the actions, create_icon needs
    // menuOnIcon from create_menus, and update_actions reads the model and sets the finished
    // actions.
    create_actions();
    bind_commands();
    create_menus();
    create_icon();
    update_actions();

    connect(treeTray, &QTreeView::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = treeTray->indexAt(at);
        // The commands act on the current entry, so a right click first makes the entry under the
        // pointer current. A click on empty space leaves the earlier selection in force.
        if (index.isValid())
            treeTray->setCurrentIndex(index);
        update_actions();
        menuOnForm->popup(treeTray->viewport()->mapToGlobal(at));
    });
    connect(treeTray->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TNestwickAppForm::update_actions);
    connect(&timerUpdate, &QTimer::timeout, this, &TNestwickAppForm::timerUpdateTimer);
    // Work done inside the slot: the session manager may end the session once it returns.
    connect(qApp, &QGuiApplication::commitDataRequest, this, &TNestwickAppForm::commit_data,
            Qt::DirectConnection);
}

TNestwickAppForm::~TNestwickAppForm()
{
    // The tray is a member and goes before the base class deletes child objects: the item
    // model, which watches the tray, must go first.
    treeTray->setModel(nullptr);
    // The model's destructor takes it off the tray's list of observers, which needs FTray to be
    // alive still.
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

    // These three do not go through run_command, because they use the engine or the window itself.
    // The update and the exit check command_running_ on their own.
    connect(actUpdateFile, &QAction::triggered, this, &TNestwickAppForm::actUpdateFileExecute);
    connect(actClose, &QAction::triggered, this, &TNestwickAppForm::actCloseExecute);
    connect(actSetting, &QAction::triggered, this, &TNestwickAppForm::actSettingExecute);
}

// Lets one command run at a time. Until FormCreate has made commands_, and while another command
// is open, the call does nothing. Afterwards the actions are brought up to date, since the command
// may have changed the tree.
template <typename Command>
void TNestwickAppForm::run_command(Command command)
{
    if (!commands_ || command_running_)
        return;
    // The icon's menu is not blocked by a command's modal dialogs on every desktop; while a
    // command waits for the user, the icon's update and exit wait too.
    command_running_ = true;
    command(*commands_);
    command_running_ = false;
    update_actions();
}

// The inner lambdas call selected_node() only once run_command has let the command through, so
// each command gets the entry that is current at that moment, not the one at connection time.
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

    QMenu* file_menu = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    add_item(*file_menu, QStringLiteral("追加(&A)..."), actAddFile);
    add_item(*file_menu, QStringLiteral("削除(&D)"), actDeleteFile);

    QMenu* help_menu = menuBar()->addMenu(QStringLiteral("ヘルプ(&H)"));
    add_item(*help_menu, QStringLiteral("バージョン情報(&A)..."), actAbout);

    menuOnForm = new QMenu(this);
    add_item(*menuOnForm, QStringLiteral("ファイルの追加(&A)..."), actAddFile);
    add_item(*menuOnForm, QStringLiteral("ファイルの削除(D)"), actDeleteFile);
    menuOnForm->addSeparator();
    add_item(*menuOnForm, QStringLiteral("フォルダの作成(&C)..."), actAddFolder);
    add_item(*menuOnForm, QStringLiteral("フォルダの名前変更(&R)..."), actRenameFolder);
    add_item(*menuOnForm, QStringLiteral("フォルダの削除(&E)..."), actDeleteFolder);
    menuOnForm->addSeparator();
    add_item(*menuOnForm, QStringLiteral("コピー先フォルダの設定(&S)..."), actSetBaseFolder);

    // The icon's menu shows the actions' own captions.
    menuOnIcon = new QMenu(this);
    menuOnIcon->addAction(actUpdateFile);
    menuOnIcon->addSeparator();
    menuOnIcon->addAction(actSetting);
    menuOnIcon->addAction(actClose);

    // Refreshing as a menu opens catches changes that moved no selection: the update action, for
    // instance, depends on whether the tray folder is set and not on the current entry.
    for (QMenu* menu : {tray_menu, file_menu, help_menu, menuOnForm, menuOnIcon})
        connect(menu, &QMenu::aboutToShow, this, &TNestwickAppForm::update_actions);
}

void TNestwickAppForm::create_icon()
{
    icon_ = new QSystemTrayIcon(QApplication::windowIcon(), this);
    icon_->setToolTip(text_of(msg_app_name));
    icon_->setContextMenu(menuOnIcon);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A double click also arrives as a click first; showing twice shows once.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            ShowMainWindow();
    });
}

// Null when the tree has no current entry, as node_of returns null for an invalid index.
tray_node* TNestwickAppForm::selected_node() const
{
    return model_->node_of(treeTray->currentIndex());
}

// Sets only the actions that depend on the tray folder or the selection; the others keep the state
// they have. The selection may be null and is handed to the tray_commands rules as it is.
void TNestwickAppForm::update_actions()
{
    const tray_node* selected = selected_node();
    actUpdateFile->setEnabled(!FTray.TrayFolder().empty());
    actAddFile->setEnabled(tray_commands::actAddFileUpdate(selected));
    actDeleteFile->setEnabled(tray_commands::actDeleteFileUpdate(selected));
    actRenameFolder->setEnabled(tray_commands::actRenameFolderUpdate(selected));
    actDeleteFolder->setEnabled(tray_commands::actDeleteFolderUpdate(selected));
}

// Returns true when start-up had nothing to report. The settings are loaded before the tray folder
// is looked at, and the record before the engine fills that folder. Problems on the way are
// gathered in one text and shown in a single box at the end, after the window and the icon have
// been dealt with.
bool TNestwickAppForm::FormCreate()
{
    WaitCursor busy;
    profile_file& ini = GetIniFile();
    settings_ = std::make_unique<tray_settings>(ini, FTray);
    commands_ = std::make_unique<tray_commands>(FTray, *settings_, engine_, *prompts_);
    settings_->ReadWindowAndTimer();
    resize(settings_->Width, settings_->Height);
    const bool loaded = settings_->LoadSettings();

    std::string told;
    // Puts a blank line between entries but none before the first: A and then B give A, an empty
    // line, B.
    auto tell_line = [&told](const std::string& line) {
        told += (told.empty() ? "" : "\n\n") + line;
    };
    record_ = sync_record(state_file_path(ini.path()));
    if (!record_.load()) {
        // Without the record nothing is taken for the program's own: every leftover folder
        // is in the way and no copy is deleted.
        tell_line(message_text_with(msg_record_unreadable, "「" + record_.path() + "」") + "\n" +
                  posix_error(errno).text());
    }

    // The window stays hidden only when the settings loaded, a tray folder is set, nothing went
    // wrong and there is a place for the icon. A first start without a tray folder therefore shows
    // the window.
    bool show = true;
    if (!FTray.TrayFolder().empty() && loaded) {
        const transfer_engine::fill_result filled = engine_.FillTrayFolder(FTray.TrayFolder());
        if (!filled.tray_usable) {
            tell_line(message_text_with(msg_tray_folder_unusable, "「" + FTray.TrayFolder() + "」") +
                      "\n" + posix_error(filled.error).text());
        } else {
            // Sub-folders left by a run that ended without its clear: their edits go back now.
            std::vector<transfer_engine::problem> problems = filled.problems;
            engine_.UpdateAll(true);
            // The fill and the pass can meet the same problem, so one with an equal kind and path
            // is listed once. If the fill reports A and B and the pass reports B and C, the user
            // reads A, B, C.
            for (const transfer_engine::problem& p : engine_.problems()) {
                if (std::none_of(problems.begin(), problems.end(), [&](const auto& q) {
                        return q.what == p.what && q.path == p.path;
                    }))
                    problems.push_back(p);
            }
            if (!problems.empty())
                tell_line(transfer_engine::problems_message(problems));
        }
        // If the window is shown further down, showEvent stops the timer again, so timed passes go
        // on only after a hidden start.
        ApplyTimerSettings(timer_, settings_->FUseTimer, settings_->FInterval);
        show = !told.empty();
    }

    started_ = true;
    update_actions();
    // Also when it starts hidden: the first click on the icon shows it in the middle.
    place_on_screen();
    if (tray_host_available()) {
        icon_->show();
    } else {
        // Nowhere to sit: the window stays on screen until a tray host turns up.
        show = true;
        watch_for_tray_host();
    }
    if (show)
        ShowMainWindow();
    if (!told.empty())
        message_box(message_text(msg_startup_problems) + "\n\n" + told, MB_OK | MB_ICONEXCLAMATION);
    return told.empty();
}

// Looks every two seconds for a place to put the icon and stops at the first success. The window
// is left as it is when the icon appears.
void TNestwickAppForm::watch_for_tray_host()
{
    tray_host_poll_.setInterval(2000);
    connect(&tray_host_poll_, &QTimer::timeout, this, [this] {
        if (!tray_host_available())
            return;
        tray_host_poll_.stop();
        icon_->show();
    });
    tray_host_poll_.start();
}

bool TNestwickAppForm::tray_host_available() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// Centres the window in the part of the primary screen that panels leave free. With 1920 by 1040
// free at the origin, the centre is (959, 519), and a 400 by 300 window moves to (759, 369).
// Without a screen the position is left alone.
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
    // Only the minimized bit is cleared, so a window that was maximized before comes back
    // maximized.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

// Starts the timed passes as the window gets out of the way; showEvent ends them when it returns.
// Before FormCreate there are no settings to apply, so nothing happens.
void TNestwickAppForm::AppMinimize()
{
    if (!settings_)
        return;
    ApplyTimerSettings(timer_, settings_->FUseTimer, settings_->FInterval);
    // Without an icon a hidden window could not be brought back; it stays minimized then.
    if (icon_->isVisible())
        hide();
}

void TNestwickAppForm::showEvent(QShowEvent* event)
{
    timerUpdate.stop();
    QMainWindow::showEvent(event);
}

void TNestwickAppForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The hiding waits for the next turn of the event loop, so that it does not happen inside the
    // state change itself. By then the user may have restored the window, hence the second check.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && isVisible())
        QTimer::singleShot(0, this, [this] {
            if (isMinimized())
                AppMinimize();
        });
}

void TNestwickAppForm::closeEvent(QCloseEvent* event)
{
    // EndSession(true) may have cleared the folder already; closed_ then keeps this from doing it
    // again.
    if (!closed_)
        FormClose(true);
    event->accept();
    emit finished();
}

// The timer stops first so that no pass starts on a folder being cleared. The report comes before
// the icon is hidden, because a background notice is shown through the icon only while it is
// visible. The size is written only after a completed FormCreate, which is what creates settings_.
void TNestwickAppForm::FormClose(bool may_ask)
{
    closed_ = true;
    WaitCursor busy;
    timerUpdate.stop();
    const transfer_engine::clear_result cleared = engine_.ClearTrayFolder();
    report_kept(cleared, may_ask);
    icon_->hide();
    if (started_)
        write_window_size(may_ask);
}

void TNestwickAppForm::tell(const std::string& text, bool may_ask)
{
    if (may_ask)
        message_box(text, MB_OK | MB_ICONEXCLAMATION);
    else
        notify_in_background(text); // nothing may wait for the user while the session ends
}

void TNestwickAppForm::report_kept(const transfer_engine::clear_result& cleared, bool may_ask)
{
    std::string text;
    if (!cleared.kept.empty())
        text = transfer_engine::kept_message(cleared.kept);
    if (!cleared.problems.empty())
        text += (text.empty() ? "" : "\n\n") + transfer_engine::problems_message(cleared.problems);
    if (!text.empty())
        tell(text, may_ask);
}

// In the background the same failure text is told once until a pass succeeds. Four timed passes
// giving failure, the same failure, success and the failure again lead to notices after the first
// and the fourth. A pass the user asked for shows its box each time and leaves the remembered text
// alone.
void TNestwickAppForm::report_pass(bool may_ask)
{
    if (engine_.problems().empty()) {
        notified_failure_.clear();
        return;
    }
    const std::string text = message_text(msg_pass_problems) + "\n\n" + engine_.failure_message();
    if (may_ask) {
        message_box(text, MB_OK | MB_ICONEXCLAMATION);
    } else if (text != notified_failure_) {
        notify_in_background(text);
        notified_failure_ = text;
    }
}

// The text goes to the error stream and the signal even when no icon is visible, so a notice is
// not lost for want of a notification area.
void TNestwickAppForm::notify_in_background(const std::string& text)
{
    const QString shown = QString::fromStdString(text);
    if (icon_->isVisible())
        icon_->showMessage(text_of(msg_app_name), shown, QSystemTrayIcon::Warning);
    std::fprintf(stderr, "Nestwick: %s\n", text.c_str());
    emit told_in_background(shown);
}

// Both callers have hidden the icon by now, so without a box the error stream is the place left
// for the report. Catching here lets the closing go on when the size cannot be written.
void TNestwickAppForm::write_window_size(bool may_ask)
{
    try {
        settings_->WriteWindowSize(width(), height());
    } catch (const profile_write_error& error) {
        const std::string text = error.report();
        if (may_ask)
            message_box(text, MB_OK | MB_ICONEXCLAMATION);
        else
            std::fprintf(stderr, "Nestwick: %s\n", text.c_str());
    }
}

// With quit false only the engine's part is done and closed_ stays false, so a later close still
// runs FormClose in full. With quit true the form counts as closed, and finished() is emitted even
// if it had been closed before.
void TNestwickAppForm::EndSession(bool quit)
{
    if (!closed_) {
        timerUpdate.stop();
        report_kept(engine_.EndSession(), false);
        if (quit) {
            closed_ = true;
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
    if (closed_)
        return;
    engine_.UpdateAll(false);
    report_pass(false);
}

void TNestwickAppForm::actUpdateFileExecute()
{
    if (command_running_)
        return;
    // The user is waiting for the result here, so problems are shown in a box.
    engine_.UpdateAll(false);
    report_pass(true);
}

void TNestwickAppForm::actCloseExecute()
{
    // While a command is open the request is dropped, not kept for later.
    if (!command_running_)
        close();
}

void TNestwickAppForm::actSettingExecute()
{
    ShowMainWindow();
}

void TNestwickAppForm::timerUpdateTimer()
{
    engine_.UpdateAll(true);
    // Nobody need be at the screen when the timer fires, so a failure becomes a notice and an
    // unchanged one is not repeated.
    report_pass(false);
}

} // namespace nestwick
