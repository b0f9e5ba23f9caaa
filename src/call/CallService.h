#pragma once

#include "call/CallCredential.h"
#include "call/CallServiceReplies.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <variant>

class QNetworkAccessManager;

namespace kb {

// A call-service failure in the words the operator sees: the service's own "error"
// text, "Server error <status>", the system's description of a transport failure, or why
// a reply could not be read.
struct CallError {
    QString message;
};

template <class Reply>
using CallResult = std::variant<Reply, CallError>;

// The call service's HTTP API: POST requests of small JSON objects of texts (always the
// account key as "accountKey" and "deviceId") to paths below the credential's base URL,
// answered by small JSON objects. "Content-Type: application/json", 60-second transfer
// time-out.
//
// Main thread. Every request completes exactly once, on the main thread, unless the
// service object is gone by then. Neither the body nor the key is ever logged.
class CallService : public QObject {
public:
    static constexpr int kTimeoutMilliseconds = 60'000;
    // Replies longer than this are cut off and fail to decode: no reply needs more.
    static constexpr qint64 kMaxReplyBytes = 256 * 1024;
    // The failure of every request made without a credential.
    static constexpr const char* kNoAccountText = "No call service account is set up.";

    using Members = QList<QPair<QString, QString>>;

    explicit CallService(QObject* parent = nullptr);
    ~CallService() override;

    // The address of `path` ("call/rooms") below the base URL's own path.
    static QUrl address(const QUrl& base, const QString& path);
    // Why the key must not be sent to this base URL (not https, and not this machine).
    static std::optional<QString> refusal(const QUrl& base);
    // The compact JSON body: the key, "deviceId" and the extra members.
    static QByteArray body(const CallCredential& credential, const Members& extra);

    void createRoom(const std::optional<CallCredential>& credential, std::function<void(CallResult<RoomResponse>)> done);
    void studioToken(const std::optional<CallCredential>& credential, const QString& room,
                     std::function<void(CallResult<TokenResponse>)> done);
    void closeRoom(const std::optional<CallCredential>& credential, const QString& room,
                   std::function<void(CallResult<OKResponse>)> done);
    void balance(const std::optional<CallCredential>& credential, std::function<void(CallResult<BalanceResponse>)> done);
    void kick(const std::optional<CallCredential>& credential, const QString& room, const QString& identity,
              std::function<void(CallResult<OKResponse>)> done);

    // One request: the reply body when the status is at most 399, else the failure.
    void post(const std::optional<CallCredential>& credential, const QString& path, const Members& extra,
              std::function<void(std::variant<QByteArray, CallError>)> done);

    template <class Reply>
    void post(const std::optional<CallCredential>& credential, const QString& path, const Members& extra,
              std::function<void(CallResult<Reply>)> done)
    {
        post(credential, path, extra, [done = std::move(done)](std::variant<QByteArray, CallError> raw) {
            if (auto* failure = std::get_if<CallError>(&raw)) {
                done(*failure);
                return;
            }
            Decoded<Reply> decoded = CallServiceReplies::decode<Reply>(std::get<QByteArray>(raw));
            if (auto* why = std::get_if<QString>(&decoded))
                done(CallError{*why});
            else
                done(std::get<Reply>(std::move(decoded)));
        });
    }

private:
    QNetworkAccessManager* network_;
};

} // namespace kb
