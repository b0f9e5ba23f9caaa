/*
 * Each decoder first turns the body into a JSON object, then reads its members through helpers
 * that return a reason on failure and nothing on success. The first reason found becomes the
 * result, and the partly filled reply is dropped. decodeErrorText uses the same helpers but
 * discards the reason, since its caller has a fallback text.
 */
#include "call/CallServiceReplies.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace kb::CallServiceReplies {
namespace {

using Json = nlohmann::json;

QString unreadable(const QString& why)
{
    return QStringLiteral("The call service's reply could not be read (%1).").arg(why);
}

// The body as a JSON object, or why not.
std::variant<Json, QString> object(const QByteArray& body)
{
    // The false argument turns exceptions off: an empty body, broken syntax or invalid UTF-8 gives
    // a discarded value, which the next test catches.
    Json json = Json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded())
        return unreadable(QStringLiteral("not JSON"));
    if (!json.is_object())
        return unreadable(QStringLiteral("not a JSON object"));
    return json;
}

QString missing(const char* member) { return unreadable(QStringLiteral("\"%1\" is missing").arg(QLatin1String(member))); }

// Reads one member into `out`; returns the reason when it is missing or of another type.
std::optional<QString> text(const Json& json, const char* member, QString& out)
{
    const auto it = json.find(member);
    // A null counts as missing, while an empty text is accepted.
    if (it == json.end() || it->is_null())
        return missing(member);
    if (!it->is_string())
        return unreadable(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(member)));
    out = QString::fromStdString(it->get<std::string>());
    return std::nullopt;
}

// Fills `out` only with a value that fits a signed 64-bit integer. With `required` false, a
// missing or null member is no failure and leaves `out` empty; a wrong type fails either way.
std::optional<QString> integer(const Json& json, const char* member, std::optional<std::int64_t>& out, bool required)
{
    out.reset();
    const auto it = json.find(member);
    if (it == json.end() || it->is_null())
        return required ? std::optional(missing(member)) : std::nullopt;
    // The parser stores non-negative whole numbers as unsigned, so the range is checked before the
    // cast: 9223372036854775808 is one too many and would turn negative.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
        out = std::int64_t(it->get<std::uint64_t>());
        return std::nullopt;
    }
    // is_number_integer() is also true for unsigned values, so they are excluded here; otherwise
    // the oversized ones refused above would slip through. A number written as 12.0 is a float and
    // fails both tests.
    if (it->is_number_integer() && !it->is_number_unsigned()) {
        out = it->get<std::int64_t>();
        return std::nullopt;
    }
    return unreadable(QStringLiteral("\"%1\" is not a whole number").arg(QLatin1String(member)));
}

} // namespace

Decoded<RoomResponse> decodeRoom(const QByteArray& body)
{
    auto parsed = object(body);
    if (auto* why = std::get_if<QString>(&parsed))
        return *why;
    const Json& json = std::get<Json>(parsed);
    RoomResponse reply;
    std::optional<std::int64_t> balance;
    // The braced list runs all the reads, left to right, before the loop starts. If both "room"
    // and "code" are missing, the message names "room".
    for (auto why : {text(json, "room", reply.room), text(json, "code", reply.code), text(json, "joinUrl", reply.joinUrl),
                     integer(json, "balanceMinutes", balance, true)})
        if (why)
            return *why;
    // The balance was read as required, so it holds a value once the loop has found no reason.
    reply.balanceMinutes = *balance;
    return reply;
}

Decoded<TokenResponse> decodeToken(const QByteArray& body)
{
    auto parsed = object(body);
    if (auto* why = std::get_if<QString>(&parsed))
        return *why;
    const Json& json = std::get<Json>(parsed);
    TokenResponse reply;
    for (auto why : {text(json, "url", reply.url), text(json, "token", reply.token)})
        if (why)
            return *why;
    return reply;
}

// Both true and false decode successfully; 1 or "true" is refused as the wrong type.
Decoded<OKResponse> decodeOK(const QByteArray& body)
{
    auto parsed = object(body);
    if (auto* why = std::get_if<QString>(&parsed))
        return *why;
    const Json& json = std::get<Json>(parsed);
    const auto it = json.find("ok");
    if (it == json.end() || it->is_null())
        return missing("ok");
    if (!it->is_boolean())
        return unreadable(QStringLiteral("\"ok\" is not true or false"));
    return OKResponse{it->get<bool>()};
}

Decoded<BalanceResponse> decodeBalance(const QByteArray& body)
{
    auto parsed = object(body);
    if (auto* why = std::get_if<QString>(&parsed))
        return *why;
    const Json& json = std::get<Json>(parsed);
    BalanceResponse reply;
    std::optional<std::int64_t> balance;
    // Only the balance is required, but an optional member of the wrong type still fails the whole
    // reply.
    for (auto why : {integer(json, "balanceMinutes", balance, true),
                     integer(json, "includedMinutes", reply.includedMinutes, false),
                     integer(json, "includedAllowance", reply.includedAllowance, false),
                     integer(json, "purchasedMinutes", reply.purchasedMinutes, false)})
        if (why)
            return *why;
    reply.balanceMinutes = *balance;
    return reply;
}

std::optional<QString> decodeErrorText(const QByteArray& body)
{
    auto parsed = object(body);
    if (std::holds_alternative<QString>(parsed))
        return std::nullopt;
    QString message;
    // text() returns a reason on failure, so a true condition here means that no message was read.
    if (text(std::get<Json>(parsed), "error", message))
        return std::nullopt;
    return message;
}

} // namespace kb::CallServiceReplies
