#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

class QAction;
class QMenu;
class QWidget;

namespace nestwick {

// One entry of a menu on the bus with its properties: (ia{sv}).
struct dbus_menu_item {
    int id = 0;
    QVariantMap properties;
};
// The properties an entry no longer has: (ias).
struct dbus_menu_item_keys {
    int id = 0;
    QStringList keys;
};
// An entry with the entries below it: (ia{sv}av), each child a variant holding the same.
struct dbus_menu_layout {
    int id = 0;
    QVariantMap properties;
    QList<dbus_menu_layout> children;
};
// One event of EventGroup: (isvu).
struct dbus_menu_event {
    int id = 0;
    QString event;
    QDBusVariant data;
    uint timestamp = 0;
};

QDBusArgument& operator<<(QDBusArgument& arg, const dbus_menu_item& item);
const QDBusArgument& operator>>(const QDBusArgument& arg, dbus_menu_item& item);
QDBusArgument& operator<<(QDBusArgument& arg, const dbus_menu_item_keys& item);
const QDBusArgument& operator>>(const QDBusArgument& arg, dbus_menu_item_keys& item);
QDBusArgument& operator<<(QDBusArgument& arg, const dbus_menu_layout& item);
const QDBusArgument& operator>>(const QDBusArgument& arg, dbus_menu_layout& item);
QDBusArgument& operator<<(QDBusArgument& arg, const dbus_menu_event& event);
const QDBusArgument& operator>>(const QDBusArgument& arg, dbus_menu_event& event);

class dbus_menu_exporter;

// com.canonical.dbusmenu over the exporter's menu.
class dbus_menu_adaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ Version)
    Q_PROPERTY(QString TextDirection READ TextDirection)
    Q_PROPERTY(QString Status READ Status)
    Q_PROPERTY(QStringList IconThemePath READ IconThemePath)

public:
    explicit dbus_menu_adaptor(dbus_menu_exporter* menu);

    uint Version() const { return 3; }
    QString TextDirection() const;
    QString Status() const { return QStringLiteral("normal"); }
    QStringList IconThemePath() const { return {}; }

public slots:
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   nestwick::dbus_menu_layout& layout);
    QList<nestwick::dbus_menu_item> GetGroupProperties(const QList<int>& ids,
                                                       const QStringList& propertyNames);
    QDBusVariant GetProperty(int id, const QString& name);
    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
    QList<int> EventGroup(const QList<nestwick::dbus_menu_event>& events);
    bool AboutToShow(int id);
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

signals:
    void ItemsPropertiesUpdated(const QList<nestwick::dbus_menu_item>& updatedProps,
                                const QList<nestwick::dbus_menu_item_keys>& removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    dbus_menu_exporter* menu_;
};

// Puts a flat menu of actions on the bus as com.canonical.dbusmenu, for a notification area
// that draws the menu itself. The root is id 0; each action keeps its own id for as long as
// it is in the menu. A change to an action, or to the menu's list of actions, is announced
// at once. Clicks trigger the action after the call has been answered, so that a dialog the
// action opens never holds the caller up.
class dbus_menu_exporter : public QObject {
    Q_OBJECT

public:
    explicit dbus_menu_exporter(QMenu* menu, QObject* parent = nullptr);
    ~dbus_menu_exporter() override;

    // Registers the menu at PATH on BUS; false when the path is taken or the bus is gone.
    bool publish(const QDBusConnection& bus, const QString& path);
    void withdraw();

    // The layout below PARENT, RECURSION levels deep (-1: all), with only the named
    // properties (none named: all). An unknown PARENT gives an empty root.
    dbus_menu_layout layout(int parent, int recursion, const QStringList& names) const;
    // The properties of an entry, as they are sent.
    QVariantMap properties_of(int id) const;
    // The root's id and those of the menu's entries, in order.
    QList<int> ids() const;
    bool has(int id) const { return id == 0 || actions_.contains(id); }
    uint revision() const noexcept { return revision_; }

    // What the host asks for; false for an unknown id.
    bool handle_event(int id, const QString& event_id);
    // Lets the menu bring its actions up to date; true when something changed.
    bool about_to_show(int id);

    static void register_types();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QAction*> entries() const;
    QMenu* menu() const;
    int id_of(QAction* action);
    void menu_changed();
    void action_changed(QAction* action);

    // The menu may go before its exporter: nothing is shown of it then. Held as a widget,
    // which it still is while its widget part takes its actions away.
    QPointer<QWidget> menu_;
    QDBusConnection bus_;
    QString path_;
    dbus_menu_adaptor* adaptor_;
    QHash<int, QAction*> actions_;
    QHash<QAction*, int> ids_;
    QHash<int, QVariantMap> sent_;
    int next_id_ = 1;
    uint revision_ = 1;
    unsigned changes_ = 0;
};

} // namespace nestwick

Q_DECLARE_METATYPE(nestwick::dbus_menu_item)
Q_DECLARE_METATYPE(nestwick::dbus_menu_item_keys)
Q_DECLARE_METATYPE(nestwick::dbus_menu_layout)
Q_DECLARE_METATYPE(nestwick::dbus_menu_event)
