#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QObject;

// Sends a support package to the support service: one POST of the archive to
// "<base>/api/v1/support" with "Content-Type: application/zip", "X-App-Version: <version>
// (<build>)" and "X-macOS-Version: <operating system>" (the header's name is the
// service's), a transfer time-out (60 seconds unless told) and no redirects followed. Only
// status 200 with a JSON object of texts holding a usable "id" is accepted; any other
// reply fails with code 3, and an upload that got no reply at all fails with the
// connection's own error.
namespace kb::SupportUpload {

inline constexpr const char* kErrorDomain = "SupportPackage";
inline constexpr int kTimeoutMilliseconds = 60'000;
// Replies longer than this are not read: an id never needs it.
inline constexpr qint64 kMaxReplyBytes = 64 * 1024;
inline constexpr qsizetype kMaxIDLength = 256;

struct Headers {
    QString appVersion; // "<version> (<build>)"
    QString osVersion;
};

struct Outcome {
    QString id;
    std::optional<Error> error;
};

// The code-3 error for a reply of `status` (0: no HTTP response).
Error rejected(int status);

// The error of an upload that got no reply: the connection's own failure as the network
// layer words it ("Connection refused", "Host support.example.com not found"), a
// transfer that ran out of its `timeoutMilliseconds` named as such. `networkError` is the
// QNetworkReply::NetworkError, which becomes the error's code.
Error connectionFailed(int networkError, const QString& errorText, int timeoutMilliseconds);

// The support id of an accepted reply: status 200, a body that parses as a JSON object
// whose values are all texts, with "id" a text of 1 to kMaxIDLength characters without
// control characters (it is printed and shown as it is). None otherwise.
std::optional<QString> acceptedID(int status, const QByteArray& body);

// Starts the upload of the file `archivePath` with `network` and calls `done` on the
// network's thread with the outcome, unless `context` is gone by then. A file that
// cannot be read fails with its reason.
void start(QNetworkAccessManager& network, const QUrl& base, const QString& archivePath, const Headers& headers,
           int timeoutMilliseconds, QObject* context, std::function<void(Outcome)> done);

} // namespace kb::SupportUpload
