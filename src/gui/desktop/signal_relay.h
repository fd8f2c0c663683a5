#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace nestwick {

// Brings SIGTERM and SIGHUP into the event loop: the handler only writes the signal number
// to a socket pair, and a QSocketNotifier reads it there. One relay per process.
class signal_relay : public QObject {
    Q_OBJECT

public:
    explicit signal_relay(QObject* parent = nullptr);
    ~signal_relay() override;

    // False when the socket pair or a handler could not be set up; the error is in errno.
    bool install();

signals:
    void terminate_requested(int signal_number);

private:
    void read_signal();

    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace nestwick
