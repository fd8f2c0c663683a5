/*
 * Puts an icon on D-Bus as a StatusNotifierItem and asks the watcher service to list it. show()
 * exports the item, its menu and a bus name, then registers; hide() undoes this, and the item
 * registers again when the watcher service comes back. The setters store state and emit the
 * adaptor's change signals, upon which a host reads the properties through the adaptor. Clicks
 * from the host come back as queued signals of the item. A separate watch reports whether a host
 * is there, and a helper sends single notifications.
 */
#include "desktop/status_notifier_item.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QMetaObject>
#include <QtEndian>

#include "desktop/dbus_menu_exporter.h"

namespace nestwick {

// The order of the fields is the wire format, so the reader below must keep the same one.
QDBusArgument& operator<<(QDBusArgument& arg, const sni_pixmap& pixmap)
{
    arg.beginStructure();
    arg << pixmap.width << pixmap.height << pixmap.data;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, sni_pixmap& pixmap)
{
    arg.beginStructure();
    arg >> pixmap.width >> pixmap.height >> pixmap.data;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const sni_tool_tip& tip)
{
    arg.beginStructure();
    arg << tip.icon_name << tip.pixmaps << tip.title << tip.text;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, sni_tool_tip& tip)
{
    arg.beginStructure();
    arg >> tip.icon_name >> tip.pixmaps >> tip.title >> tip.text;
    arg.endStructure();
    return arg;
}

namespace {

const QString watcher_service = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcher_path = QStringLiteral("/StatusNotifierWatcher");
const QString item_path = QStringLiteral("/StatusNotifierItem");
const QString menu_path = QStringLiteral("/MenuBar");
// A host that does not answer within this long is taken for absent.
constexpr int call_timeout_ms = 2000;

void register_types()
{
    // The initialiser of the static runs once per process, however many items are made.
    static const bool registered = [] {
        qDBusRegisterMetaType<sni_pixmap>();
        qDBusRegisterMetaType<sni_pixmaps>();
        qDBusRegisterMetaType<sni_tool_tip>();
        return true;
    }();
    (void)registered;
}

// Blocks the calling thread until an answer or the timeout; a timeout comes back as an error
// message, so callers test the type of the reply.
QDBusMessage call(const QDBusConnection& bus, const QDBusMessage& message)
{
    return QDBusConnection(bus).call(message, QDBus::Block, call_timeout_ms);
}

} // namespace

// Renders the icon in several sizes as raw pixels, so that a host needs no icon theme or file to
// show it. A null icon gives an empty list.
sni_pixmaps sni_pixmaps_of(const QIcon& icon)
{
    sni_pixmaps pixmaps;
    if (icon.isNull())
        return pixmaps;
    for (int size : {16, 22, 24, 32, 48}) {
        const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        // The picture may come in another size than asked for, so its measures are taken from the
        // image.
        sni_pixmap pixmap{image.width(), image.height(), {}};
        // Four bytes a pixel: a 16 by 16 picture takes 1024.
        pixmap.data.resize(qsizetype(image.width()) * image.height() * 4);
        auto* out = reinterpret_cast<uchar*>(pixmap.data.data());
        for (int y = 0; y < image.height(); ++y) {
            // ARGB32 keeps a pixel as one number in the machine's byte order, while the bus wants
            // the bytes as A, R, G, B: 0xFF102030 goes out as FF 10 20 30.
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x, out += 4)
                qToBigEndian(line[x], out);
        }
        pixmaps.push_back(std::move(pixmap));
    }
    return pixmaps;
}

status_notifier_item_adaptor::status_notifier_item_adaptor(status_notifier_item* item)
    : QDBusAbstractAdaptor(item), item_(item)
{
    // The item's setters emit the change signals on the adaptor itself, so none are relayed from
    // the item.
    setAutoRelaySignals(false);
}

QString status_notifier_item_adaptor::Id() const
{
    return item_->id();
}

QString status_notifier_item_adaptor::Title() const
{
    return item_->title();
}

QString status_notifier_item_adaptor::Status() const
{
    return item_->needs_attention() ? QStringLiteral("NeedsAttention") : QStringLiteral("Active");
}

sni_pixmaps status_notifier_item_adaptor::IconPixmap() const
{
    return item_->icon_pixmaps();
}

sni_pixmaps status_notifier_item_adaptor::AttentionIconPixmap() const
{
    return item_->attention_pixmaps();
}

sni_tool_tip status_notifier_item_adaptor::ToolTip() const
{
    return item_->tool_tip();
}

QDBusObjectPath status_notifier_item_adaptor::Menu() const
{
    return QDBusObjectPath(menu_path);
}

// The calls are answered before anything happens, so that the host never waits on the window.
void status_notifier_item_adaptor::ContextMenu(int x, int y)
{
    // With the item as context object, a call still queued when the item is destroyed is dropped.
    QMetaObject::invokeMethod(item_, [item = item_, x, y] { emit item->context_menu_requested(QPoint(x, y)); },
                              Qt::QueuedConnection);
}

void status_notifier_item_adaptor::Activate(int x, int y)
{
    QMetaObject::invokeMethod(item_, [item = item_, x, y] { emit item->activated(QPoint(x, y)); },
                              Qt::QueuedConnection);
}

// The program has no second action: a middle click does nothing.
void status_notifier_item_adaptor::SecondaryActivate(int, int) {}

void status_notifier_item_adaptor::Scroll(int, const QString&) {}

// Nothing goes on the bus before show(). Until set_title() is called the title is the id.
status_notifier_item::status_notifier_item(const QString& id, QMenu* menu, QObject* parent)
    : QObject(parent),
      id_(id),
      title_(id),
      bus_(QString()),
      adaptor_(new status_notifier_item_adaptor(this)),
      menu_(new dbus_menu_exporter(menu, this))
{
    register_types();
    tool_tip_.title = title_;
}

status_notifier_item::~status_notifier_item()
{
    hide();
}

// Asks the watcher for a property, blocking for up to two seconds. A missing watcher, an error and
// a timeout all count as no host.
bool status_notifier_item::host_on(const QDBusConnection& bus)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(watcher_service, watcher_path,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << watcher_service << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = call(bus, get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // Get wraps the value in a variant, which is opened before the boolean is read.
    return reply.arguments().front().value<QDBusVariant>().variant().toBool();
}

bool status_notifier_item::show(const QDBusConnection& bus)
{
    // An item already shown is taken down first, so that show() can also move it to another bus.
    hide();
    error_.clear();
    if (!bus.isConnected()) {
        error_ = QStringLiteral("no session bus");
        return false;
    }
    bus_ = bus;
    // The process id keeps programs apart: process 4321 asks for
    // org.kde.StatusNotifierItem-4321-1.
    service_ = QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
    // Each message is built before this runs, because take_down() clears the service_ that some of
    // them quote.
    const auto fail = [this](const QString& why) {
        error_ = why;
        take_down();
        return false;
    };
    if (!bus_.registerObject(item_path, this, QDBusConnection::ExportAdaptors))
        return fail(QStringLiteral("the path %1 is taken").arg(item_path));
    // Set as soon as the step succeeds, so that a later failure takes down what is already there.
    object_registered_ = true;
    if (!menu_->publish(bus_, menu_path))
        return fail(QStringLiteral("the path %1 is taken").arg(menu_path));
    // The name comes after the objects, so that whoever finds it can already read the item and its
    // menu.
    if (!bus_.registerService(service_))
        return fail(QStringLiteral("the name %1: %2").arg(service_, bus_.lastError().message()));
    name_registered_ = true;
    QString why;
    if (!register_with_watcher(&why))
        return fail(why);
    shown_ = true;
    // A restarted watcher service no longer knows the item, so its return triggers a new
    // registration. The object is made for each show(), as it belongs to this bus.
    watcher_ = new QDBusServiceWatcher(watcher_service, bus_, QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, &status_notifier_item::watcher_came_back);
    return true;
}

void status_notifier_item::hide()
{
    // A failed show() leaves shown_ false, having already cleaned up after itself.
    if (!shown_)
        return;
    shown_ = false;
    delete watcher_;
    watcher_ = nullptr;
    take_down();
}

// Only what this item put on the bus is taken off: a path or name held by another stays.
void status_notifier_item::take_down()
{
    // Goes backwards through the steps of show(). withdraw() is called even when publish() failed
    // or was not reached.
    if (name_registered_)
        bus_.unregisterService(service_);
    menu_->withdraw();
    if (object_registered_)
        bus_.unregisterObject(item_path);
    name_registered_ = object_registered_ = false;
    service_.clear();
}

// Hands the watcher the bus name, under which it finds the item. The reason is written only on
// failure, a timeout included.
bool status_notifier_item::register_with_watcher(QString* why)
{
    QDBusMessage add = QDBusMessage::createMethodCall(watcher_service, watcher_path, watcher_service,
                                                      QStringLiteral("RegisterStatusNotifierItem"));
    add << service_;
    const QDBusMessage reply = call(bus_, add);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    *why = QStringLiteral("the watcher refused the item: %1").arg(reply.errorMessage());
    return false;
}

void status_notifier_item::watcher_came_back()
{
    QString why;
    // A refusal is only logged: the item stays exported, and the next return of the watcher tries
    // again.
    if (shown_ && !register_with_watcher(&why))
        qWarning("Nestwick: %s", qPrintable(why));
}

void status_notifier_item::set_title(const QString& title)
{
    if (title == title_)
        return;
    title_ = title;
    emit adaptor_->NewTitle();
}

void status_notifier_item::set_icon(const QIcon& icon)
{
    // Rendered once here, so that a host reading the property gets stored pictures.
    icon_ = sni_pixmaps_of(icon);
    emit adaptor_->NewIcon();
}

void status_notifier_item::set_attention_icon(const QIcon& icon)
{
    attention_icon_ = sni_pixmaps_of(icon);
    emit adaptor_->NewAttentionIcon();
}

void status_notifier_item::set_tool_tip(const QString& title, const QString& text)
{
    if (title == tool_tip_.title && text == tool_tip_.text)
        return;
    tool_tip_.title = title;
    tool_tip_.text = text;
    emit adaptor_->NewToolTip();
}

void status_notifier_item::set_needs_attention(bool attention)
{
    if (attention == attention_)
        return;
    // Set before the signal, because Status() reads it back through the item.
    attention_ = attention;
    emit adaptor_->NewStatus(adaptor_->Status());
    // Some hosts (xfce4-panel's) keep the picture they last fetched until told that the
    // pictures changed, and show the attention picture whenever there is one: both are sent
    // again, the attention picture now there or gone with the status.
    emit adaptor_->NewIcon();
    emit adaptor_->NewAttentionIcon();
}

status_notifier_host_watch::status_notifier_host_watch(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus)
{
    if (!bus_.isConnected())
        return;
    // A change of owner covers the watcher service starting, stopping and being replaced; the two
    // signals below cover hosts coming and going while it runs.
    auto* watcher = new QDBusServiceWatcher(watcher_service, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &status_notifier_host_watch::look);
    // Connected by name at run time, so look() must stay a declared slot.
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
        bus_.connect(watcher_service, watcher_path, watcher_service, QLatin1String(signal), this, SLOT(look()));
    // Asked after connecting, so that a change in between is not missed. The first state is stored
    // without emitting changed().
    there_ = status_notifier_item::host_on(bus_);
}

void status_notifier_host_watch::look()
{
    // The signals only prompt a new question. A second host registering leaves the answer true, so
    // nothing is emitted.
    const bool there = status_notifier_item::host_on(bus_);
    if (there == there_)
        return;
    there_ = there;
    emit changed(there);
}

bool send_desktop_notification(const QDBusConnection& bus, const QString& app_name,
                               const QString& icon_name, const QString& summary,
                               const QString& body)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Urgency 1 is "normal": the user reads it, and it also stays in the icon's status.
    const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
    // D-Bus matches argument types exactly, hence the explicit uint and int. The 0 replaces no
    // earlier notification, the empty list offers no actions, and -1 leaves the display time to
    // the server.
    notify << app_name << uint(0) << icon_name << summary << body << QStringList() << hints << int(-1);
    // Does not wait for an answer: true means the message was queued, not that it was shown.
    return QDBusConnection(bus).send(notify);
}

} // namespace nestwick
