/*
 * Turns SIGINT and SIGTERM into an orderly quit: the handler writes a byte to one end of a socket
 * pair, and a notifier in the event loop reads it at the other end and calls quit().
 */
#include "tools/quarv-devserver/stopsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A signal handler may do next to nothing: it writes a byte that the event
// loop reads.
int stopPipe[2] = { -1, -1 };

void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[0], &byte, 1);
}

} // namespace

bool quitOnStopSignals()
{
    // The pair comes before sigaction(), since the handler writes to it.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, stopPipe) != 0)
        return false;
    auto *notifier = new QSocketNotifier(stopPipe[1], QSocketNotifier::Read,
                                         QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(stopPipe[1], &byte, 1);
        QCoreApplication::quit();
    });

    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Calls that can be restarted then resume after the signal instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}
