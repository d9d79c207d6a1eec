/*
 * Carries a signal into the Qt event loop over a socket pair: the handler writes a byte to one
 * end, and a notifier on the other drains it and quits. The descriptor is global because a signal
 * handler is given no object. Handlers go in only once the pair and notifier exist, and come out
 * before the descriptors are closed.
 */
#include "platform/quit_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velloria {

namespace {

int g_writeFd = -1;

// Only async-signal-safe work here: one byte down the pipe wakes the event loop.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_writeFd, &byte, 1);
}

} // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent)
{
    // On failure no handler is installed, so the signals keep the action they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds) != 0) return;
    ::fcntl(m_fds[0], F_SETFL, O_NONBLOCK);
    ::fcntl(m_fds[1], F_SETFL, O_NONBLOCK);
    g_writeFd = m_fds[0];
    auto* notifier = new QSocketNotifier(m_fds[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        // Several signals may have left bytes; emptying the non-blocking socket answers them with
        // one quit.
        char bytes[16];
        while (::read(m_fds[1], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
    g_writeFd = -1;
    for (const int fd : m_fds)
        if (fd >= 0) ::close(fd);
}

} // namespace velloria
