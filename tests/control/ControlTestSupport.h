#pragma once

// A studio with the real control server listening on a free port, and the clients that
// talk to it: a QWebSocket client that collects every message, and a raw client that
// writes its own frames from a source address of its choice.

#include "AppStateTestSupport.h"
#include "control/ControlServer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QWebSocket>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kb::test {

using Json = nlohmann::json;

inline constexpr const char* kTestToken = "ABCDEFGHJKMNPQRSTUVW";

// A TCP port that was free a moment ago on `address` (the kernel picks it).
std::uint16_t freePort(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));

struct ControlRigOptions {
    bool allowLAN = false;
    bool enabled = true;
    // Sources added before set-up (64 × 36 test patterns).
    int sources = 0;
};

// The application state over AppStateRig's store and test doubles, but with the real
// ControlServer, set up (so the server starts when enabled) on a free port with the test
// token.
struct ControlRig {
    explicit ControlRig(ControlRigOptions options = {});
    ~ControlRig();

    AppState& state() { return *rig.state; }
    ControlServer& server() { return *server_; }
    std::uint16_t port() const { return port_; }
    QUrl url(const QString& host = QStringLiteral("127.0.0.1")) const;

    AppStateRig rig;

private:
    ControlServer* server_ = nullptr;
    std::uint16_t port_ = 0;
};

// A control client over QWebSocket. Every text message is kept, parsed, with the time it
// arrived.
class TestClient {
public:
    struct Message {
        Json json;
        QString text;
        std::chrono::steady_clock::time_point arrived;
    };

    // Connects, with an Origin header when `origin` is not empty.
    explicit TestClient(const QUrl& url, const QString& origin = {});
    bool waitConnected();
    bool isConnected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    bool waitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    int closeCode() const { return int(socket_.closeCode()); }

    void send(const QString& text) { socket_.sendTextMessage(text); }
    void sendJson(const Json& message) { send(QString::fromStdString(message.dump())); }
    void sendBinary(const QByteArray& bytes) { socket_.sendBinaryMessage(bytes); }

    // The messages so far; `event` picks those with that "event" (or, for "reply", those
    // without one).
    std::vector<Message> messages(const std::string& event = {}) const;
    // Waits until a message of `event` ("reply" for replies) arrives after the first
    // `skip` of that kind, and gives it (nullopt after the timeout).
    std::optional<Json> next(const std::string& event, std::size_t skip,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::size_t count(const std::string& event) const { return messages(event).size(); }
    // Sends a command and waits for its reply.
    std::optional<Json> request(const Json& command);
    // Sends a raw message and gives the text of its reply (empty when none came).
    QString requestText(const QString& message);
    // The raw text of the last message.
    QString lastText() const { return lastText_; }
    QWebSocket& socket() { return socket_; }

private:
    QWebSocket socket_;
    std::vector<Message> messages_;
    QString lastText_;
};

// A minimal WebSocket client on a plain TCP socket: binds to a source address of its own,
// writes frames of any size and opcode, and reads the server's frames.
class RawWebSocket {
public:
    struct Frame {
        int opcode = 0;
        QByteArray payload;
    };

    // Connects from `local` (any port) to 127.0.0.1 or another address and does the
    // opening handshake, with an Origin header when `origin` is not empty.
    bool open(const QHostAddress& local, const QHostAddress& server, std::uint16_t port, const QString& origin = {});
    void sendFrame(int opcode, const QByteArray& payload, bool fin = true);
    // Only the frame header, announcing `length` bytes that never follow.
    void sendHeaderOnly(int opcode, quint64 length);
    // The next frame from the server, or nullopt when none came in time or the connection
    // closed first.
    std::optional<Frame> readFrame(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reads frames until a text frame; its JSON.
    std::optional<Json> readJson(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reads frames until a close frame; its code (nullopt when the connection just ended).
    std::optional<int> readCloseCode(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    QTcpSocket& socket() { return socket_; }

private:
    bool fill(qsizetype bytes, std::chrono::steady_clock::time_point deadline);

    QTcpSocket socket_;
    QByteArray buffer_;
};

} // namespace kb::test
