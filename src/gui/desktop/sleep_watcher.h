#pragma once

#include <QDBusAbstractInterface>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <functional>
#include <memory>

namespace nestwick {

// logind's manager object on the system bus; the signal is relayed by its D-Bus name.
class login1_manager : public QDBusAbstractInterface {
    Q_OBJECT

public:
    explicit login1_manager(const QDBusConnection& bus, QObject* parent = nullptr);

signals:
    void PrepareForSleep(bool start);
};

// Holds a delay lock on sleep so that edits can be written back before the system suspends.
// Without a system bus or logind it does nothing and the program runs without it.
class sleep_watcher : public QObject {
    Q_OBJECT

public:
    explicit sleep_watcher(QObject* parent = nullptr);
    ~sleep_watcher() override;

    // True while logind answers and a delay lock is held.
    bool holds_lock() const { return lock_.isValid(); }
    bool connected() const { return manager_ != nullptr; }

    // Called by whoever handled about_to_sleep: lets the system go to sleep.
    void release_lock();

    // Who writes back before the system sleeps when that runs on beyond the call: given a
    // function that lets the system go to sleep, to be called once the work is done. Unless
    // one is set, about_to_sleep is emitted and the system may sleep once its slots return.
    using handler = std::function<void(std::function<void()> release)>;
    void handle_sleep(handler handle) { handler_ = std::move(handle); }

signals:
    // The system is about to sleep; connect directly and finish the work in the slot.
    void about_to_sleep();
    // The system woke from sleep.
    void woke();

private:
    void take_lock();
    void prepare_for_sleep(bool start);

    std::unique_ptr<login1_manager> manager_;
    QDBusUnixFileDescriptor lock_;
    handler handler_;
};

} // namespace nestwick
