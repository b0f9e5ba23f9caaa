#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>

class QSocketNotifier;
class QTcpSocket;

namespace kb {

// The control server's listening TCP socket. Unlike QTcpServer, which retries a failed
// accept at once, over and over, while the process has no descriptor left (the main
// thread then spins and the studio freezes), it stops accepting for kResourcePauseMs
// when there is none, and tries again after; the connections wait in the kernel's queue
// meanwhile.
//
// Listening on QHostAddress::Any takes IPv4 and IPv6 on one socket, or IPv4 alone
// (0.0.0.0) when that socket cannot be had (a kernel without IPv6); on
// QHostAddress::LocalHost only 127.0.0.1. Main thread.
class ControlListener final : public QObject {
    Q_OBJECT
public:
    static constexpr int kResourcePauseMs = 500;
    static constexpr int kAcceptsPerTurn = 32;

    explicit ControlListener(QObject* parent = nullptr);
    ~ControlListener() override;

    // False with errorString() when the address or port cannot be had.
    bool listen(const QHostAddress& address, std::uint16_t port);
    void close();
    bool isListening() const { return fd_ >= 0; }
    QString errorString() const { return error_; }
    std::uint16_t serverPort() const { return port_; }
    // QHostAddress::AnyIPv4 when listening on every interface fell back to IPv4.
    QHostAddress serverAddress() const { return address_; }
    // Why the dual-stack socket could not be had, when it fell back; empty otherwise.
    QString ipv6Failure() const { return ipv6Failure_; }

signals:
    // One new connection; the receiver owns the socket (it has no parent).
    void accepted(QTcpSocket* socket);
    // Accepting stopped for a moment: no descriptor was free.
    void outOfDescriptors();

private:
    void acceptWaiting();

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer resume_;
    QString error_;
    QString ipv6Failure_;
    std::uint16_t port_ = 0;
    QHostAddress address_;
};

} // namespace kb
