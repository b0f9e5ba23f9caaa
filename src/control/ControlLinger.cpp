#include "control/ControlLinger.h"

#include "platform/UniqueDescriptor.h"

#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>

namespace kb {

// Members go in reverse order: the notifier before the descriptor it watches.
struct ControlLinger::Held {
    UniqueDescriptor fd;
    std::unique_ptr<QSocketNotifier> notifier;
    QTimer deadline;
};

ControlLinger::ControlLinger(QObject* parent)
    : QObject(parent)
{
}

ControlLinger::~ControlLinger() = default;

void ControlLinger::hold(QTcpSocket& socket)
{
    if (socket.state() != QAbstractSocket::ConnectedState || lingering() >= kMaxLingering)
        return;
    const qintptr own = socket.socketDescriptor();
    if (own < 0)
        return;
    // The socket stays open in the kernel while this descriptor lives, whatever the
    // QTcpSocket does with its own.
    const int fd = ::fcntl(int(own), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return;
    const quint64 id = ++nextID_;
    auto held = std::make_unique<Held>();
    held->fd.reset(fd);
    held->deadline.setSingleShot(true);
    connect(&held->deadline, &QTimer::timeout, this, [this, id] { release(id); });
    held->deadline.start(kLingerMs);
    held_[id] = std::move(held);

    // What the socket still has to write goes out first; then the sending side is shut.
    const auto begin = [this, id] { drain(id); };
    connect(&socket, &QAbstractSocket::disconnected, this, begin, Qt::SingleShotConnection);
    connect(&socket, &QObject::destroyed, this, begin, Qt::SingleShotConnection);
}

void ControlLinger::drain(quint64 id)
{
    const auto found = held_.find(id);
    if (found == held_.end() || found->second->notifier)
        return;
    Held& held = *found->second;
    ::shutdown(held.fd.get(), SHUT_WR);
    held.notifier = std::make_unique<QSocketNotifier>(qintptr(held.fd.get()), QSocketNotifier::Read);
    QSocketNotifier* notifier = held.notifier.get();
    connect(notifier, &QSocketNotifier::activated, this, [this, id, notifier, fd = held.fd.get()] {
        char sink[16384];
        for (;;) {
            const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
            if (n > 0 || (n < 0 && errno == EINTR))
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            break; // the peer closed, or the connection failed
        }
        // Let go outside the notifier's own signal.
        notifier->setEnabled(false);
        QTimer::singleShot(0, this, [this, id] { release(id); });
    });
}

void ControlLinger::release(quint64 id)
{
    held_.erase(id);
}

} // namespace kb
