#pragma once

#include "app/seams/AbstractControlServer.h"
#include "control/ControlClient.h"
#include "control/ControlCommand.h"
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
// A connection that is not trusted costs the studio a descriptor until it authenticates,
// so such connections are limited (Admission): at most `perAddress` from one
// address and `total` from all others together (the loopback address counts only
// against its own share, so a crowd on the network never locks out a controller on this
// machine); one over the limit is closed as soon as it is accepted, and one that has not
// authenticated `authTimeout` after it connected, opening handshake included, is closed
// (code 1008). A listener that runs out of descriptors keeps its clients and tries again
// a moment later (ControlListener). Connections the server closes linger briefly (ControlLinger), so a
// client still sending reads its close code.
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
    // A client that has this much waiting to be sent has stopped reading; it is dropped.
    static constexpr qint64 kMaxUnsentBytes = 4 * 1024 * 1024;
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

    // Limits on connections that have not authenticated.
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
        QHostAddress peer;
        QElapsedTimer since;
    };
    void acceptTcp(QTcpSocket* socket);
    bool admits(const QHostAddress& peer) const;
    // The peers of the connections that have not authenticated, handshakes included.
    std::vector<QHostAddress> unauthenticatedPeers() const;
    void listenerOutOfDescriptors();
    void enforceDeadline(QWebSocket* socket, qint64 elapsedMs);
    std::optional<Handshake> takeHandshake(const QWebSocket& socket);

    // Connections.
    void acceptPending();
    void accept(QWebSocket* socket, const QElapsedTimer& since);
    void removeClient(QWebSocket* socket);
    void listenerFailed(const QString& error);
    ControlClient* client(QWebSocket* socket);

    // Commands.
    void handle(QWebSocket* socket, const QByteArray& message);
    void authenticate(QWebSocket* socket, const ControlCommand& command);

    // Closes `socket` with `code` after what was queued, and deletes it when the peer has
    // answered (or after a grace time).
    static void closeAndDelete(QWebSocket* socket, QWebSocketProtocol::CloseCode code, const QString& reason);

    // Sending.
    void send(QWebSocket* socket, const QString& text);
    void reply(QWebSocket* socket, const QString& command, const std::optional<QString>& error);
    void sendStatus(QWebSocket* socket);
    void broadcast(const QByteArray& message, const std::function<bool(const ControlClient&)>& receives);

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
    ControlLinger linger_;
    QElapsedTimer lastRefusalLog_;
    QElapsedTimer lastResourceLog_;
    QElapsedTimer lastTimeoutLog_;
    QTimer statusTimer_;
    QTimer tickTimer_;
    QTimer levelsTimer_;
    QTimer soundTickTimer_;
    std::optional<QByteArray> lastStatusData_;
    DnsServiceAdvertiser advertiser_;
    QPointer<AppSettings> followedSettings_;
};

} // namespace kb
