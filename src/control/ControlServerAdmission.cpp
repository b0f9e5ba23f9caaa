// The control server's admission of connections: each accepted TCP connection is counted
// against the limits for connections that have not authenticated, handed to the
// WebSocket server for its opening handshake, and closed when it has not authenticated
// in time.

#include "control/ControlServer.h"

#include "control/ControlAccess.h"
#include "log/Log.h"

#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <vector>

namespace kb {
namespace {

// Refusals and time-outs are logged at most this often: a flood must not flood the log.
constexpr qint64 kRefusalLogIntervalMs = 10'000;

// One form per address: an IPv4 client of a dual-stack listener arrives as ::ffff:a.b.c.d.
QHostAddress plain(const QHostAddress& address)
{
    bool mapped = false;
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(ipv4) : address;
}

bool sameAddress(const QHostAddress& a, const QHostAddress& b)
{
    return plain(a).isEqual(plain(b), QHostAddress::StrictConversion);
}

// Whether a line that `last` keeps the time of may be logged now; starts its interval.
bool logTurn(QElapsedTimer& last)
{
    if (last.isValid() && last.elapsed() < kRefusalLogIntervalMs)
        return false;
    last.start();
    return true;
}

} // namespace

std::vector<QHostAddress> ControlServer::unauthenticatedPeers() const
{
    std::vector<QHostAddress> peers;
    for (const auto& [tcp, handshake] : handshakes_)
        peers.push_back(handshake.peer);
    for (const auto& [socket, client] : clients_)
        if (!client.isAuthenticated && client.socket)
            peers.push_back(client.socket->peerAddress());
    return peers;
}

bool ControlServer::admits(const QHostAddress& peer) const
{
    const std::vector<QHostAddress> peers = unauthenticatedPeers();
    const auto fromPeer = std::count_if(peers.begin(), peers.end(), [&](const auto& p) { return sameAddress(p, peer); });
    if (fromPeer >= admission_.perAddress)
        return false;
    // The loopback addresses have their own share only: a crowd from the network must not
    // keep a controller on this machine out.
    if (ControlAccess::isLoopback(peer))
        return true;
    const auto others =
        std::count_if(peers.begin(), peers.end(), [](const auto& p) { return !ControlAccess::isLoopback(p); });
    return others < admission_.total;
}

void ControlServer::acceptTcp(QTcpSocket* socket)
{
    // Owned here; deleted once it is closed (by the WebSocket server while it shakes hands).
    socket->setParent(this);
    const QHostAddress peer = socket->peerAddress();
    if (!admits(peer)) {
        if (logTurn(lastRefusalLog_))
            qCWarning(Log::app, "Control-API: for mange forbindelser uden godkendelse – afviser %s",
                      qUtf8Printable(plain(peer).toString()));
        socket->abort();
        socket->deleteLater();
        return;
    }
    Handshake handshake{socket, peer, {}};
    handshake.since.start();
    handshakes_[socket] = handshake;
    // A handshake that fails or stops ends here; the WebSocket server deletes the socket.
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { handshakes_.erase(socket); });
    connect(socket, &QObject::destroyed, this, [this, socket] { handshakes_.erase(socket); });
    // Closing lingers, so a client still sending reads its close code.
    connect(socket, &QIODevice::aboutToClose, this, [this, socket] {
        if (!handshakes_.contains(socket))
            linger_.hold(*socket);
    });
    QTimer::singleShot(admission_.authTimeout, socket, [this, socket] {
        if (handshakes_.erase(socket) == 0)
            return;
        disconnect(socket, &QIODevice::aboutToClose, this, nullptr); // nothing to linger for
        socket->abort(); // the WebSocket server deletes it once it is disconnected
    });
    listener_->handleConnection(socket);
}

std::optional<ControlServer::Handshake> ControlServer::takeHandshake(const QWebSocket& socket)
{
    for (auto it = handshakes_.begin(); it != handshakes_.end(); ++it) {
        const QTcpSocket* tcp = it->second.socket.data();
        if (tcp && tcp->peerPort() == socket.peerPort() && tcp->localPort() == socket.localPort()
            && tcp->peerAddress() == socket.peerAddress() && tcp->localAddress() == socket.localAddress()) {
            Handshake handshake = it->second;
            handshakes_.erase(it);
            return handshake;
        }
    }
    return std::nullopt;
}

void ControlServer::enforceDeadline(QWebSocket* socket, qint64 elapsedMs)
{
    const qint64 left = std::max<qint64>(0, admission_.authTimeout.count() - elapsedMs);
    QTimer::singleShot(std::chrono::milliseconds(left), socket, [this, socket] {
        ControlClient* entry = client(socket);
        if (!entry || entry->isAuthenticated || entry->isRejected)
            return;
        entry->isRejected = true;
        if (logTurn(lastTimeoutLog_))
            qCInfo(Log::app, "Control-API: klient %s godkendte sig ikke i tide – forbindelsen lukkes",
                   qUtf8Printable(plain(socket->peerAddress()).toString()));
        closeAndDelete(socket, QWebSocketProtocol::CloseCodePolicyViolated, QString::fromLatin1(kAuthTimeoutText));
    });
}

// Out of descriptors (the process or the system): the listener waits a moment and tries
// again; the clients stay. Logged at most every ten seconds.
void ControlServer::listenerOutOfDescriptors()
{
    if (logTurn(lastResourceLog_))
        qCWarning(Log::app, "Control-API: ingen ledige fildeskriptorer – nye forbindelser venter et øjeblik");
}

} // namespace kb
