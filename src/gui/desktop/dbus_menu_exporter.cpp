/*
 * Translates between a live QMenu and the dbusmenu protocol. The stream operators marshal the
 * structs, the adaptor turns each bus call into a call on the exporter, and the exporter answers
 * from the actions as they are at that moment. The other way round, an event filter sees the
 * menu's actions come, go or change, compares them with what sent_ remembers, and emits the
 * adaptor's signals. ids_ and actions_ mirror each other, and sent_ is keyed by the same ids, so
 * the three must change together.
 */
#include "desktop/dbus_menu_exporter.h"

#include <QAction>
#include <QActionEvent>
#include <QActionGroup>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QMenu>
#include <QMetaObject>

namespace nestwick {

QDBusArgument& operator<<(QDBusArgument& arg, const dbus_menu_item& item)
{
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, dbus_menu_item& item)
{
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const dbus_menu_item_keys& item)
{
    arg.beginStructure();
    arg << item.id << item.keys;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, dbus_menu_item_keys& item)
{
    arg.beginStructure();
    arg >> item.id >> item.keys;
    arg.endStructure();
    return arg;
}

// A D-Bus signature cannot contain itself, so each child travels inside a variant. Writing that
// variant comes back to this operator for the child, and the recursion ends at an entry without
// children.
QDBusArgument& operator<<(QDBusArgument& arg, const dbus_menu_layout& item)
{
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.beginArray(qMetaTypeId<QDBusVariant>());
    for (const dbus_menu_layout& child : item.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, dbus_menu_layout& item)
{
    arg.beginStructure();
    arg >> item.id >> item.properties;
    // The target may hold children from an earlier read, and the new ones would be added after
    // them.
    item.children.clear();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        // The cast unpacks the variant through this same operator, one level further down.
        item.children.push_back(qdbus_cast<dbus_menu_layout>(child.variant()));
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const dbus_menu_event& event)
{
    arg.beginStructure();
    arg << event.id << event.event << event.data << event.timestamp;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, dbus_menu_event& event)
{
    arg.beginStructure();
    arg >> event.id >> event.event >> event.data >> event.timestamp;
    arg.endStructure();
    return arg;
}

namespace {

// A caption as dbusmenu writes it: the mnemonic marked with '_' instead of '&'.
QString dbus_label(const QString& text)
{
    QString label;
    label.reserve(text.size());
    // "&Save_as && quit" becomes "_Save__as & quit": a single '&' marks the next character, a
    // doubled one is a literal '&', and a literal '_' is doubled so that it is not taken for a
    // mark. A lone '&' at the very end has nothing to mark and is kept as it is.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;
            if (text.at(i) != QLatin1Char('&'))
                label += QLatin1Char('_');
            label += text.at(i);
        } else if (c == QLatin1Char('_')) {
            label += QStringLiteral("__");
        } else {
            label += c;
        }
    }
    return label;
}

// The properties of an action; those at their default values are left out.
QVariantMap action_properties(const QAction& action)
{
    QVariantMap props;
    if (action.isSeparator()) {
        props.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
        props.insert(QStringLiteral("label"), dbus_label(action.text()));
        if (action.isCheckable()) {
            // The host draws a dot for radio and a tick for checkmark. Only an exclusive group
            // behaves as radio buttons do.
            props.insert(QStringLiteral("toggle-type"), action.actionGroup() && action.actionGroup()->isExclusive()
                                                            ? QStringLiteral("radio")
                                                            : QStringLiteral("checkmark"));
            props.insert(QStringLiteral("toggle-state"), action.isChecked() ? 1 : 0);
        }
    }
    // Both properties default to true in dbusmenu, so they are written only when false.
    // action_changed relies on this: a key that disappears means the default is back.
    if (!action.isEnabled())
        props.insert(QStringLiteral("enabled"), false);
    if (!action.isVisible())
        props.insert(QStringLiteral("visible"), false);
    return props;
}

// An empty list of names means every property. A name the entry does not have is skipped, not
// added with an empty value.
QVariantMap only(const QVariantMap& props, const QStringList& names)
{
    if (names.isEmpty())
        return props;
    QVariantMap kept;
    for (const QString& name : names)
        if (props.contains(name))
            kept.insert(name, props.value(name));
    return kept;
}

} // namespace

dbus_menu_adaptor::dbus_menu_adaptor(dbus_menu_exporter* menu) : QDBusAbstractAdaptor(menu), menu_(menu)
{
    // The exporter emits this adaptor's signals directly, so there is nothing to relay from the
    // parent.
    setAutoRelaySignals(false);
}

QString dbus_menu_adaptor::TextDirection() const
{
    return QApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr");
}

// The return value is the first result on the bus and layout the second. Both are read in one
// call, so the revision belongs to the layout sent with it.
uint dbus_menu_adaptor::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                                  dbus_menu_layout& layout)
{
    layout = menu_->layout(parentId, recursionDepth, propertyNames);
    return menu_->revision();
}

QList<dbus_menu_item> dbus_menu_adaptor::GetGroupProperties(const QList<int>& ids,
                                                            const QStringList& propertyNames)
{
    QList<dbus_menu_item> items;
    // No ids asks for every entry.
    const QList<int> wanted = ids.isEmpty() ? menu_->ids() : ids;
    // An id the host still remembers from an earlier layout is left out of the answer without an
    // error.
    for (int id : wanted)
        if (menu_->has(id))
            items.push_back({id, only(menu_->properties_of(id), propertyNames)});
    return items;
}

QDBusVariant dbus_menu_adaptor::GetProperty(int id, const QString& name)
{
    return QDBusVariant(menu_->properties_of(id).value(name));
}

// The call has no result, so an unknown id is dropped here; EventGroup reports it.
void dbus_menu_adaptor::Event(int id, const QString& eventId, const QDBusVariant&, uint)
{
    menu_->handle_event(id, eventId);
}

// Every event is handled even if an earlier one had an unknown id; the ids that were not found are
// returned.
QList<int> dbus_menu_adaptor::EventGroup(const QList<dbus_menu_event>& events)
{
    QList<int> unknown;
    for (const dbus_menu_event& e : events)
        if (!menu_->handle_event(e.id, e.event))
            unknown.push_back(e.id);
    return unknown;
}

bool dbus_menu_adaptor::AboutToShow(int id)
{
    return menu_->about_to_show(id);
}

QList<int> dbus_menu_adaptor::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors)
{
    QList<int> updates;
    for (int id : ids) {
        // An unknown id goes to idErrors alone; updates names the entries whose layout the host
        // should fetch again.
        if (!menu_->has(id))
            idErrors.push_back(id);
        else if (menu_->about_to_show(id))
            updates.push_back(id);
    }
    return updates;
}

// The adaptor is a child of the exporter, which is how ExportAdaptors finds it and how it is
// deleted. The types are registered before publish can put anything on the bus.
dbus_menu_exporter::dbus_menu_exporter(QMenu* menu, QObject* parent)
    : QObject(parent), menu_(menu), bus_(QString()), adaptor_(new dbus_menu_adaptor(this))
{
    register_types();
    // Ids are given from 1 in the menu's order. sent_ starts with the current properties, so that
    // the first change has something to be compared with.
    for (QAction* action : menu->actions())
        sent_.insert(id_of(action), action_properties(*action));
    menu->installEventFilter(this);
    // The actions the menu owned go with it.
    connect(menu, &QObject::destroyed, this, [this] {
        actions_.clear();
        ids_.clear();
        sent_.clear();
    });
}

// Null when the menu is gone, and also while only its widget part is left during destruction. Code
// that emits QMenu's signals must come through here, whereas entries needs only the widget.
QMenu* dbus_menu_exporter::menu() const
{
    return qobject_cast<QMenu*>(menu_.data());
}

QList<QAction*> dbus_menu_exporter::entries() const
{
    return menu_ ? menu_->actions() : QList<QAction*>();
}

dbus_menu_exporter::~dbus_menu_exporter()
{
    withdraw();
}

void dbus_menu_exporter::register_types()
{
    // A local static runs this once, however many exporters are made. The lists need their own
    // registration because calls and signals carry them as arguments.
    static const bool registered = [] {
        qDBusRegisterMetaType<dbus_menu_item>();
        qDBusRegisterMetaType<QList<dbus_menu_item>>();
        qDBusRegisterMetaType<dbus_menu_item_keys>();
        qDBusRegisterMetaType<QList<dbus_menu_item_keys>>();
        qDBusRegisterMetaType<dbus_menu_layout>();
        qDBusRegisterMetaType<dbus_menu_event>();
        qDBusRegisterMetaType<QList<dbus_menu_event>>();
        return true;
    }();
    (void)registered;
}

// One path is held at a time. The old one is given up first, so after a failure the menu is on no
// bus at all. bus_ and path_ are set only once registration has succeeded, which keeps withdraw
// from unregistering a path that belongs to another object.
bool dbus_menu_exporter::publish(const QDBusConnection& bus, const QString& path)
{
    withdraw();
    if (!bus.isConnected())
        return false;
    // registerObject is not const, so it needs a copy; copies share the same connection.
    QDBusConnection connection(bus);
    if (!connection.registerObject(path, this, QDBusConnection::ExportAdaptors))
        return false;
    bus_ = bus;
    path_ = path;
    return true;
}

void dbus_menu_exporter::withdraw()
{
    // A filled path_ is the mark of being published, so a second withdraw does nothing.
    if (path_.isEmpty())
        return;
    bus_.unregisterObject(path_);
    path_.clear();
}

// Ids only count up. An action that leaves the menu and returns gets a new one, so a host that
// still uses the old id finds nothing instead of another entry.
int dbus_menu_exporter::id_of(QAction* action)
{
    auto found = ids_.constFind(action);
    if (found != ids_.constEnd())
        return *found;
    const int id = next_id_++;
    ids_.insert(action, id);
    actions_.insert(id, action);
    return id;
}

// The menu is flat: for a parent other than 0 there are no children to add, and under the root a
// recursion of 1 gives the same as -1. Only 0 leaves the children out.
dbus_menu_layout dbus_menu_exporter::layout(int parent, int recursion, const QStringList& names) const
{
    dbus_menu_layout root{parent, {}, {}};
    if (parent != 0) {
        if (QAction* action = actions_.value(parent))
            root.properties = only(action_properties(*action), names);
        return root;
    }
    root.properties = only({{QStringLiteral("children-display"), QStringLiteral("submenu")}}, names);
    if (recursion == 0)
        return root;
    for (QAction* action : entries())
        root.children.push_back({ids_.value(action), only(action_properties(*action), names), {}});
    return root;
}

QList<int> dbus_menu_exporter::ids() const
{
    QList<int> all{0};
    for (QAction* action : entries())
        all.push_back(ids_.value(action));
    return all;
}

QVariantMap dbus_menu_exporter::properties_of(int id) const
{
    if (id == 0)
        return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
    QAction* action = actions_.value(id);
    return action ? action_properties(*action) : QVariantMap();
}

bool dbus_menu_exporter::handle_event(int id, const QString& event_id)
{
    if (!has(id))
        return false;
    // The QMenu itself is not popped up when the host draws it, so its signals are emitted by hand
    // for the slots that wait for them. Other events on the root are accepted and ignored.
    if (id == 0) {
        QMenu* shown = menu();
        if (shown && event_id == QLatin1String("opened"))
            emit shown->aboutToShow();
        else if (shown && event_id == QLatin1String("closed"))
            emit shown->aboutToHide();
        return true;
    }
    // has makes sure this lookup finds an action. The host may click from an outdated picture of
    // the menu, so the entry's present state decides. If the action is destroyed before the queued
    // call runs, Qt drops the call.
    QAction* action = actions_.value(id);
    if (event_id == QLatin1String("clicked") && action->isEnabled() && action->isVisible() &&
        !action->isSeparator())
        QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
    return true;
}

bool dbus_menu_exporter::about_to_show(int id)
{
    QMenu* shown = menu();
    if (id != 0 || !shown)
        return false;
    // Slots connected directly run inside the emit, and Qt sends the events for their changes to
    // eventFilter at once, so changes_ has moved by the time it is compared. revision_ would not
    // do, since a changed property leaves it alone.
    const unsigned before = changes_;
    emit shown->aboutToShow();
    return changes_ != before;
}

// Installed on the menu alone.
bool dbus_menu_exporter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionRemoved:
        menu_changed();
        break;
    case QEvent::ActionChanged:
        action_changed(static_cast<QActionEvent*>(event)->action());
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void dbus_menu_exporter::menu_changed()
{
    // An action that left the menu may be on its way to destruction: only its address is used.
    const QList<QAction*> now = entries();
    // The id is read from the iterator to clear the other two maps, so the erase from ids_ comes
    // last.
    for (auto it = ids_.begin(); it != ids_.end();) {
        if (!now.contains(it.key())) {
            actions_.remove(*it);
            sent_.remove(*it);
            it = ids_.erase(it);
        } else {
            ++it;
        }
    }
    // Actions that stayed keep their ids and new ones get theirs. sent_ is renewed for all of
    // them, because the host is told to read the whole layout again.
    for (QAction* action : now)
        sent_.insert(id_of(action), action_properties(*action));
    // Raised before the signal, so that a GetLayout made in answer to it returns the number
    // announced. The first change announces revision 2 for parent 0, the whole menu.
    ++revision_;
    ++changes_;
    emit adaptor_->LayoutUpdated(revision_, 0);
}

void dbus_menu_exporter::action_changed(QAction* action)
{
    if (!ids_.contains(action))
        return;
    const int id = ids_.value(action);
    const QVariantMap now = action_properties(*action);
    const QVariantMap before = sent_.value(id);
    // Qt also reports changes the host never sees, such as a new tooltip. They cause no signal and
    // do not count for about_to_show.
    if (now == before)
        return;
    dbus_menu_item_keys removed{id, {}};
    // An action disabled and then enabled again goes from label and enabled=false to label alone.
    // Here enabled is named as removed, so the host returns to the default; otherwise the entry
    // would stay grey.
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!now.contains(it.key()))
            removed.keys.push_back(it.key());
    // Stored before the signal, so that the next change is compared with what is announced here.
    sent_.insert(id, now);
    ++changes_;
    QList<dbus_menu_item_keys> gone;
    if (!removed.keys.isEmpty())
        gone.push_back(removed);
    emit adaptor_->ItemsPropertiesUpdated({{id, now}}, gone);
}

} // namespace nestwick
