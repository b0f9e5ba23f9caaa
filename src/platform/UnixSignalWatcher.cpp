/*
 * Each watched signal's handler writes its number as one byte into a pipe, and a socket notifier
 * on the read end makes the event loop call drain(), which emits received() per byte. The pipe is
 * process-wide because a plain C handler has no object to reach; the first watcher opens it and it
 * stays open.
 */
#include "platform/UnixSignalWatcher.h"

#include "log/Log.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kb {
namespace {
int g_pipe[2] = {-1, -1};

extern "C" void onSignal(int signalNumber)
{
    // write() may change errno while the interrupted code is about to read its own, so the old
    // value is put back.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}
} // namespace

UnixSignalWatcher::UnixSignalWatcher(const std::vector<int>& signalNumbers, QObject* parent)
    : QObject(parent)
{
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(Log::app, "Kunne ikke oprette signal-pipe: %s", strerror(errno));
        return;
    }
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &UnixSignalWatcher::drain);
    for (const int number : signalNumbers) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(number, &action, nullptr);
    }
}

UnixSignalWatcher::~UnixSignalWatcher() = default;

bool UnixSignalWatcher::isIgnored(int signalNumber)
{
    struct sigaction current {};
    return ::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void UnixSignalWatcher::drain()
{
    unsigned char byte = 0;
    // Ends when the non-blocking read finds the pipe empty.
    while (::read(g_pipe[0], &byte, 1) == 1)
        emit received(byte);
}

} // namespace kb
