// The control server's admission of connections: each accepted TCP connection is weighed
// against the descriptors the connections may hold and the places of connections from
// other machines that have not authenticated, handed to the WebSocket server for its
// opening handshake, and closed when it has not authenticated in time.

#include "control/ControlServer.h"

#include "control/ControlAccess.h"
#include "log/Log.h"
#include "platform/OpenFileLimit.h"

#include <QScopedValueRollback>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <climits>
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

PeerKey keyOf(const QHostAddress& address)
{
    PeerKey key{};
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    if (isIPv4) {
        key[10] = key[11] = 0xff;
        for (int i = 0; i < 4; ++i)
            key[std::size_t(12 + i)] = quint8(ipv4 >> (24 - 8 * i));
        return key;
    }
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    std::copy(std::begin(bytes.c), std::end(bytes.c), key.begin());
    return key;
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

int ControlServer::ownDescriptors() const
{
    return (tcpListener_ ? 1 : 0) + int(handshakes_.size()) + int(clients_.size()) + linger_.lingering();
}

std::vector<ControlServer::Stranger> ControlServer::strangers() const
{
    std::vector<Stranger> found;
    found.reserve(handshakes_.size() + clients_.size());
    for (const auto& [tcp, handshake] : handshakes_) {
        if (!handshake.isLocal)
            found.push_back({handshake.peer, handshake.since.nsecsElapsed(), tcp, nullptr});
    }
    for (const auto& [socket, client] : clients_) {
        if (!client.isAuthenticated && !client.isLocal)
            found.push_back({client.peer, client.since.nsecsElapsed(), nullptr, socket});
    }
    return found;
}

bool ControlServer::makeRoom(const PeerKey& peer, bool isLocal)
{
    std::vector<Stranger> waiting = strangers();
    // Controllers on this machine are limited by the descriptors only, and come before
    // strangers.
    if (isLocal)
        return ownDescriptors() < descriptorCap_ || closeOneOf(waiting, -1);
    const int holds = int(std::count_if(waiting.begin(), waiting.end(), [&](const Stranger& s) { return s.peer == peer; }));
    const int places = ControlDescriptorBudget::strangerShare(descriptorCap_, admission_.total);
    const bool admitted = holds < admission_.perAddress
                          && ((int(waiting.size()) < places && ownDescriptors() < descriptorCap_)
                              || (!inCrowd(peer) && closeOneOf(waiting, holds)));
    if (!admitted)
        rememberCrowd(peer);
    return admitted;
}

void ControlServer::rememberCrowd(const PeerKey& peer)
{
    if (crowd_.size() >= kMaxCrowdAddresses)
        std::erase_if(crowd_, [](const auto& entry) { return entry.second.elapsed() > kCrowdMemoryMs; });
    if (crowd_.size() < kMaxCrowdAddresses || crowd_.contains(peer))
        crowd_[peer].start();
}

bool ControlServer::inCrowd(const PeerKey& peer) const
{
    const auto found = crowd_.find(peer);
    return found != crowd_.end() && found->second.elapsed() <= kCrowdMemoryMs;
}

bool ControlServer::closeOneOf(std::vector<Stranger>& waiting, int newcomerHolds)
{
    if (waiting.empty())
        return false;
    std::sort(waiting.begin(), waiting.end(), [](const Stranger& a, const Stranger& b) { return a.peer < b.peer; });
    // The address that holds the most; of those that hold as many, the one whose oldest
    // waited longest, so a connection that just came is the last to go.
    int mostCount = 0;
    std::size_t mostOldest = 0;
    for (std::size_t first = 0; first < waiting.size();) {
        std::size_t oldest = first;
        std::size_t end = first;
        for (; end < waiting.size() && waiting[end].peer == waiting[first].peer; ++end) {
            if (waiting[end].ageNs > waiting[oldest].ageNs)
                oldest = end;
        }
        const int count = int(end - first);
        if (count > mostCount || (count == mostCount && waiting[oldest].ageNs > waiting[mostOldest].ageNs)) {
            mostCount = count;
            mostOldest = oldest;
        }
        first = end;
    }
    if (mostCount <= newcomerHolds)
        return false;
    const Stranger victim = waiting[mostOldest];
    waiting.erase(waiting.begin() + std::ptrdiff_t(mostOldest));
    rememberCrowd(victim.peer);
    if (victim.handshake) {
        handshakes_.erase(victim.handshake);
        abortNow(*victim.handshake); // the WebSocket server deletes it once it is disconnected
    } else {
        abortNow(*victim.client);
        removeClient(victim.client);
    }
    return true;
}

void ControlServer::abortNow(QAbstractSocket& socket)
{
    const QScopedValueRollback guard(aborting_, true);
    socket.abort();
}

void ControlServer::abortNow(QWebSocket& socket)
{
    const QScopedValueRollback guard(aborting_, true);
    socket.abort();
}

void ControlServer::acceptTcp(QTcpSocket* socket)
{
    // Owned here; deleted once it is closed (by the WebSocket server while it shakes hands).
    socket->setParent(this);
    const QHostAddress peer = socket->peerAddress();
    const PeerKey key = keyOf(peer);
    const bool isLocal = ControlAccess::isLoopback(peer);
    if (!makeRoom(key, isLocal)) {
        if (logTurn(lastRefusalLog_))
            qCWarning(Log::app, "Control-API: for mange forbindelser uden godkendelse – afviser %s",
                      qUtf8Printable(plain(peer).toString()));
        socket->abort();
        socket->deleteLater();
        return;
    }
    Handshake handshake{socket, key, isLocal, {}};
    handshake.since.start();
    handshakes_[socket] = handshake;
    // A handshake that fails or stops ends here; the WebSocket server deletes the socket.
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { handshakes_.erase(socket); });
    connect(socket, &QObject::destroyed, this, [this, socket] { handshakes_.erase(socket); });
    // Closing lingers, so a client still sending reads its close code; not when the server
    // aborts it, nor beyond the descriptors the connections may hold.
    connect(socket, &QIODevice::aboutToClose, this, [this, socket] {
        if (!aborting_ && !handshakes_.contains(socket) && ownDescriptors() < descriptorCap_)
            linger_.hold(*socket);
    });
    QTimer::singleShot(admission_.authTimeout, socket, [this, socket, key, isLocal] {
        if (handshakes_.erase(socket) == 0)
            return;
        if (!isLocal)
            rememberCrowd(key);
        abortNow(*socket); // the WebSocket server deletes it once it is disconnected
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
        if (!entry->isLocal)
            rememberCrowd(entry->peer);
        if (logTurn(lastTimeoutLog_))
            qCInfo(Log::app, "Control-API: klient %s godkendte sig ikke i tide – forbindelsen lukkes",
                   qUtf8Printable(plain(socket->peerAddress()).toString()));
        closeAndDelete(socket, QWebSocketProtocol::CloseCodePolicyViolated, QString::fromLatin1(kAuthTimeoutText));
    });
}

// Counts what the rest of the studio holds now. When that grew into the reserve (a
// recording started), waiting strangers give their descriptors back.
void ControlServer::refreshDescriptorBudget()
{
    const int own = ownDescriptors();
    const auto inUse = OpenFileLimit::openDescriptors();
    const std::uint64_t limit = OpenFileLimit::current();
    // Without the count, the rest is taken to hold a quarter of the limit.
    const int others = inUse ? *inUse - own : int(std::min<std::uint64_t>(limit / 4, INT_MAX));
    descriptorCap_ = ControlDescriptorBudget::connectionCap(limit, others);
    std::vector<Stranger> waiting = strangers();
    while (ownDescriptors() > descriptorCap_ && closeOneOf(waiting, -1)) {
    }
    std::erase_if(crowd_, [](const auto& entry) { return entry.second.elapsed() > kCrowdMemoryMs; });
}

// Out of descriptors (the process or the system): the listener waits a moment and tries
// again; the clients stay. Logged at most every ten seconds.
void ControlServer::listenerOutOfDescriptors()
{
    if (logTurn(lastResourceLog_))
        qCWarning(Log::app, "Control-API: ingen ledige fildeskriptorer – nye forbindelser venter et øjeblik");
    refreshDescriptorBudget();
}

} // namespace kb
