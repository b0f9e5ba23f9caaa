#include "control/ControlListener.h"

#include <QSocketNotifier>
#include <QTcpSocket>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kb {
namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

ControlListener::ControlListener(QObject* parent)
    : QObject(parent)
{
    resume_.setSingleShot(true);
    connect(&resume_, &QTimer::timeout, this, [this] {
        if (notifier_)
            notifier_->setEnabled(true);
        acceptWaiting();
    });
}

ControlListener::~ControlListener()
{
    close();
}

namespace {

// A non-blocking listening socket on `port`: dual-stack (:: taking IPv4 as well) when
// `dualStack`, else on the IPv4 address `ipv4`. -1 with errno set when it cannot be had.
int openListening(bool dualStack, quint32 ipv4, std::uint16_t port)
{
    const int fd = ::socket(dualStack ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int yes = 1;
    const int no = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    int bound = -1;
    if (dualStack) {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
        sockaddr_in6 local {};
        local.sin6_family = AF_INET6;
        local.sin6_port = htons(port);
        local.sin6_addr = in6addr_any;
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    } else {
        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        local.sin_addr.s_addr = htonl(ipv4);
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    }
    if (bound != 0 || ::listen(fd, SOMAXCONN) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

bool ControlListener::listen(const QHostAddress& address, std::uint16_t port)
{
    close();
    ipv6Failure_.clear();
    QHostAddress bound = address;
    int fd = -1;
    if (address == QHostAddress(QHostAddress::Any)) {
        fd = openListening(true, 0, port);
        if (fd < 0) {
            // A system without IPv6 (or with it switched off) still serves IPv4.
            ipv6Failure_ = systemError();
            bound = QHostAddress(QHostAddress::AnyIPv4);
            fd = openListening(false, INADDR_ANY, port);
        }
    } else {
        fd = openListening(false, address.toIPv4Address(), port);
    }
    if (fd < 0) {
        error_ = systemError();
        return false;
    }
    sockaddr_storage local {};
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    port_ = local.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6&>(local).sin6_port)
                                        : ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port);
    address_ = bound;
    fd_ = fd;
    error_.clear();
    notifier_ = std::make_unique<QSocketNotifier>(qintptr(fd_), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &ControlListener::acceptWaiting);
    return true;
}

void ControlListener::close()
{
    resume_.stop();
    if (notifier_) {
        // close() may run inside the notifier's own signal.
        notifier_->setEnabled(false);
        notifier_.release()->deleteLater();
    }
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    port_ = 0;
    address_ = QHostAddress();
}

void ControlListener::acceptWaiting()
{
    // A few at a time: under a flood of new connections, those already accepted (a
    // controller sending its token among them) must get their turn in the event loop. The
    // notifier reports the rest at once.
    for (int turn = 0; fd_ >= 0 && turn < kAcceptsPerTurn; ++turn) {
        const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                notifier_->setEnabled(false);
                resume_.start(kResourcePauseMs);
                emit outOfDescriptors();
            }
            return; // EAGAIN: none waiting
        }
        auto* socket = new QTcpSocket;
        if (!socket->setSocketDescriptor(connection)) {
            ::close(connection);
            delete socket;
            continue;
        }
        emit accepted(socket);
    }
}

} // namespace kb
