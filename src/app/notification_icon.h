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

class tray_status;

// The program's icon in the notification area: its menu, its tooltip and attention picture
// from the tray's status, its notifications, and the wait for a notification area that is
// not there yet.
class notification_icon : public QObject {
    Q_OBJECT

public:
    // host_available: whether a notification area is there to hold the icon. The menu holds
    // update, then a separator, then settings and close, each with the action's own caption.
    notification_icon(QAction* update, QAction* settings, QAction* close,
                      std::function<bool()> host_available, QWidget* parent);
    ~notification_icon() override;

    // Shows the icon now when a notification area is there; else it is looked for every two
    // seconds and the icon shown once one turns up. False when it is not there now.
    bool show_when_host_is_there();
    void hide();
    bool is_shown() const;

    // The tooltip and the picture follow the status from now on.
    void show_status(const tray_status& status);
    bool asks_for_attention() const noexcept { return attention_; }

    // A notification, when the icon is shown.
    void notify(const QString& text);

    QSystemTrayIcon& icon() { return *icon_; }
    QMenu& menu() { return *menu_; }

signals:
    // The user clicked the icon.
    void activated();

private:
    void status_changed();

    QSystemTrayIcon* icon_ = nullptr;
    QMenu* menu_ = nullptr;
    std::function<bool()> host_available_;
    QTimer host_poll_;
    QIcon normal_;
    QIcon attention_picture_;
    const tray_status* status_ = nullptr;
    bool attention_ = false;
};

} // namespace nestwick
