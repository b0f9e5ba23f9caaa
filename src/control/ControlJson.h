#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>

// The wire form of the control API: every message the server sends is one JSON object,
// written compactly (no spaces or line breaks) with the keys of every object in ascending
// byte order (nlohmann::json keeps them sorted). Integers are written in decimal, other
// numbers in their shortest round-trip form without a trailing ".0" (0.25, 12, 100000,
// 1e-05);
// strings as UTF-8 with only the quotation mark, the backslash and control characters
// escaped. A non-finite number never reaches a client: it is written as 0.
namespace kb::ControlJson {

using Json = nlohmann::json;

QByteArray serialize(const Json& value);

// `value` rounded to `decimals` places (0.1 for 1, 0.01 for 2), halves away from zero; a
// non-finite value gives 0, and -0 gives 0.
double rounded(double value, int decimals);

// A UUID as canonical upper-case text with hyphens.
std::string idText(const QUuid& id);

// {"app": "Kestrelbloom", "event": "hello", "protocol": 1, "version": version}; an empty
// version is sent as "?".
Json hello(const QString& version);

// The answer to one command: {"command": name, "ok": true} or, with an error,
// {"command": name, "error": text, "ok": false}.
Json reply(const QString& command, const std::optional<QString>& error);

} // namespace kb::ControlJson
