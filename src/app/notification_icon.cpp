/*
 * Keeps the notification icon in step with the tray's status and passes clicks on as activated().
 * Showing the icon may have to wait for a notification area, which a two-second poll looks for.
 * Each status change renews the tooltip, but the picture only when the need for attention changes.
 */
#include "app/notification_icon.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/tray_status.h"
#include "messages/message_catalogue.h"
#include "platform/desktop/file_icons.h"

namespace nestwick {

notification_icon::notification_icon(QAction* update, QAction* settings, QAction* close,
                                     std::function<bool()> host_available, QWidget* parent)
    : QObject(parent), host_available_(std::move(host_available))
{
    normal_ = QApplication::windowIcon();
    attention_picture_ = with_badge(normal_, QColor(0xc6, 0x28, 0x28), QLatin1Char('!'));

    // The menu belongs to the parent widget, the icon to this object.
    menu_ = new QMenu(parent);
    menu_->addAction(update);
    menu_->addSeparator();
    menu_->addAction(settings);
    menu_->addAction(close);

    icon_ = new QSystemTrayIcon(normal_, this);
    icon_->setToolTip(QString::fromStdString(message_text(msg_app_name)));
    icon_->setContextMenu(menu_);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A double click also arrives as a click first; showing twice shows once.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit activated();
    });

    host_poll_.setInterval(2000);
    connect(&host_poll_, &QTimer::timeout, this, [this] {
        if (!host_available_())
            return;
        host_poll_.stop();
        icon_->show();
    });
}

notification_icon::~notification_icon() = default;

bool notification_icon::show_when_host_is_there()
{
    if (host_available_()) {
        icon_->show();
        return true;
    }
    host_poll_.start();
    return false;
}

void notification_icon::hide()
{
    // A poll left running would show the icon again as soon as an area turned up.
    host_poll_.stop();
    icon_->hide();
}

bool notification_icon::is_shown() const
{
    return icon_->isVisible();
}

// Keeps a pointer, so the status must live as long as its changes are followed. The direct call
// brings the icon up to date without waiting for the first change.
void notification_icon::show_status(const tray_status& status)
{
    status_ = &status;
    connect(&status, &tray_status::changed, this, &notification_icon::status_changed);
    status_changed();
}

void notification_icon::status_changed()
{
    icon_->setToolTip(QString::fromStdString(status_->summary()));
    const bool attention = status_->needs_attention();
    // attention_ starts false, matching the normal picture the icon was made with.
    if (attention != attention_) {
        attention_ = attention;
        icon_->setIcon(attention ? attention_picture_ : normal_);
    }
}

void notification_icon::notify(const QString& text)
{
    if (icon_->isVisible())
        icon_->showMessage(QString::fromStdString(message_text(msg_app_name)), text,
                           QSystemTrayIcon::Warning);
}

} // namespace nestwick
