/*
 * Answers test clients with a prepared reply from a socket server on its own thread. The
 * constructor starts that thread, moves the handler there and waits until it listens; from then
 * on, accepting, parsing and answering are driven by socket signals on that thread. The test's
 * thread shares just the reply and the list of requests with it, both under one mutex. The
 * destructor removes the handler on its own thread before stopping the thread.
 */
#include "support/FakeHttpServer.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <mutex>
#include <optional>

namespace kb::test {

// The service's own side, on its thread.
class FakeHttpConnectionHandler : public QObject {
public:
    quint16 listen()
    {
        // Has to run on the handler's thread, since a Qt child object must live on the same thread
        // as its parent.
        server_ = new QTcpServer(this);
        connect(server_, &QTcpServer::newConnection, this, &FakeHttpConnectionHandler::accept);
        // Port 0 lets the system pick a free port, so parallel runs do not collide. A result of 0
        // means that listening failed.
        return server_->listen(QHostAddress::LocalHost, 0) ? server_->serverPort() : 0;
    }

    void setReply(const FakeHttpServer::Reply& reply)
    {
        std::lock_guard lock(mutex_);
        reply_ = reply;
    }

    std::vector<FakeHttpServer::Request> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void accept()
    {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            socket->setParent(this);
            // A request can arrive in pieces. The buffer is owned by the lambda below and collects
            // them for this one connection; parsing starts over from the first byte each time
            // until the request is complete.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                *buffer += socket->readAll();
                if (auto request = parse(*buffer))
                    answer(socket, std::move(*request));
            });
            // The socket is still sending this signal, so it must not be deleted on the spot.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    // The request once the headers and the whole body have arrived.
    static std::optional<FakeHttpServer::Request> parse(const QByteArray& data)
    {
        const qsizetype end = data.indexOf("\r\n\r\n");
        if (end < 0)
            return std::nullopt;
        // Splitting at the line feed leaves the carriage returns in place; trimmed() removes them.
        const QList<QByteArray> lines = data.left(end).split('\n');
        // value() gives an empty array for a missing part, so a malformed first line does not read
        // out of range.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        FakeHttpServer::Request request;
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // The 4 is the length of the blank line's separator. With headers ending at 50 and a
        // length of 10, 64 bytes must be there.
        if (data.size() - (end + 4) < length)
            return std::nullopt;
        request.body = data.mid(end + 4, length);
        return request;
    }

    void answer(QTcpSocket* socket, FakeHttpServer::Request request)
    {
        FakeHttpServer::Reply reply;
        {
            std::lock_guard lock(mutex_);
            // Stored before the reply goes out, so a client that has its answer can count on
            // finding the request in the list.
            requests_.push_back(std::move(request));
            reply = reply_;
        }
        QByteArray text = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reply.reason + "\r\n";
        text += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n";
        for (const auto& [name, value] : reply.headers)
            text += name + ": " + value + "\r\n";
        text += "\r\n" + reply.body;
        socket->write(text);
        // Qt sends what is still waiting to be written before it closes the connection, so the
        // reply is not cut off.
        socket->disconnectFromHost();
    }

    QTcpServer* server_ = nullptr;
    mutable std::mutex mutex_;
    FakeHttpServer::Reply reply_;
    std::vector<FakeHttpServer::Request> requests_;
};

FakeHttpServer::FakeHttpServer()
    : thread_(std::make_unique<QThread>())
{
    thread_->setObjectName(QStringLiteral("fake-http"));
    thread_->start();
    // Created without a parent, because Qt does not move an object that has one to another thread.
    handler_ = new FakeHttpConnectionHandler;
    handler_->moveToThread(thread_.get());
    // Blocks until listen() has returned, so the port is known once the constructor ends.
    QMetaObject::invokeMethod(handler_, [this] { port_ = handler_->listen(); }, Qt::BlockingQueuedConnection);
}

FakeHttpServer::~FakeHttpServer()
{
    // Must come before quit(): without a running event loop the call would never be carried out
    // and this thread would wait forever.
    QMetaObject::invokeMethod(handler_, [this] { delete handler_; }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
}

QString FakeHttpServer::baseURL() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(port_);
}

void FakeHttpServer::setReply(const Reply& reply)
{
    handler_->setReply(reply);
}

std::vector<FakeHttpServer::Request> FakeHttpServer::requests() const
{
    return handler_->requests();
}

} // namespace kb::test
