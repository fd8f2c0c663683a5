#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/command_line.h"

class QLocalSocket;

namespace nestwick {

// Admits one running instance per user. The first start holds a lock file and listens on a
// local socket, both named after the program under $XDG_RUNTIME_DIR; a later start finds the
// lock taken, asks the first over the socket to bring its window up, and ends. A start from
// the command line asks it for a pass, the state of the files or its end the same way, and
// waits for the answer.
//
// That folder is per machine. A second lock, beside the settings file, admits one instance
// per settings file: a home folder shared by two machines, or a start that found another
// runtime folder, still meets the first instance there.
class app_coordinator : public QObject {
    Q_OBJECT

public:
    // What acquire found.
    enum class instance_lock {
        taken,     // this start holds the lock now and listens for later starts
        held,      // another live instance holds it
        unguarded, // no lock could be made there (no usable runtime folder)
    };

    // What lock_settings found.
    enum class settings_lock {
        taken,     // this start holds the lock now
        held,      // another instance holds it, on this machine or another
        unguarded, // no lock could be made there; the program goes on without one
    };

    explicit app_coordinator(const std::string& name, QObject* parent = nullptr);
    ~app_coordinator() override;
    app_coordinator(const app_coordinator&) = delete;
    app_coordinator& operator=(const app_coordinator&) = delete;

    // True when another live process holds the lock. Testing and taking the lock are one
    // step: when nobody holds it, this start takes it, so two starts at the same instant
    // cannot both find the way free. A lock left by a killed process counts as free.
    bool is_running();

    // Asks the running instance to show its window in front. Waits a little for an instance
    // that holds the lock but is not listening yet. False when it could not be reached.
    bool activate_running();

    // What became of a start's request that the running instance answers.
    enum class activation {
        done,        // the instance brought its window up
        unanswered,  // it closed the connection without an answer: it ended meanwhile
        unreachable, // it could not be reached
    };
    // As activate_running, waiting for the instance's answer; what it says meanwhile (that the
    // request waits) goes to standard error.
    activation activate_and_wait();
    // A connection to the running instance, waiting as activate_running does; null when it
    // could not be reached.
    std::unique_ptr<QLocalSocket> connect_to_running();

    // Who carries out the requests of the command line (other than activate). Requests that
    // came before are handed over now, in the order they came.
    using request_handler = std::function<void(instance_request, request_answer)>;
    void serve_requests(request_handler handler);
    // Who answers a later start's request to come to the front. Unless one is set, the request
    // is not answered and activation_requested tells of it.
    using activation_handler = std::function<void(request_answer)>;
    void serve_activations(activation_handler handler) { activations_ = std::move(handler); }

    // Holds the lock (taking it if is_running has not) and listens for later starts. Nothing
    // is listened for unless the lock is taken.
    instance_lock acquire();
    // Takes "<settings_path>.lock", making the settings folder first where it does not exist
    // yet. Only a lock whose process is gone from this machine is taken over, whatever its
    // age; a lock written on another machine counts as held, since its process cannot be
    // looked at from here.
    settings_lock lock_settings(const std::string& settings_path);
    // Gives up both locks and stops listening.
    void release();

    bool holds_lock() const { return lock_ && lock_->isLocked(); }
    const QString& lock_path() const { return lock_path_; }
    const QString& socket_path() const { return socket_path_; }
    bool holds_settings_lock() const { return settings_lock_ && settings_lock_->isLocked(); }
    // Empty until lock_settings has been called.
    const std::string& settings_lock_path() const { return settings_lock_path_; }

signals:
    // A later start asked this instance to come to the front.
    void activation_requested();

private:
    bool take_lock();
    void serve_connection();
    void take_request(QLocalSocket* socket, instance_request request);

    std::string name_;
    QString lock_path_;
    QString socket_path_;
    std::unique_ptr<QLockFile> lock_;
    std::string settings_lock_path_;
    std::unique_ptr<QLockFile> settings_lock_;
    QLocalServer* server_ = nullptr;
    request_handler handler_;
    activation_handler activations_;
    std::deque<std::pair<instance_request, request_answer>> waiting_;
};

} // namespace nestwick
