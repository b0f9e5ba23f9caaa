#pragma once

#include "app/seams/AbstractControlServer.h"
#include "control/ControlClient.h"
#include "control/ControlCommand.h"
#include "control/ControlDescriptorBudget.h"
#include "control/ControlLinger.h"
#include "control/ControlListener.h"
#include "platform/DnsServiceAdvertiser.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTimer>
#include <QWebSocketProtocol>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QAbstractSocket;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace kb {

class AppSettings;

// The network control API: a WebSocket server (plain TCP, any request path, pings
// answered) whose messages are JSON objects, one per message. Controllers switch sources,
// record, drop markers, set levels, route outputs and trigger sounds (ControlCommands),
// and follow the studio through pushed events (ControlStatus, ControlEvents).
//
// It listens on the port setting, on 127.0.0.1 only unless the local network is allowed;
// then on every interface (IPv4 and IPv6) and advertised as "Kestrelbloom" of type
// "_kestrelbloom._tcp". Each connection first gets {"event": "hello", ...}. A client on
// this machine (exactly 127.0.0.1, ::1 or ::ffff:127.0.0.1) whose handshake carries no
// Origin header is trusted at once and also gets the status; every other client, browser
// pages on this machine included, must send {"command": "auth", "token": ...} with the
// control token first. A wrong token is answered and the connection closed (code 1008).
// Frames and messages over 64 KiB end the connection (code 1009) before they are read
// whole. Every send is one compact JSON text message with sorted keys (ControlJson).
//
// Every connection costs the studio a descriptor, and the recording must never run out
// of them: the connections together (lingering closes included) stay within a cap tied to
// the open-file limit (ControlDescriptorBudget), which leaves the rest of the studio what
// it holds and a reserve on top; when the studio opens more (a recording starts), waiting
// strangers are closed until the cap holds again. Controllers on this machine (127.0.0.1,
// ::1) are not otherwise limited. A connection from another machine that has not
// authenticated is a stranger (Admission): at most `perAddress` from one address and
// `total` from all together, and never more than half the cap. When the strangers' places
// are taken, a newcomer from an address holding fewer than the address that holds the
// most takes the place of that address's oldest waiting connection, unless a connection
// of its own address was closed unauthenticated in the last kCrowdMemoryMs: a flood from
// many addresses never keeps out a controller that comes to authenticate, even when the
// addresses outnumber the places. A local newcomer at the cap takes a stranger's place.
// Others are closed as soon as they are accepted. One that has not authenticated
// `authTimeout` after it connected, opening handshake included, is closed (code 1008). A
// listener that runs out of descriptors anyway keeps its clients and tries again a moment
// later (ControlListener). Connections the server closes linger briefly while the cap
// allows (ControlLinger), so a client still sending reads its close code.
//
// A client that cannot keep up with what is sent (a large status on a slow link) gets no
// pushed events while more than kMaxUnsentBytes wait for it: it misses levels and ticks,
// and gets the status of the moment once it has caught up. One that takes nothing of what
// waits for kStallMs, or whose replies pile up beyond that and a status, is not reading
// and is dropped.
//
// While listening it pushes, to authenticated clients: the status every 0.25 s when its
// bytes changed, a timecode tick every second while recording, the levels every 0.1 s to
// subscribers and a sound tick every second while a sound plays. It follows the
// settings: turning the API on or off starts or stops it, and a new port, local-network
// choice or token restarts it, dropping every client.
//
// Threads: main thread only; sockets, timers and the advertiser's reports all deliver
// there. Errors end in lastError() and the "app" log; nothing is thrown. The token is
// never stored here and never logged.
class ControlServer final : public AbstractControlServer {
    Q_OBJECT
public:
    static constexpr std::uint16_t kDefaultPort = 9720;
    static constexpr qint64 kMaxMessageBytes = 64 * 1024;
    // What may wait to be sent to a client before its pushed events are held back.
    static constexpr qint64 kMaxUnsentBytes = 4 * 1024 * 1024;
    // How long a client that is behind may take nothing before it counts as not reading.
    static constexpr int kStallMs = 10'000;
    // How long an address whose connection was closed unauthenticated may take free
    // places only, and how many such addresses are remembered.
    static constexpr qint64 kCrowdMemoryMs = 30'000;
    static constexpr std::size_t kMaxCrowdAddresses = 4096;
    // How often the descriptors the rest of the studio holds are counted again.
    static constexpr int kBudgetIntervalMs = 500;
    static constexpr int kStatusIntervalMs = 250;
    static constexpr int kTickIntervalMs = 1000;
    static constexpr int kLevelsIntervalMs = 100;
    static constexpr int kSoundTickIntervalMs = 1000;
    static constexpr const char* kServiceName = "Kestrelbloom";
    static constexpr const char* kServiceType = "_kestrelbloom._tcp";
    static constexpr const char* kNotAuthenticatedText =
        "Not authenticated \u2013 send {\"command\":\"auth\",\"token\":\"...\"} first";
    static constexpr const char* kInvalidTokenText = "Invalid token";
    static constexpr const char* kAuthTimeoutText = "Not authenticated in time";

    // Limits on connections from other machines that have not authenticated.
    struct Admission {
        int perAddress = 16;
        int total = 128;
        std::chrono::milliseconds authTimeout{5000};
    };

    explicit ControlServer(QObject* parent = nullptr);
    ~ControlServer() override;

    // Also starts following the state's control settings.
    void setAppState(AppState* state) override;
    // Listens and starts the push timers; nothing while listening or without a state. A
    // port that cannot be bound leaves it stopped with lastError() set and no timers.
    void start() override;
    // Closes the listener and every connection (code 1001), stops the timers and the
    // advertisement. Safe when stopped.
    void stop() override;

    // Where it listens, while it does.
    std::optional<std::uint16_t> listeningPort() const;
    QHostAddress listeningAddress() const;
    bool timersRunning() const { return statusTimer_.isActive(); }
    const DnsServiceAdvertiser& advertiser() const { return advertiser_; }
    const ControlLinger& linger() const { return linger_; }
    // For new connections from now on.
    void setAdmission(const Admission& admission) { admission_ = admission; }
    const Admission& admission() const { return admission_; }
    // Connections whose opening handshake has not finished.
    int handshakeCount() const { return int(handshakes_.size()); }

private:
    void followSettings(AppSettings& settings);
    void restart();

    // Admission (ControlServerAdmission.cpp): TCP connections, their limits and deadline.
    struct Handshake {
        QPointer<QTcpSocket> socket;
        PeerKey peer{};
        bool isLocal = false;
        QElapsedTimer since;
    };
    // A connection from another machine that has not authenticated: one of the two.
    struct Stranger {
        PeerKey peer{};
        qint64 ageNs = 0;
        QTcpSocket* handshake = nullptr;
        QWebSocket* client = nullptr;
    };
    void acceptTcp(QTcpSocket* socket);
    // Whether `peer` may connect now, after closing a waiting stranger when that is how.
    bool makeRoom(const PeerKey& peer, bool isLocal);
    std::vector<Stranger> strangers() const;
    // The descriptors the connections hold, the listener's and lingering closes' included.
    int ownDescriptors() const;
    // Closes the oldest connection of the address in `waiting` that holds the most, when
    // it holds more than `newcomerHolds`; takes it out of `waiting`.
    bool closeOneOf(std::vector<Stranger>& waiting, int newcomerHolds);
    // Remembers that a connection from `peer` was closed or refused unauthenticated.
    void rememberCrowd(const PeerKey& peer);
    bool inCrowd(const PeerKey& peer) const;
    // Closes at once, with no close frame and no lingering.
    void abortNow(QAbstractSocket& socket);
    void abortNow(QWebSocket& socket);
    void refreshDescriptorBudget();
    void listenerOutOfDescriptors();
    void enforceDeadline(QWebSocket* socket, qint64 elapsedMs);
    std::optional<Handshake> takeHandshake(const QWebSocket& socket);

    // Connections.
    void acceptPending();
    void accept(QWebSocket* socket, const Handshake& handshake);
    void removeClient(QWebSocket* socket);
    void listenerFailed(const QString& error);
    ControlClient* client(QWebSocket* socket);

    // Commands.
    void handle(QWebSocket* socket, const QByteArray& message);
    void authenticate(QWebSocket* socket, const ControlCommand& command);

    // Closes `socket` with `code` after what was queued, and deletes it when the peer has
    // answered (or after a grace time).
    static void closeAndDelete(QWebSocket* socket, QWebSocketProtocol::CloseCode code, const QString& reason);

    // Sending. Pushed events, and statuses, wait while a client is behind; replies do not.
    enum class Delivery { reply, status, push };
    void send(QWebSocket* socket, const QString& text, Delivery delivery = Delivery::reply);
    void dropNotReading(QWebSocket* socket);
    void caughtUp(QWebSocket* socket);
    void reply(QWebSocket* socket, const QString& command, const std::optional<QString>& error);
    void sendStatus(QWebSocket* socket);
    void broadcast(const QByteArray& message, Delivery delivery,
                   const std::function<bool(const ControlClient&)>& receives);

    // Pushed events (ControlServerPushes.cpp).
    void startTimers();
    void stopTimers();
    void pushStatusIfChanged();
    void pushTick();
    void pushLevels();
    void pushSoundTick();
    void syncSoundTickTimer();

    // The listening socket; the WebSocket server only does the opening handshakes of the
    // connections it is handed.
    std::unique_ptr<ControlListener> tcpListener_;
    std::unique_ptr<QWebSocketServer> listener_;
    std::map<QTcpSocket*, Handshake> handshakes_;
    std::map<QWebSocket*, ControlClient> clients_;
    Admission admission_;
    int descriptorCap_ = ControlDescriptorBudget::kMinimumCap;
    // Addresses whose connections were closed or refused unauthenticated, and when.
    std::map<PeerKey, QElapsedTimer> crowd_;
    QTimer budgetTimer_;
    // Set while the server aborts a socket itself: nothing lingers then.
    bool aborting_ = false;
    ControlLinger linger_;
    QElapsedTimer lastRefusalLog_;
    QElapsedTimer lastResourceLog_;
    QElapsedTimer lastTimeoutLog_;
    QTimer statusTimer_;
    QTimer tickTimer_;
    QTimer levelsTimer_;
    QTimer soundTickTimer_;
    std::optional<QByteArray> lastStatusData_;
    // The size of the latest status built: the most a reading client can be behind by.
    qint64 lastStatusBytes_ = 0;
    DnsServiceAdvertiser advertiser_;
    QPointer<AppSettings> followedSettings_;
};

} // namespace kb
