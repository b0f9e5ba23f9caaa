#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace kb {

// The call service's replies, decoded strictly: every listed member must be present with
// its JSON type (an integer member takes no fraction, no text, no null), optional members
// may be missing or null, extra members are ignored.

struct RoomResponse {
    QString room;     // the service's name of the room, sent back as "room"
    QString code;     // the short code shown to the host
    QString joinUrl;  // the link guests open
    std::int64_t balanceMinutes = 0;
};

struct TokenResponse {
    QString url;   // the media server
    QString token; // the studio's access token (a secret)
};

struct OKResponse {
    bool ok = false; // not examined
};

struct BalanceResponse {
    std::int64_t balanceMinutes = 0;
    std::optional<std::int64_t> includedMinutes;
    std::optional<std::int64_t> includedAllowance;
    std::optional<std::int64_t> purchasedMinutes;
};

// A decoded reply or the English reason it could not be decoded.
template <class Reply>
using Decoded = std::variant<Reply, QString>;

namespace CallServiceReplies {

Decoded<RoomResponse> decodeRoom(const QByteArray& body);
Decoded<TokenResponse> decodeToken(const QByteArray& body);
Decoded<OKResponse> decodeOK(const QByteArray& body);
Decoded<BalanceResponse> decodeBalance(const QByteArray& body);
// The "error" text of a refusal, when the body is an object with such a text.
std::optional<QString> decodeErrorText(const QByteArray& body);

template <class Reply>
Decoded<Reply> decode(const QByteArray& body);
template <>
inline Decoded<RoomResponse> decode<RoomResponse>(const QByteArray& body) { return decodeRoom(body); }
template <>
inline Decoded<TokenResponse> decode<TokenResponse>(const QByteArray& body) { return decodeToken(body); }
template <>
inline Decoded<OKResponse> decode<OKResponse>(const QByteArray& body) { return decodeOK(body); }
template <>
inline Decoded<BalanceResponse> decode<BalanceResponse>(const QByteArray& body) { return decodeBalance(body); }

} // namespace CallServiceReplies
} // namespace kb
