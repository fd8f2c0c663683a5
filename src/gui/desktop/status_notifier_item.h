#pragma once

#include <QByteArray>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

class QDBusServiceWatcher;
class QMenu;

namespace nestwick {

class dbus_menu_exporter;

// One picture of an icon as StatusNotifierItem sends it: (iiay), ARGB32 in network byte order.
struct sni_pixmap {
    int width = 0;
    int height = 0;
    QByteArray data;
};
using sni_pixmaps = QList<sni_pixmap>;
// (sa(iiay)ss): icon name, icon pictures, title, text.
struct sni_tool_tip {
    QString icon_name;
    sni_pixmaps pixmaps;
    QString title;
    QString text;
};

QDBusArgument& operator<<(QDBusArgument& arg, const sni_pixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& arg, sni_pixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& arg, const sni_tool_tip& tip);
const QDBusArgument& operator>>(const QDBusArgument& arg, sni_tool_tip& tip);

// The pictures of ICON at the sizes notification areas draw.
sni_pixmaps sni_pixmaps_of(const QIcon& icon);

class status_notifier_item;

// org.kde.StatusNotifierItem over the item.
class status_notifier_item_adaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ Category)
    Q_PROPERTY(QString Id READ Id)
    Q_PROPERTY(QString Title READ Title)
    Q_PROPERTY(QString Status READ Status)
    Q_PROPERTY(int WindowId READ WindowId)
    Q_PROPERTY(QString IconThemePath READ IconThemePath)
    Q_PROPERTY(QString IconName READ IconName)
    Q_PROPERTY(nestwick::sni_pixmaps IconPixmap READ IconPixmap)
    Q_PROPERTY(QString OverlayIconName READ OverlayIconName)
    Q_PROPERTY(nestwick::sni_pixmaps OverlayIconPixmap READ OverlayIconPixmap)
    Q_PROPERTY(QString AttentionIconName READ AttentionIconName)
    Q_PROPERTY(nestwick::sni_pixmaps AttentionIconPixmap READ AttentionIconPixmap)
    Q_PROPERTY(QString AttentionMovieName READ AttentionMovieName)
    Q_PROPERTY(nestwick::sni_tool_tip ToolTip READ ToolTip)
    Q_PROPERTY(bool ItemIsMenu READ ItemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ Menu)

public:
    explicit status_notifier_item_adaptor(status_notifier_item* item);

    QString Category() const { return QStringLiteral("ApplicationStatus"); }
    QString Id() const;
    QString Title() const;
    QString Status() const;
    int WindowId() const { return 0; }
    QString IconThemePath() const { return {}; }
    QString IconName() const { return {}; }
    sni_pixmaps IconPixmap() const;
    QString OverlayIconName() const { return {}; }
    sni_pixmaps OverlayIconPixmap() const { return {}; }
    QString AttentionIconName() const { return {}; }
    sni_pixmaps AttentionIconPixmap() const;
    QString AttentionMovieName() const { return {}; }
    sni_tool_tip ToolTip() const;
    bool ItemIsMenu() const { return false; }
    QDBusObjectPath Menu() const;

public slots:
    void ContextMenu(int x, int y);
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void Scroll(int delta, const QString& orientation);

signals:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    status_notifier_item* item_;
};

// The program's icon for a notification area that takes icons over D-Bus: an item registered
// with org.kde.StatusNotifierWatcher, its menu exported beside it. It registers again when
// the watcher restarts. The item asks for attention by its status, for as long as the
// program says so.
class status_notifier_item : public QObject {
    Q_OBJECT

public:
    // ID names the program to the host; the menu's actions become the item's menu.
    status_notifier_item(const QString& id, QMenu* menu, QObject* parent = nullptr);
    ~status_notifier_item() override;

    // Whether a watcher is on BUS and a host that shows the items has registered with it.
    static bool host_on(const QDBusConnection& bus);

    // Puts the item and its menu on BUS and registers it with the watcher. False, with the
    // reason in error(), when any step fails; nothing is left on the bus then.
    bool show(const QDBusConnection& bus);
    void hide();
    bool is_shown() const noexcept { return shown_; }
    const QString& error() const noexcept { return error_; }
    // The item's bus name while shown.
    const QString& service() const noexcept { return service_; }

    void set_title(const QString& title);
    void set_icon(const QIcon& icon);
    void set_attention_icon(const QIcon& icon);
    void set_tool_tip(const QString& title, const QString& text);
    void set_needs_attention(bool attention);

    const QString& id() const noexcept { return id_; }
    const QString& title() const noexcept { return title_; }
    bool needs_attention() const noexcept { return attention_; }
    const sni_pixmaps& icon_pixmaps() const noexcept { return icon_; }
    // The attention picture only while the item asks for attention, none otherwise: some hosts
    // (xfce4-panel's) show an attention picture whenever there is one, whatever the status.
    const sni_pixmaps& attention_pixmaps() const noexcept { return attention_ ? attention_icon_ : no_pixmaps_; }
    const sni_tool_tip& tool_tip() const noexcept { return tool_tip_; }

signals:
    // The host's primary action on the item, at a place on the screen.
    void activated(QPoint where);
    // The host asks the item to show its menu itself.
    void context_menu_requested(QPoint where);

private:
    bool register_with_watcher(QString* why);
    void take_down();
    void watcher_came_back();

    QString id_;
    QString title_;
    sni_pixmaps icon_;
    sni_pixmaps attention_icon_;
    sni_pixmaps no_pixmaps_;
    sni_tool_tip tool_tip_;
    bool attention_ = false;

    QDBusConnection bus_;
    QString service_;
    QString error_;
    bool shown_ = false;
    bool object_registered_ = false;
    bool name_registered_ = false;
    status_notifier_item_adaptor* adaptor_;
    dbus_menu_exporter* menu_;
    QDBusServiceWatcher* watcher_ = nullptr;
};

// Follows whether a host that shows items is on the bus: the watcher coming and going, and
// hosts registering with it.
class status_notifier_host_watch : public QObject {
    Q_OBJECT

public:
    explicit status_notifier_host_watch(const QDBusConnection& bus, QObject* parent = nullptr);

    bool host_there() const noexcept { return there_; }
    // Asks the watcher again: some hosts register without a word to those who watch.
    void look_again() { look(); }
    const QDBusConnection& bus() const noexcept { return bus_; }

signals:
    void changed(bool there);

private slots:
    void look();

private:
    QDBusConnection bus_;
    bool there_ = false;
};

// Sends a desktop notification through org.freedesktop.Notifications without waiting for
// the answer. False when the bus is not there to carry it.
bool send_desktop_notification(const QDBusConnection& bus, const QString& app_name,
                               const QString& icon_name, const QString& summary,
                               const QString& body);

} // namespace nestwick

Q_DECLARE_METATYPE(nestwick::sni_pixmap)
Q_DECLARE_METATYPE(nestwick::sni_tool_tip)
