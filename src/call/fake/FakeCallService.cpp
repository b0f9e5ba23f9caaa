/*
 * Serves scripted HTTP replies from a local TCP server and keeps a list of what was asked.
 * accept() gathers the bytes of a connection until parseRequest() finds a whole request, then
 * answer() tells onRequest, records the request and looks up the reply for its path. The reply is
 * written at once, after a delay, or when release() is called for the path. Sockets and timers run
 * on the event loop of the object's thread, so the containers have no lock.
 */
#include "call/fake/FakeCallService.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>

namespace kb {
namespace {

// Gives nothing until the blank line and the whole body have arrived; the caller tries again with
// the longer buffer.
std::optional<FakeCallService::Request> parseRequest(const QByteArray& data)
{
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    // Splitting at the line feed leaves a carriage return on the lines, which trimmed() removes.
    // value() gives an empty item where a short or empty first line has too few.
    const QList<QByteArray> lines = data.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    FakeCallService::Request request;
    request.method = first.value(0);
    request.path = QString::fromUtf8(first.value(1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // A missing length counts as 0. With the blank line found at byte 100 and a length of 20, the
    // request is whole at 124 bytes.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (data.size() - (end + 4) < length)
        return std::nullopt;
    request.rawBody = data.mid(end + 4, length);
    // A body that is not a JSON object gives an empty object here; rawBody still has the bytes.
    request.body = QJsonDocument::fromJson(request.rawBody).object();
    return request;
}

} // namespace

FakeCallService::FakeCallService()
    : server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, &FakeCallService::accept);
    // Port 0 lets the system choose a free port, so several services can run side by side.
    // baseURL() reads the chosen port.
    server_->listen(QHostAddress::LocalHost, 0);
}

FakeCallService::~FakeCallService() = default;

QString FakeCallService::baseURL(const QString& prefix) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_->serverPort()).arg(prefix);
}

void FakeCallService::script(const QString& path, const Reply& reply)
{
    replies_.insert(path, reply);
}

void FakeCallService::release(const QString& path)
{
    // The reply is looked up now, so script() can still change it while requests are held. Its
    // delay and held flag play no part here, and take() brings heldCount() back to 0.
    Reply reply = replies_.value(path);
    for (const QPointer<QTcpSocket>& socket : held_.take(path))
        if (socket)
            write(socket, reply);
}

int FakeCallService::heldCount(const QString& path) const
{
    return int(held_.value(path).size());
}

int FakeCallService::count(const QString& path) const
{
    return int(std::count_if(requests_.begin(), requests_.end(), [&](const Request& r) { return r.path == path; }));
}

QStringList FakeCallService::paths() const
{
    QStringList list;
    for (const auto& request : requests_)
        list << request.path;
    return list;
}

void FakeCallService::accept()
{
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        // A request can arrive in pieces, so the buffer and the flag are shared with the handler
        // and last as long as its connection. Bytes after the first whole request are not parsed.
        auto buffer = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, answered] {
            *buffer += socket->readAll();
            if (*answered)
                return;
            if (auto request = parseRequest(*buffer)) {
                *answered = true;
                answer(socket, std::move(*request));
            }
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void FakeCallService::answer(QTcpSocket* socket, Request request)
{
    // Copied because the request is moved into the list below. onRequest comes before the reply is
    // looked up, so a handler can still script the answer to this very request.
    const QString path = request.path;
    if (onRequest)
        onRequest(request);
    requests_.push_back(std::move(request));
    Reply reply = replies_.value(path, Reply{404, R"({"error":"unknown path"})", 0, false});
    if (reply.held) {
        held_[path].push_back(socket);
        return;
    }
    if (reply.delayMilliseconds <= 0) {
        write(socket, reply);
        return;
    }
    // The socket is the timer's context, so a connection deleted during the delay gets no write.
    QTimer::singleShot(reply.delayMilliseconds, socket, [socket, reply] { write(socket, reply); });
}

void FakeCallService::write(QTcpSocket* socket, const Reply& reply)
{
    QByteArray text = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
    text += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(reply.body.size());
    text += "\r\nConnection: close\r\n\r\n" + reply.body;
    // disconnectFromHost() waits until the pending bytes are written, so the reply goes out whole
    // before the connection closes.
    socket->write(text);
    socket->disconnectFromHost();
}

} // namespace kb
