#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace kb {

// A call service on 127.0.0.1, for the call client's tests and the fake call of the
// application (FakeCall): HTTP/1.1 on the main thread, one request per connection,
// answered per path ("/call/rooms") with a scripted status, body and delay, or held until
// its owner releases it. Unscripted paths get 404 with an
// "error" text. Every request is recorded (the body parsed as a JSON object).
class FakeCallService : public QObject {
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        int delayMilliseconds = 0;
        bool held = false; // answered only by release()
    };
    struct Request {
        QByteArray method;
        QString path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray rawBody;
        QJsonObject body;
    };

    FakeCallService();
    ~FakeCallService() override;

    // "http://127.0.0.1:<port>" followed by `prefix` ("/api").
    QString baseURL(const QString& prefix = QString()) const;

    void script(const QString& path, const Reply& reply);
    // Answers the held requests of `path` with its scripted reply.
    void release(const QString& path);
    int heldCount(const QString& path) const;

    const std::vector<Request>& requests() const { return requests_; }
    // Called with every request as it arrives, before it is answered (main thread).
    std::function<void(const Request&)> onRequest;
    int count(const QString& path) const;
    QStringList paths() const;

private:
    void accept();
    void answer(QTcpSocket* socket, Request request);
    static void write(QTcpSocket* socket, const Reply& reply);

    QTcpServer* server_;
    QHash<QString, Reply> replies_;
    QHash<QString, std::vector<QPointer<QTcpSocket>>> held_;
    std::vector<Request> requests_;
};

} // namespace kb
