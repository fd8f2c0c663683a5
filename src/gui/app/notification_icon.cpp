#include "app/notification_icon.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/tray_status.h"
#include "messages/message_catalogue.h"
#include "desktop/file_icons.h"
#include "desktop/status_notifier_item.h"

namespace nestwick {
namespace {

QString app_name()
{
    return QString::fromStdString(message_text(msg_app_name));
}

// The status without the program's name in front, for a tooltip that has a title of its own.
QString without_app_name(const QString& summary)
{
    const QString name = app_name();
    if (!summary.startsWith(name))
        return summary;
    QString rest = summary.mid(name.size()).trimmed();
    if (rest.startsWith(QChar(0x2014)))
        rest = rest.mid(1).trimmed();
    return rest;
}

} // namespace

notification_icon::notification_icon(QAction* update, QAction* settings, QAction* close,
                                     std::function<bool()> host_available, QWidget* parent)
    : QObject(parent), host_available_(std::move(host_available))
{
    normal_ = QApplication::windowIcon();
    attention_picture_ = with_badge(normal_, QColor(0xc6, 0x28, 0x28), QLatin1Char('!'));

    menu_ = new QMenu(parent);
    menu_->addAction(update);
    menu_->addSeparator();
    menu_->addAction(settings);
    menu_->addAction(close);

    item_ = new status_notifier_item(QStringLiteral("nestwick"), menu_, this);
    item_->set_title(app_name());
    item_->set_tool_tip(app_name(), QString());
    item_->set_icon(normal_);
    item_->set_attention_icon(attention_picture_);
    connect(item_, &status_notifier_item::activated, this, &notification_icon::activated);
    connect(item_, &status_notifier_item::context_menu_requested, menu_,
            [this](QPoint where) { menu_->popup(where); });

    sni_host_ = new status_notifier_host_watch(QDBusConnection::sessionBus(), this);
    connect(sni_host_, &status_notifier_host_watch::changed, this, &notification_icon::place);

    host_poll_.setInterval(2000);
    // On each beat the watcher is asked again too: a host that came up without a signal (the
    // systray of xfce4-panel, whose watcher is there before its host) takes the icon then.
    connect(&host_poll_, &QTimer::timeout, this, [this] {
        sni_host_->look_again();
        place();
    });
}

notification_icon::~notification_icon() = default;

QSystemTrayIcon& notification_icon::icon()
{
    if (!icon_) {
        icon_ = new QSystemTrayIcon(attention_ ? attention_picture_ : normal_, this);
        icon_->setToolTip(!status_ ? app_name()
                          : progress_.isEmpty() ? QString::fromStdString(status_->summary())
                                                : app_name() + QStringLiteral(" \u2014 ") + progress_);
        icon_->setContextMenu(menu_);
        connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // A double click also arrives as a click first; showing twice shows once.
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                emit activated();
        });
    }
    return *icon_;
}

// A D-Bus host comes first. Only without one is the XEmbed area asked for, and only then is the
// XEmbed icon made: asking Qt about its notification area, or making its icon, while a D-Bus
// host is there would tie Qt's icons to D-Bus for the rest of the run, and the program could not
// fall back to an XEmbed area once that host has gone.
// An XEmbed area that goes away sends the icon nothing, so while the icon sits in one, the
// area is looked for on the same two-second beat as while waiting for one; the window comes
// back (lost) when the icon it was reached by has nowhere to sit any more.
void notification_icon::place()
{
    if (!wanted_)
        return;
    const bool was_shown = is_shown();
    if (sni_host_->host_there()) {
        if (icon_)
            icon_->hide();
        if (item_->is_shown() || item_->show(sni_host_->bus())) {
            host_poll_.stop();
            return;
        }
        qWarning("Nestwick: the icon could not be put in the notification area: %s",
                 qPrintable(item_->error()));
    } else {
        item_->hide();
    }
    if (host_available_()) {
        if (!icon().isVisible())
            icon().show();
    } else if (icon_) {
        icon_->hide();
    }
    host_poll_.start();
    if (was_shown && !is_shown())
        emit lost();
}

bool notification_icon::show_when_host_is_there()
{
    wanted_ = true;
    place();
    return is_shown();
}

void notification_icon::hide()
{
    wanted_ = false;
    host_poll_.stop();
    item_->hide();
    if (icon_)
        icon_->hide();
}

bool notification_icon::is_shown() const
{
    return item_->is_shown() || (icon_ && icon_->isVisible());
}

void notification_icon::show_status(const tray_status& status)
{
    status_ = &status;
    connect(&status, &tray_status::changed, this, &notification_icon::status_changed);
    status_changed();
}

void notification_icon::show_progress(const QString& text)
{
    if (text == progress_)
        return;
    progress_ = text;
    if (status_)
        status_changed();
}

void notification_icon::status_changed()
{
    const QString summary = progress_.isEmpty() ? QString::fromStdString(status_->summary())
                                                : app_name() + QStringLiteral(" \u2014 ") + progress_;
    // The counts also in the title: some hosts (LXQt's) show only the title.
    item_->set_tool_tip(summary, without_app_name(summary));
    if (icon_)
        icon_->setToolTip(summary);
    const bool attention = status_->needs_attention();
    if (attention != attention_) {
        attention_ = attention;
        item_->set_needs_attention(attention);
        if (icon_)
            icon_->setIcon(attention ? attention_picture_ : normal_);
    }
}

void notification_icon::notify(const QString& text)
{
    if (item_->is_shown())
        send_desktop_notification(sni_host_->bus(), app_name(), QStringLiteral("nestwick"), app_name(), text);
    else if (icon_ && icon_->isVisible())
        icon_->showMessage(app_name(), text, QSystemTrayIcon::Warning);
}

} // namespace nestwick
