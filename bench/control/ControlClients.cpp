/*
 * Drives WebSocket clients and an echo server for measuring round trips. Waiting is done by
 * spinning the calling thread's event loop, so socket signals arrive on that same thread and the
 * plain counters they update need no lock. A round trip sends a message, then spins until the
 * client's reply count rises. The echo server lives entirely on its own thread, and its
 * constructor returns once the port is known or listening has failed.
 */
#include "ControlClients.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QWebSocketServer>

#include <algorithm>
#include <future>

namespace kb::bench {

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    // The condition is tested before the clock, so one that already holds succeeds without
    // processing events.
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void runOnClientThread(const std::function<void()>& work)
{
    QEventLoop loop;
    QThread* thread = QThread::create(work);
    // The loop lives on the calling thread, so the quit is queued to it; work that ends before
    // exec() still stops the loop.
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec();
    thread->wait();
    delete thread;
}

ControlClient::ControlClient(const QUrl& url)
{
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [this](const QString& text) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        if (!message.contains(QLatin1String("event"))) {
            ++replies;
            return;
        }
        if (message.value(QLatin1String("event")).toString() != QLatin1String("status"))
            return;
        const QJsonArray sources = message.value(QLatin1String("sources")).toArray();
        for (qsizetype i = 0; i < sources.size(); ++i) {
            // Index 1 is stored as 2, leaving 0 for "none yet"; a status with no source on program
            // keeps the previous value.
            if (sources[i].toObject().value(QLatin1String("onProgram")).toBool())
                onProgram = int(i) + 1;
        }
        ++statuses;
        statusAt = Clock::now();
    });
    socket.open(url);
}

ClientSet::ClientSet(const QUrl& url, int count)
{
    for (int i = 0; i < count; ++i)
        clients_.push_back(std::make_unique<ControlClient>(url));
}

bool ClientSet::waitReady(bool withStatus)
{
    return spinUntil([&] {
        return std::all_of(clients_.begin(), clients_.end(), [&](const auto& client) {
            return client->socket.state() == QAbstractSocket::ConnectedState && (!withStatus || client->onProgram != 0);
        });
    });
}

std::optional<double> ClientSet::roundTrip(int index, const QString& message)
{
    ControlClient& client = (*this)[index];
    // Read before sending, so that only a later reply ends the wait. Replies carry no identity
    // here, so a client should have one message outstanding at a time.
    const long before = client.replies;
    const auto sent = Clock::now();
    client.socket.sendTextMessage(message);
    client.socket.flush();
    if (!spinUntil([&] { return client.replies > before; }))
        return std::nullopt;
    return std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
}

EchoServer::EchoServer()
{
    std::promise<std::uint16_t> listening;
    thread_ = QThread::create([this, &listening] {
        QWebSocketServer server(QStringLiteral("echo"), QWebSocketServer::NonSecureMode);
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            listening.set_value(0);
            return;
        }
        QObject::connect(&server, &QWebSocketServer::newConnection, &server, [&server] {
            while (QWebSocket* socket = server.nextPendingConnection()) {
                socket->setParent(&server);
                QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                                 [socket](const QString& text) { socket->sendTextMessage(text); });
            }
        });
        QEventLoop loop;
        loop_ = &loop;
        // Set after loop_, so the constructor's thread sees both; until then it blocks in get(),
        // which keeps the captured promise alive.
        listening.set_value(server.serverPort());
        loop.exec();
    });
    thread_->start();
    port_ = listening.get_future().get();
}

EchoServer::~EchoServer()
{
    // Null when listening failed, as the thread then ends by itself. Otherwise the quit is queued
    // to run on the loop's own thread.
    if (loop_)
        QMetaObject::invokeMethod(loop_, &QEventLoop::quit, Qt::QueuedConnection);
    thread_->wait();
    delete thread_;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank = std::size_t(fraction * double(values.size()));
    // With four values, 0.5 gives index 2, the third smallest; 1.0 gives 4, clamped to 3, the
    // largest.
    return values[std::min(values.size() - 1, rank)];
}

} // namespace kb::bench
