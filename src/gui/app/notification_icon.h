#pragma once

#include <QIcon>
#include <QObject>
#include <QTimer>

#include <functional>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace nestwick {

class status_notifier_host_watch;
class status_notifier_item;
class tray_status;

// The program's icon in the notification area: its menu, its tooltip and attention picture
// from the tray's status, its notifications, and the wait for a notification area that is
// not there yet. Where a host takes items over D-Bus (StatusNotifierItem) the icon is such an
// item, which holds the attention state for as long as it lasts; elsewhere it is an XEmbed
// icon. It moves between the two as hosts come and go, and is never in both at once.
class notification_icon : public QObject {
    Q_OBJECT

public:
    // host_available: whether an XEmbed notification area is there to hold the icon. The menu holds
    // update, then a separator, then settings and close, each with the action's own caption.
    notification_icon(QAction* update, QAction* settings, QAction* close,
                      std::function<bool()> host_available, QWidget* parent);
    ~notification_icon() override;

    // Shows the icon now when a notification area is there; else an XEmbed one is looked for
    // every two seconds, a D-Bus one as it registers, and the icon shown once one turns up.
    // False when it is not there now.
    bool show_when_host_is_there();
    void hide();
    bool is_shown() const;

    // The tooltip and the picture follow the status from now on.
    void show_status(const tray_status& status);
    bool asks_for_attention() const noexcept { return attention_; }
    // Long work as it goes on ("書き戻し中 123/1000") stands in the tooltip in place of the
    // status until it ends (an empty text).
    void show_progress(const QString& text);

    // A notification, when the icon is shown.
    void notify(const QString& text);

    // The XEmbed icon.
    QSystemTrayIcon& icon();
    QMenu& menu() { return *menu_; }
    // The D-Bus item, shown or not.
    status_notifier_item& item() { return *item_; }

signals:
    // The user clicked the icon.
    void activated();
    // The icon was shown and has now nowhere to sit: a hidden window could not be brought back.
    void lost();

private:
    void status_changed();
    void place();

    // Made on first use: Qt decides once, for good, whether its icons go over D-Bus, and it
    // must decide that while no D-Bus host is there (see place()).
    QSystemTrayIcon* icon_ = nullptr;
    status_notifier_item* item_ = nullptr;
    status_notifier_host_watch* sni_host_ = nullptr;
    bool wanted_ = false;
    QMenu* menu_ = nullptr;
    std::function<bool()> host_available_;
    QTimer host_poll_;
    QIcon normal_;
    QIcon attention_picture_;
    const tray_status* status_ = nullptr;
    QString progress_;
    bool attention_ = false;
};

} // namespace nestwick
