/*
 * Posts an archive and turns whatever comes back into one Outcome, holding either an id or an
 * error. start opens the file, sends it and returns; the finished handler later sorts the reply.
 * acceptedID judges status and body first, and what it refuses goes to connectionFailed when no
 * HTTP status arrived, otherwise to rejected. The reply object owns the open file and is the state
 * shared by the two signal handlers.
 */
#include "diagnostics/SupportUpload.h"

#include "diagnostics/SupportServer.h"
#include "log/Log.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <memory>
#include <utility>

namespace kb::SupportUpload {

namespace {

Error uploadFailed(QString domain, int code, const QString& reason)
{
    return Error{
        std::move(domain), code,
        QStringLiteral("Upload failed (%1). Use \"Save as file\" and attach it to your email instead.").arg(reason)};
}

} // namespace

Error rejected(int status)
{
    return uploadFailed(QString::fromLatin1(kErrorDomain), 3, QStringLiteral("HTTP %1").arg(status));
}

Error connectionFailed(int networkError, const QString& errorText, int timeoutMilliseconds)
{
    // The transfer time-out aborts the request, which the network layer reports as
    // cancelled; the only other abort (a reply too long) comes after an HTTP status.
    const bool timedOut =
        networkError == QNetworkReply::OperationCanceledError || networkError == QNetworkReply::TimeoutError;
    // Dividing by 1000.0 keeps fractions: 60000 reads "60 seconds" and 1500 reads "1.5 seconds".
    return uploadFailed(QStringLiteral("QNetworkReply"), networkError,
                        timedOut ? QStringLiteral("the support server did not answer within %1 seconds")
                                       .arg(QString::number(timeoutMilliseconds / 1000.0))
                                 : errorText);
}

std::optional<QString> acceptedID(int status, const QByteArray& body)
{
    if (status != 200)
        return std::nullopt;
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse);
    if (parse.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // An empty object passes this test, as all_of is true for no elements; the check for "id"
    // below turns it away.
    if (!std::all_of(object.begin(), object.end(), [](const QJsonValue& value) { return value.isString(); }))
        return std::nullopt;
    const QString id = object.value(QLatin1String("id")).toString();
    if (!object.contains(QLatin1String("id")) || id.isEmpty() || id.size() > kMaxIDLength)
        return std::nullopt;
    if (std::any_of(id.begin(), id.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        return std::nullopt;
    return id;
}

void start(QNetworkAccessManager& network, const QUrl& base, const QString& archivePath, const Headers& headers,
           int timeoutMilliseconds, QObject* context, std::function<void(Outcome)> done)
{
    auto file = std::make_unique<QFile>(archivePath);
    if (!file->open(QIODevice::ReadOnly)) {
        // This failure calls done before start returns, so a caller must be ready for the outcome
        // by the time it calls.
        done({{}, Error{QString::fromLatin1(kErrorDomain), 3,
                        QStringLiteral("Cannot read the support package (%1)").arg(file->errorString())}});
        return;
    }
    QNetworkRequest request(SupportServer::uploadURL(base));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/zip"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, file->size());
    request.setRawHeader("X-App-Version", headers.appVersion.toUtf8());
    request.setRawHeader("X-macOS-Version", headers.osVersion.toUtf8());
    // With redirects left alone, a 302 finishes as an ordinary reply whose status is not 200, and
    // so ends in rejected.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(timeoutMilliseconds);

    QNetworkReply* reply = network.post(request, file.get());
    // The file must stay open while the reply reads from it, so ownership passes to the reply only
    // after post has returned it; both are then destroyed together.
    file.release()->setParent(reply);
    // A reply longer than any id is cut off: nothing more is read of it.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxReplyBytes)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, timeoutMilliseconds, done = std::move(done)] {
        // Deletion is deferred because this handler runs inside the reply's own signal and still
        // reads from it below.
        reply->deleteLater();
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
        // Asking for one byte over the limit tells a body of exactly 65536 bytes, which may be
        // accepted, from a longer one, which yields 65537 and is refused unparsed.
        const QByteArray body = reply->read(kMaxReplyBytes + 1);
        if (const auto id = body.size() <= kMaxReplyBytes ? acceptedID(status, body) : std::nullopt) {
            done({*id, std::nullopt});
            return;
        }
        // Qt also sets an error for statuses such as 404 or 500, so the error alone cannot show
        // that the connection failed; the missing status does.
        if (status == 0 && reply->error() != QNetworkReply::NoError) {
            qCWarning(Log::app, "Upload af supportpakke fejlede: %s", qUtf8Printable(reply->errorString()));
            done({{}, connectionFailed(reply->error(), reply->errorString(), timeoutMilliseconds)});
            return;
        }
        qCWarning(Log::app, "Support-serveren afviste pakken (HTTP %d)", status);
        done({{}, rejected(status)});
    });
}

} // namespace kb::SupportUpload
