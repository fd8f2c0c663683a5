/*
 * Takes a delay lock from logind at the start, gives it up once the work before a sleep is done,
 * and takes a new one on waking. Going to sleep either passes the lock to the handler inside a
 * release function or emits about_to_sleep and releases it afterwards. Without logind there is no
 * manager and no lock.
 */
#include "desktop/sleep_watcher.h"

#include <memory>
#include <utility>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

namespace nestwick {
namespace {
const QString login1_service = QStringLiteral("org.freedesktop.login1");
}

login1_manager::login1_manager(const QDBusConnection& bus, QObject* parent)
    : QDBusAbstractInterface(login1_service, QStringLiteral("/org/freedesktop/login1"),
                             "org.freedesktop.login1.Manager", bus, parent)
{
}

sleep_watcher::sleep_watcher(QObject* parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface()
        || !bus.interface()->isServiceRegistered(login1_service).value())
        return;
    manager_ = std::make_unique<login1_manager>(bus);
    connect(manager_.get(), &login1_manager::PrepareForSleep, this, &sleep_watcher::prepare_for_sleep);
    take_lock();
}

sleep_watcher::~sleep_watcher() = default;

void sleep_watcher::take_lock()
{
    if (!manager_ || lock_.isValid())
        return;
    // The descriptor in the reply is the lock; a "delay" lock holds sleep back only for the
    // limited time logind allows.
    const QDBusReply<QDBusUnixFileDescriptor> reply = manager_->call(
        QStringLiteral("Inhibit"), QStringLiteral("sleep"), QStringLiteral("Nestwick"),
        QStringLiteral("編集されたコピーを元のファイルに書き戻します"), QStringLiteral("delay"));
    if (reply.isValid())
        lock_ = reply.value();
    else
        qWarning("Nestwick: logind refused the sleep delay lock: %s", qPrintable(reply.error().message()));
}

void sleep_watcher::release_lock()
{
    // The lock lasts while any duplicate of the descriptor is open; this is the only one.
    lock_ = QDBusUnixFileDescriptor();
}

void sleep_watcher::prepare_for_sleep(bool start)
{
    if (start) {
        if (handler_) {
            // The lock taken after this sleep is another: only this one is let go.
            auto held = std::make_shared<QDBusUnixFileDescriptor>(std::exchange(lock_, {}));
            // Shared, because std::function copies its target: the first call closes the
            // descriptor, and further calls change nothing.
            handler_([held] { *held = QDBusUnixFileDescriptor(); });
            return;
        }
        // Only directly connected slots have finished when this returns; a queued one would run
        // after the lock is gone.
        emit about_to_sleep();
        release_lock();
    } else {
        take_lock();
        emit woke();
    }
}

} // namespace nestwick
