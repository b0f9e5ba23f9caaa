/*
 * Each public request names a path and its extra members and goes through the typed post() in the
 * header, which wraps the untyped post() here and decodes the body it returns. The untyped post()
 * first checks the credential and base URL, then sends the JSON and sorts the outcome into a body
 * or a CallError. A transport failure keeps the system's text, while an error status is worded
 * from the service's reply where possible.
 */
#include "call/CallService.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace kb {
namespace {

constexpr const char* kAccountKeyMember = "accountKey";

bool isThisMachine(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Status codes from 1 to 199 are failures to reach the service or get a whole reply;
// the others are the service's answer, read from the HTTP status.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    // For example, a refused connection is 1 and an aborted or timed-out request is 5, while an
    // HTTP 404 is 203 and so counts as an answer.
    return error != QNetworkReply::NoError && int(error) < 200;
}

// A 502 with an HTML page has no readable "error" text, so it becomes "Server error 502".
CallError refused(int status, const QByteArray& body)
{
    if (auto text = CallServiceReplies::decodeErrorText(body))
        return {*text};
    return {QStringLiteral("Server error %1").arg(status)};
}

} // namespace

CallService::CallService(QObject* parent)
    : QObject(parent)
    , network_(new QNetworkAccessManager(this))
{
}

CallService::~CallService() = default;

// A base path of "/api" or "/api/" with "call/rooms" gives "/api/call/rooms". Without the added
// slash the two would run together as "/apicall/rooms". The base's own query and fragment are
// dropped.
QUrl CallService::address(const QUrl& base, const QString& path)
{
    QUrl url = base;
    QString basePath = url.path();
    if (!basePath.endsWith(QLatin1Char('/')))
        basePath += QLatin1Char('/');
    url.setPath(basePath + path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

// Returns nullopt when the URL may be used. Plain http passes only for this machine, because the
// request body carries the account key.
std::optional<QString> CallService::refusal(const QUrl& base)
{
    const QString scheme = base.scheme().toLower();
    if (!base.isValid() || base.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return QStringLiteral("The call service address is not a web address.");
    if (scheme == QLatin1String("http") && !isThisMachine(base.host()))
        return QStringLiteral("The call service must be reached over https.");
    return std::nullopt;
}

// The extra members go in last, and insert() replaces an existing name, so an extra must not reuse
// "accountKey" or "deviceId".
QByteArray CallService::body(const CallCredential& credential, const Members& extra)
{
    QJsonObject object;
    object.insert(QLatin1String(kAccountKeyMember), credential.accountKey);
    object.insert(QLatin1String("deviceId"), credential.deviceID);
    for (const auto& [name, value] : extra)
        object.insert(name, value);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void CallService::post(const std::optional<CallCredential>& credential, const QString& path, const Members& extra,
                       std::function<void(std::variant<QByteArray, CallError>)> done)
{
    // Refusals complete later too, so that callers see one order of events.
    std::optional<QString> why = credential ? refusal(credential->serverURL)
                                            : QString::fromLatin1(kNoAccountText);
    if (why) {
        // The queued call is tied to this object, so it is dropped if the service is destroyed
        // before the event loop reaches it.
        QMetaObject::invokeMethod(
            this, [why = *why, done = std::move(done)] { done(CallError{why}); }, Qt::QueuedConnection);
        return;
    }
    // A missing credential has already returned above, so dereferencing it is valid from here on.
    QNetworkRequest request(address(credential->serverURL, path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(kTimeoutMilliseconds);
    QNetworkReply* reply = network_->post(request, body(*credential, extra));
    // Aborting makes the reply finish with a cancellation error, so an oversized reply reaches the
    // caller as a transport failure instead of filling memory.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxReplyBytes)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        // The reply is still emitting its signal here, so it is deleted from the event loop.
        // Otherwise it would stay with the network manager until that is destroyed.
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A reply without an HTTP status cannot be judged as an answer, so it is reported like a
        // transport failure.
        if (isTransportFailure(reply->error()) || !status.isValid()) {
            done(CallError{reply->errorString()});
            return;
        }
        const QByteArray data = reply->read(kMaxReplyBytes);
        if (status.toInt() > 399)
            done(refused(status.toInt(), data));
        else
            done(data);
    });
}

void CallService::createRoom(const std::optional<CallCredential>& credential,
                             std::function<void(CallResult<RoomResponse>)> done)
{
    post<RoomResponse>(credential, QStringLiteral("call/rooms"), {}, std::move(done));
}

void CallService::studioToken(const std::optional<CallCredential>& credential, const QString& room,
                              std::function<void(CallResult<TokenResponse>)> done)
{
    post<TokenResponse>(credential, QStringLiteral("call/token/studio"), {{QStringLiteral("room"), room}},
                        std::move(done));
}

// Success means that the reply was decoded: {"ok":false} also arrives as an OKResponse, not as a
// CallError.
void CallService::closeRoom(const std::optional<CallCredential>& credential, const QString& room,
                            std::function<void(CallResult<OKResponse>)> done)
{
    post<OKResponse>(credential, QStringLiteral("call/rooms/close"), {{QStringLiteral("room"), room}}, std::move(done));
}

void CallService::balance(const std::optional<CallCredential>& credential,
                          std::function<void(CallResult<BalanceResponse>)> done)
{
    post<BalanceResponse>(credential, QStringLiteral("call/balance"), {}, std::move(done));
}

void CallService::kick(const std::optional<CallCredential>& credential, const QString& room, const QString& identity,
                       std::function<void(CallResult<OKResponse>)> done)
{
    post<OKResponse>(credential, QStringLiteral("call/rooms/kick"),
                     {{QStringLiteral("room"), room}, {QStringLiteral("identity"), identity}}, std::move(done));
}

} // namespace kb
