/*
 * Runs the control API from listening socket to answered command. Settings changes drive start()
 * and stop(); between them, TCP connections become WebSockets, enter clients_ through accept(),
 * and have their messages decoded, checked for authentication and run by handle(). Everything sent
 * to a client goes through send(), which skips, postpones or refuses data when the client reads
 * too slowly. Sending or running a command can drop a client, so clients_ is the authority on who
 * is still connected and is looked up again after such steps.
 */
#include "control/ControlServer.h"

#include "app/state/AppState.h"
#include "control/ControlAccess.h"
#include "control/ControlCommands.h"
#include "control/ControlJson.h"
#include "control/ControlListener.h"
#include "control/ControlStatus.h"
#include "log/Log.h"
#include "platform/ApplicationInfo.h"

#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

namespace kb {
namespace {

// How long a closed connection may take to say goodbye before its socket is dropped.
constexpr int kCloseGraceMs = 5000;
// How long a refused client's last messages are read (and ignored) before its connection
// closes. Closing a TCP connection with unread input resets it, and a reset can make the
// peer lose the reply and the close code that were sent just before.
constexpr int kRefusalDrainMs = 100;

} // namespace

// The handlers are set up before close(), since the connection may end during that call. The
// socket is the context of both, so a timer still pending dies with it. A peer that never
// completes the close is aborted after the grace time.
void ControlServer::closeAndDelete(QWebSocket* socket, QWebSocketProtocol::CloseCode code, const QString& reason)
{
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kCloseGraceMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->flush();
    socket->close(code, reason);
}

ControlServer::ControlServer(QObject* parent)
    : AbstractControlServer(parent)
{
    // Only sets the timers up; start() sets them going. Precise timers are asked for because Qt's
    // default coarse ones may be off by about 5 percent of the interval.
    const auto setUpTimer = [this](QTimer& timer, int intervalMs, void (ControlServer::*work)()) {
        timer.setInterval(intervalMs);
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, this, work);
    };
    setUpTimer(statusTimer_, kStatusIntervalMs, &ControlServer::pushStatusIfChanged);
    setUpTimer(tickTimer_, kTickIntervalMs, &ControlServer::pushTick);
    setUpTimer(levelsTimer_, kLevelsIntervalMs, &ControlServer::pushLevels);
    setUpTimer(soundTickTimer_, kSoundTickIntervalMs, &ControlServer::pushSoundTick);
    budgetTimer_.setInterval(kBudgetIntervalMs);
    connect(&budgetTimer_, &QTimer::timeout, this, &ControlServer::refreshDescriptorBudget);
}

ControlServer::~ControlServer()
{
    stop();
}

void ControlServer::setAppState(AppState* state)
{
    AbstractControlServer::setAppState(state);
    if (state)
        followSettings(state->settings());
}

void ControlServer::followSettings(AppSettings& settings)
{
    // Connecting to the same settings twice would run start(), stop() or restart() twice for one
    // change.
    if (followedSettings_ == &settings)
        return;
    if (followedSettings_)
        disconnect(followedSettings_, nullptr, this, nullptr);
    followedSettings_ = &settings;
    connect(&settings, &AppSettings::controlAPIEnabledChanged, this, [this, &settings] {
        if (settings.controlAPIEnabled())
            start();
        else
            stop();
    });
    connect(&settings, &AppSettings::controlAPIPortChanged, this, &ControlServer::restart);
    connect(&settings, &AppSettings::controlAPIAllowLANChanged, this, &ControlServer::restart);
    connect(&settings, &AppSettings::controlAPITokenChanged, this, &ControlServer::restart);
}

// A new port, local-network choice or token: every client reconnects (and, when remote,
// authenticates again with the new token).
void ControlServer::restart()
{
    // While the API is switched off a change needs no action, since start() reads the settings
    // afresh.
    const AppState* state = appState();
    if (!state || !state->settings().controlAPIEnabled())
        return;
    stop();
    start();
}

void ControlServer::start()
{
    // Makes a repeated start() do nothing. A failed listen leaves listener_ empty, so a later call
    // tries again.
    if (listener_)
        return;
    const AppState* state = appState();
    if (!state)
        return;
    setLastError(std::nullopt);

    const AppSettings& settings = state->settings();
    const std::int64_t configured = settings.controlAPIPort();
    // The range is checked before narrowing to 16 bits, where 70000 would silently become 4464; a
    // configured 0 would let the system pick a port. Both get the default instead.
    const auto port = configured >= 1 && configured <= 65535 ? std::uint16_t(configured) : kDefaultPort;
    const bool lan = settings.controlAPIAllowLAN();

    // Kept local until it listens, so a failure returns with the members untouched and the
    // half-made listener destroyed.
    auto tcpListener = std::make_unique<ControlListener>();
    if (!tcpListener->listen(lan ? QHostAddress(QHostAddress::Any) : QHostAddress(QHostAddress::LocalHost), port)) {
        const QString error = tcpListener->errorString();
        setLastError(error);
        qCWarning(Log::app, "Control-API kunne ikke starte: %s", qUtf8Printable(error));
        return;
    }
    if (!tcpListener->ipv6Failure().isEmpty())
        qCWarning(Log::app, "Control-API: IPv6 kan ikke bruges (%s) – lytter kun på IPv4",
                  qUtf8Printable(tcpListener->ipv6Failure()));
    // Handshakes only: the connections come from tcpListener_ (ControlServerAdmission.cpp).
    auto listener = std::make_unique<QWebSocketServer>(QStringLiteral("Kestrelbloom"), QWebSocketServer::NonSecureMode);
    connect(tcpListener.get(), &ControlListener::accepted, this, &ControlServer::acceptTcp);
    connect(tcpListener.get(), &ControlListener::outOfDescriptors, this, &ControlServer::listenerOutOfDescriptors);
    connect(listener.get(), &QWebSocketServer::newConnection, this, &ControlServer::acceptPending);
    tcpListener_ = std::move(tcpListener);
    listener_ = std::move(listener);
    // Connections are accepted from the event loop, so the budget is worked out before the first
    // one can arrive.
    refreshDescriptorBudget();
    budgetTimer_.start();
    // Without local-network access the server listens on loopback only, and announcing it to other
    // machines would be pointless.
    if (lan)
        advertiser_.advertise(QString::fromLatin1(kServiceName), QString::fromLatin1(kServiceType), port);
    startTimers();
    setIsRunning(true);
    qCInfo(Log::app, "Control-API lytter på port %ld (LAN: %d)", long(configured), int(lan));
}

void ControlServer::stop()
{
    if (tcpListener_) {
        // Closed now (the port is free at once); deleted later, as stop() may run inside
        // one of its own signals.
        disconnect(tcpListener_.get(), nullptr, this, nullptr);
        tcpListener_->close();
        tcpListener_.release()->deleteLater();
    }
    if (listener_) {
        disconnect(listener_.get(), nullptr, this, nullptr);
        listener_.release()->deleteLater();
    }
    // The table is emptied before any socket is aborted, so work set off by an abort finds no old
    // entries and cannot disturb this loop.
    for (auto& [tcp, handshake] : std::exchange(handshakes_, {})) {
        if (handshake.socket) {
            disconnect(handshake.socket, nullptr, this, nullptr);
            handshake.socket->abort();
            handshake.socket->deleteLater();
        }
    }
    auto clients = std::move(clients_);
    // A moved-from container is valid but its content is unspecified, so it is cleared explicitly.
    clients_.clear();
    for (auto& [socket, client] : clients) {
        // Cut off first so that the end of the connection does not reach removeClient();
        // closeAndDelete() sees to the deletion from here.
        disconnect(socket, nullptr, this, nullptr);
        closeAndDelete(socket, QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("Server stopped"));
    }
    setClientCount(0);
    setIsRunning(false);
    stopTimers();
    budgetTimer_.stop();
    advertiser_.withdraw();
}

std::optional<std::uint16_t> ControlServer::listeningPort() const
{
    return tcpListener_ ? std::optional(tcpListener_->serverPort()) : std::nullopt;
}

QHostAddress ControlServer::listeningAddress() const
{
    return tcpListener_ ? tcpListener_->serverAddress() : QHostAddress();
}

void ControlServer::listenerFailed(const QString& error)
{
    setIsRunning(false);
    // stop() below leaves the error alone, so it can still be read until the next start() clears
    // it.
    setLastError(error);
    qCWarning(Log::app, "Control-API fejlede: %s", qUtf8Printable(error));
    stop();
}

void ControlServer::acceptPending()
{
    // The listener is tested on every turn, so the loop ends if accepting a client led to stop().
    while (listener_ && listener_->hasPendingConnections()) {
        QWebSocket* socket = listener_->nextPendingConnection();
        if (!socket)
            continue;
        const auto handshake = takeHandshake(*socket);
        if (!handshake) {
            // Not one of ours any more (its deadline passed as the handshake ended).
            socket->abort();
            socket->deleteLater();
            continue;
        }
        accept(socket, *handshake);
    }
}

void ControlServer::accept(QWebSocket* socket, const Handshake& handshake)
{
    socket->setParent(this);
    // Larger frames and messages end the connection as soon as their length is known.
    socket->setMaxAllowedIncomingFrameSize(quint64(kMaxMessageBytes));
    socket->setMaxAllowedIncomingMessageSize(quint64(kMaxMessageBytes));

    ControlClient entry;
    entry.socket = socket;
    entry.isAuthenticated =
        ControlAccess::trustedWithoutToken(socket->peerAddress(), ControlAccess::hasOrigin(*socket));
    entry.peer = handshake.peer;
    entry.isLocal = handshake.isLocal;
    entry.since = handshake.since;
    // Entered before anything is connected or sent, because send() and handle() look the client up
    // here.
    clients_[socket] = entry;
    setClientCount(qint64(clients_.size()));

    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& message) { handle(socket, message.toUtf8()); });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, socket](const QByteArray& message) { handle(socket, message); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { removeClient(socket); });
    connect(socket, &QWebSocket::bytesWritten, this, [this, socket] { caughtUp(socket); });

    // The greeting goes to every client, authenticated or not, and before the first status. A
    // client that must still authenticate gets no status yet, and the time it has already used
    // since connecting is passed on to its deadline.
    send(socket, QString::fromUtf8(ControlJson::serialize(ControlJson::hello(ApplicationInfo::shortVersion()))));
    if (entry.isAuthenticated)
        sendStatus(socket);
    else
        enforceDeadline(socket, handshake.since.elapsed());
}

void ControlServer::removeClient(QWebSocket* socket)
{
    // A second call for the same socket stops here, so the count and the deletion are handled
    // once.
    if (clients_.erase(socket) == 0)
        return;
    setClientCount(qint64(clients_.size()));
    disconnect(socket, nullptr, this, nullptr);
    socket->deleteLater();
}

ControlClient* ControlServer::client(QWebSocket* socket)
{
    const auto found = clients_.find(socket);
    // The pointer holds only while the client is in the table. Look it up again after any call
    // that may drop clients.
    return found == clients_.end() ? nullptr : &found->second;
}

void ControlServer::handle(QWebSocket* socket, const QByteArray& message)
{
    ControlClient* sender = client(socket);
    // A rejected client stays connected briefly while its refusal goes out; whatever it sends in
    // that time, even a correct token, is ignored.
    if (message.isEmpty() || !sender || sender->isRejected || socket->state() != QAbstractSocket::ConnectedState)
        return;
    QString error;
    const auto command = ControlCommand::decode(message, &error);
    if (!command) {
        // Undecodable input has no command name to echo, so the reply names "?". The connection
        // stays open.
        reply(socket, QStringLiteral("?"), QStringLiteral("Invalid JSON: ") + error);
        return;
    }
    // Before authentication "auth" is the one command acted on; others are refused without ever
    // reaching run().
    if (!sender->isAuthenticated) {
        if (command->command == QLatin1String("auth"))
            authenticate(socket, *command);
        else
            reply(socket, command->command, QString::fromUtf8(kNotAuthenticatedText));
        return;
    }
    AppState* state = appState();
    if (!state)
        return;
    // The views follow a program change once the reply is on its way.
    const AppState::ProgramNotificationHold hold(*state);
    const auto outcome = ControlCommands::run(*state, *sender, *command);
    // The command may have led to this client being dropped, for example by stopping the server,
    // and then there is nobody to answer.
    if (!client(socket))
        return;
    if (outcome.sendStatus) {
        sendStatus(socket);
        // reply() flushes by itself but sendStatus() does not, so the status answer is pushed out
        // here.
        socket->flush();
    } else {
        reply(socket, command->command, outcome.error);
    }
}

void ControlServer::authenticate(QWebSocket* socket, const ControlCommand& command)
{
    const AppState* state = appState();
    // A missing state, a missing token and a wrong token all get the same refusal.
    if (!state || !command.token || !ControlAccess::tokenMatches(*command.token, state->settings().controlAPIToken())) {
        reply(socket, QStringLiteral("auth"), QString::fromLatin1(kInvalidTokenText));
        socket->flush();
        client(socket)->isRejected = true;
        // The client leaves the table when the close completes.
        QTimer::singleShot(kRefusalDrainMs, socket, [socket] {
            closeAndDelete(socket, QWebSocketProtocol::CloseCodePolicyViolated, QString::fromLatin1(kInvalidTokenText));
        });
        return;
    }
    client(socket)->isAuthenticated = true;
    reply(socket, QStringLiteral("auth"), std::nullopt);
    sendStatus(socket);
}

void ControlServer::send(QWebSocket* socket, const QString& text, Delivery delivery)
{
    ControlClient* entry = client(socket);
    const qint64 waiting = socket->bytesToWrite();
    // Pushed messages are skipped while too much is waiting, since a newer one will follow. A
    // skipped status is remembered for caughtUp(), and replies are never skipped because the
    // client waits for them.
    if (entry && delivery != Delivery::reply && waiting > kMaxUnsentBytes) {
        // lastProgress restarts whenever bytes are taken, so this measures a standstill, not
        // slowness: a slow client that keeps reading is kept.
        if (entry->lastProgress.isValid() && entry->lastProgress.elapsed() > kStallMs)
            dropNotReading(socket);
        else if (delivery == Delivery::status)
            entry->statusPending = true;
        return;
    }
    // A reading client is behind by at most one status more than that; replies piling up
    // beyond are asked for and not read.
    if (waiting > kMaxUnsentBytes + lastStatusBytes_) {
        dropNotReading(socket);
        return;
    }
    if (entry) {
        // The stall clock starts with the first waiting data; otherwise a long quiet spell before
        // it would count as a standstill.
        if (waiting == 0)
            entry->lastProgress.start();
        if (delivery == Delivery::status)
            entry->statusPending = false;
    }
    socket->sendTextMessage(text);
}

void ControlServer::dropNotReading(QWebSocket* socket)
{
    qCWarning(Log::app, "Control-API: klient %s læser ikke – forbindelsen lukkes",
              qUtf8Printable(socket->peerAddress().toString()));
    // Aborted rather than closed, because a close frame would queue behind the very data the
    // client is not reading.
    abortNow(*socket);
}

// The connection took some of what waits for it.
void ControlServer::caughtUp(QWebSocket* socket)
{
    ControlClient* entry = client(socket);
    if (!entry)
        return;
    entry->lastProgress.start();
    // The postponed status is built anew from the current state, so the client skips what it
    // missed and gets the latest. Waiting until the backlog is within the limit keeps send() from
    // postponing it again.
    if (entry->statusPending && socket->bytesToWrite() <= kMaxUnsentBytes)
        sendStatus(socket);
}

void ControlServer::reply(QWebSocket* socket, const QString& command, const std::optional<QString>& error)
{
    send(socket, QString::fromUtf8(ControlJson::serialize(ControlJson::reply(command, error))));
    // Written to the connection now, not when the event loop next gets round to the
    // socket: by then it may have repainted the window for the change the command made.
    socket->flush();
}

void ControlServer::sendStatus(QWebSocket* socket)
{
    if (const AppState* state = appState()) {
        const QByteArray status = ControlJson::serialize(statusPayload(*state));
        // Recorded before sending, because send() adds this size to the backlog it tolerates.
        lastStatusBytes_ = status.size();
        send(socket, QString::fromUtf8(status), Delivery::status);
    }
}

void ControlServer::broadcast(const QByteArray& message, Delivery delivery,
                              const std::function<bool(const ControlClient&)>& receives)
{
    // Sending may drop a client that stopped reading, so the receivers are picked first.
    std::vector<QPointer<QWebSocket>> receivers;
    for (const auto& [socket, entry] : clients_) {
        if (receives(entry))
            receivers.push_back(entry.socket);
    }
    const QString text = QString::fromUtf8(message);
    for (const auto& socket : receivers) {
        // The pointer turns null if the socket was deleted meanwhile; the table lookup also leaves
        // out a client that was dropped but whose socket still awaits deletion.
        if (socket && client(socket.data()))
            send(socket.data(), text, delivery);
    }
}

} // namespace kb
