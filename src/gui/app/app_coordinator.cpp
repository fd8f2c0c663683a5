#include "app/app_coordinator.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "settings/ini_file.h"

namespace nestwick {
namespace {

// A connection that has not sent its request by then is dropped.
constexpr int request_wait_ms = 10000;

// Per user: the runtime folder is the user's own; the shared temporary folder gets the
// user id in the name.
QString instance_base(const std::string& name)
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A start without the variable (cron, some remote shells) must still meet an instance
    // that has it: the user's runtime folder is the same folder either way.
    if (runtime.isEmpty())
        runtime = QStringLiteral("/run/user/") + QString::number(::getuid());
    else
        // Named but not there yet (a session that sets the variable before the folder is
        // made): made now, as Qt itself would make it later in this process, so that a start
        // now and a request after meet in one place rather than one in each.
        ::mkdir(QFile::encodeName(runtime).constData(), 0700);
    const QFileInfo folder(runtime);
    if (folder.isDir() && folder.ownerId() == ::getuid())
        return runtime + QLatin1Char('/') + QString::fromStdString(name);
    return QDir::tempPath() + QLatin1Char('/') + QString::fromStdString(name) + QLatin1Char('-')
        + QString::number(::getuid());
}

void drop(QLocalSocket* socket)
{
    socket->abort();
    socket->deleteLater();
}

} // namespace

app_coordinator::app_coordinator(const std::string& name, QObject* parent)
    : QObject(parent), name_(name)
{
    const QString base = instance_base(name_);
    lock_path_ = base + QStringLiteral(".lock");
    socket_path_ = base + QStringLiteral(".socket");
}

app_coordinator::~app_coordinator()
{
    release();
}

bool app_coordinator::take_lock()
{
    if (holds_lock())
        return true;
    lock_ = std::make_unique<QLockFile>(lock_path_);
    // Never stale by age: only a lock whose process is gone is taken over.
    lock_->setStaleLockTime(0);
    return lock_->tryLock(0);
}

app_coordinator::settings_lock app_coordinator::lock_settings(const std::string& settings_path)
{
    if (holds_settings_lock())
        return settings_lock::taken;
    settings_lock_path_ = settings_path + ".lock";
    if (!make_settings_folder(settings_path))
        return settings_lock::unguarded;
    settings_lock_ = std::make_unique<QLockFile>(QFile::decodeName(QByteArray::fromStdString(settings_lock_path_)));
    // Never stale by age: an instance on another machine may run for weeks.
    settings_lock_->setStaleLockTime(0);
    if (settings_lock_->tryLock(0))
        return settings_lock::taken;
    return settings_lock_->error() == QLockFile::LockFailedError ? settings_lock::held
                                                                 : settings_lock::unguarded;
}

bool app_coordinator::is_running()
{
    if (take_lock())
        return false;
    return lock_->error() == QLockFile::LockFailedError;
}

std::unique_ptr<QLocalSocket> app_coordinator::connect_to_running()
{
    // The first instance takes the lock before it listens; give it time to get there.
    QDeadlineTimer deadline(5000);
    do {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(socket_path_);
        if (socket->waitForConnected(500))
            return socket;
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return nullptr;
}

bool app_coordinator::activate_running()
{
    const std::unique_ptr<QLocalSocket> socket = connect_to_running();
    if (!socket)
        return false;
    const QByteArray request = QByteArray::fromStdString(request_line(instance_request::activate));
    socket->write(request);
    const bool sent = socket->waitForBytesWritten(2000);
    socket->disconnectFromServer();
    return sent;
}

app_coordinator::activation app_coordinator::activate_and_wait()
{
    const std::unique_ptr<QLocalSocket> socket = connect_to_running();
    if (!socket)
        return activation::unreachable;
    const QByteArray request = QByteArray::fromStdString(request_line(instance_request::activate));
    if (socket->write(request) < 0 || !socket->waitForBytesWritten(2000))
        return activation::unreachable;
    // The instance answers once its window is up; while its start or its end is on the way,
    // it says so first and keeps the connection until it can.
    while (true) {
        if (!socket->canReadLine() && !socket->waitForReadyRead(-1) && !socket->canReadLine())
            return activation::unanswered;
        if (take_answer_line(socket->readLine().toStdString()))
            return activation::done;
    }
}

app_coordinator::instance_lock app_coordinator::acquire()
{
    if (!take_lock())
        return lock_->error() == QLockFile::LockFailedError ? instance_lock::held
                                                            : instance_lock::unguarded;
    if (!server_) {
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, &app_coordinator::serve_connection);
        // Holding the lock means any socket file there was left by an instance that died.
        QLocalServer::removeServer(socket_path_);
        if (!server_->listen(socket_path_))
            qWarning("Nestwick: cannot listen on %s: %s", qPrintable(socket_path_),
                     qPrintable(server_->errorString()));
    }
    return instance_lock::taken;
}

void app_coordinator::release()
{
    if (server_) {
        // An answer the event loop has not sent yet (the one to a quit) goes out first.
        for (QLocalSocket* socket : server_->findChildren<QLocalSocket*>())
            if (socket->state() == QLocalSocket::ConnectedState && socket->bytesToWrite() > 0)
                socket->waitForBytesWritten(1000);
        server_->close();
        delete server_;
        server_ = nullptr;
    }
    if (lock_) {
        lock_->unlock();
        lock_.reset();
    }
    if (settings_lock_) {
        settings_lock_->unlock();
        settings_lock_.reset();
    }
}

void app_coordinator::serve_requests(request_handler handler)
{
    handler_ = std::move(handler);
    while (handler_ && !waiting_.empty()) {
        auto [request, answer] = std::move(waiting_.front());
        waiting_.pop_front();
        handler_(request, std::move(answer));
    }
}

void app_coordinator::take_request(QLocalSocket* socket, instance_request request)
{
    switch (request) {
    case instance_request::activate:
        if (activations_)
            activations_(request_answer(socket));
        else
            emit activation_requested();
        return;
    case instance_request::none:
        // Not a request of this program: the start that sent it is told it asked wrongly.
        request_answer(socket).finish(exit_bad_usage);
        return;
    default:
        if (handler_)
            handler_(request, request_answer(socket));
        else
            waiting_.emplace_back(request, request_answer(socket));
    }
}

void app_coordinator::serve_connection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // One request per connection: what follows it is not read. A line longer than any
        // request, or none in time, ends the connection.
        auto asked = std::make_shared<bool>(false);
        auto read_request = [this, socket, asked] {
            if (*asked)
                return;
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() >= longest_request_line)
                    drop(socket);
                return;
            }
            *asked = true;
            const QByteArray line = socket->readLine(longest_request_line + 1);
            take_request(socket, request_of(line.toStdString()));
        };
        connect(socket, &QLocalSocket::readyRead, this, read_request);
        QTimer::singleShot(request_wait_ms, socket, [socket, asked] {
            if (!*asked)
                drop(socket);
        });
        read_request(); // what arrived before the connection was taken
    }
}

} // namespace nestwick
