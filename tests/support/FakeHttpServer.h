#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

class QThread;

namespace kb::test {

class FakeHttpConnectionHandler;

// A small HTTP/1.1 service on 127.0.0.1 for tests of clients: it answers every request
// with the reply set last and keeps what it received. It runs on a thread of its own, so
// a test may block (waiting for a child process, say) while its client talks to it.
// Each connection carries one request and is closed after the reply.
class FakeHttpServer {
public:
    struct Reply {
        int status = 200;
        QByteArray reason = "OK";
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    quint16 port() const { return port_; }
    // "http://127.0.0.1:<port>/".
    QString baseURL() const;

    void setReply(const Reply& reply);
    std::vector<Request> requests() const;

private:
    std::unique_ptr<QThread> thread_;
    FakeHttpConnectionHandler* handler_ = nullptr; // lives on thread_
    quint16 port_ = 0;
};

} // namespace kb::test
