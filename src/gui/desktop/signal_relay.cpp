/*
 * Carries signals into the event loop through a non-blocking socket pair: the handler writes one
 * byte to end 1, the notifier wakes on end 0, and each byte read becomes one terminate_requested.
 * The pair is global because a signal handler gets no object pointer.
 */
#include "desktop/signal_relay.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nestwick {
namespace {

int relay_fds[2] = {-1, -1};

void forward_signal(int signal_number)
{
    // write() may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    // Nothing else is safe here; a full pipe just drops a repeat of a signal already queued.
    [[maybe_unused]] const ssize_t written = ::write(relay_fds[1], &byte, 1);
    errno = saved;
}

} // namespace

signal_relay::signal_relay(QObject* parent) : QObject(parent) {}

signal_relay::~signal_relay()
{
    // Default handling comes back before the descriptors close, so that no later signal writes to
    // a closed or reused one.
    struct sigaction restore {};
    restore.sa_handler = SIG_DFL;
    sigemptyset(&restore.sa_mask);
    ::sigaction(SIGTERM, &restore, nullptr);
    ::sigaction(SIGHUP, &restore, nullptr);
    notifier_.reset();
    for (int& fd : relay_fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

bool signal_relay::install()
{
    if (relay_fds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, relay_fds) != 0)
        return false;
    notifier_ = std::make_unique<QSocketNotifier>(relay_fds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &signal_relay::read_signal);

    struct sigaction action {};
    action.sa_handler = forward_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) == -1 || ::sigaction(SIGHUP, &action, nullptr) == -1)
        return false;
    return true;
}

void signal_relay::read_signal()
{
    unsigned char byte = 0;
    // Reads until the socket is empty; were it blocking, the event loop would hang here.
    while (::read(relay_fds[0], &byte, 1) == 1)
        emit terminate_requested(byte);
}

} // namespace nestwick
