#pragma once

#include <QString>
#include <QUrl>
#include <QWebSocket>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThread;
class QEventLoop;

// The client side of the control benchmarks, kept off the studio's thread: the studio
// (its state, its control server and its window) runs on the main thread as in the
// application, while the clients run on a thread of their own with its own event loop.
namespace kb::bench {

using Clock = std::chrono::steady_clock;

// Runs the calling thread's event loop until `done` holds; false when `timeout` passed first.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs `work` on a new thread of its own (which may make sockets and spin its own event
// loop) while the calling thread's event loop runs; returns once `work` has returned.
void runOnClientThread(const std::function<void()>& work);

// One WebSocket client: counts the replies it gets (messages without an "event") and
// remembers which source its latest status showed on program. Made, used and destroyed
// on one thread.
struct ControlClient {
    explicit ControlClient(const QUrl& url);
    QWebSocket socket;
    long replies = 0;
    long statuses = 0;
    int onProgram = 0; // 1-based; 0 before the first status with a program source
    Clock::time_point statusAt;
};

// `count` clients of one server, on the calling thread.
class ClientSet {
public:
    ClientSet(const QUrl& url, int count);

    int size() const { return int(clients_.size()); }
    ControlClient& operator[](int index) { return *clients_[std::size_t(index)]; }

    // Waits until every client is connected and, when `withStatus`, has had a status.
    bool waitReady(bool withStatus);
    // Sends `message` from client `index` and waits for its reply: the round trip in
    // milliseconds, or nothing when no reply came within 10 s.
    std::optional<double> roundTrip(int index, const QString& message);

private:
    std::vector<std::unique_ptr<ControlClient>> clients_;
};

// A trivial WebSocket server that sends every text message straight back, on a thread of
// its own: what a round trip costs on this machine, now, without any work behind it.
class EchoServer {
public:
    EchoServer();
    ~EchoServer();
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port_)); }

private:
    QThread* thread_ = nullptr;
    QEventLoop* loop_ = nullptr;
    std::uint16_t port_ = 0;
};

// Percentile `fraction` (0…1) of `values`, nearest rank; 0 for none.
double percentile(std::vector<double> values, double fraction);

} // namespace kb::bench
