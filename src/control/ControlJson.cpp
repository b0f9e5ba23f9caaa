/*
 * Builds the server's messages as JSON values and writes them out as UTF-8 text. hello() and
 * reply() make the values, rounded() and idText() prepare single fields, and serialize() walks a
 * value recursively through append(), which adds to one shared string. The writer is the place
 * where non-finite numbers and negative zero are caught, whatever the builder of the value did.
 */
#include "control/ControlJson.h"

#include "project/JsonText.h"

#include <QUuid>

#include <algorithm>
#include <cmath>

namespace kb::ControlJson {
namespace {

bool needsEscape(char c)
{
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and would
    // pass for control characters.
    return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
}

void appendString(std::string& out, const std::string& text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (auto begin = text.begin(); begin != text.end();) {
        // Runs of plain characters are copied whole.
        const auto plain = std::find_if(begin, text.end(), needsEscape);
        out.append(begin, plain);
        if (plain == text.end())
            break;
        const char c = *plain;
        begin = plain + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            out += "\\u00";
            out += kHex[(c >> 4) & 0xF];
            out += kHex[c & 0xF];
        }
    }
    out += '"';
}

void append(std::string& out, const Json& value)
{
    switch (value.type()) {
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            // The comma goes before every member but the first, so an empty object comes out as {}
            // and no comma trails.
            if (!first)
                out += ',';
            first = false;
            appendString(out, key);
            out += ':';
            append(out, member);
        }
        out += '}';
        break;
    }
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out += ',';
            first = false;
            append(out, element);
        }
        out += ']';
        break;
    }
    case Json::value_t::string:
        appendString(out, value.get_ref<const std::string&>());
        break;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        break;
    case Json::value_t::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        break;
    case Json::value_t::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        break;
    case Json::value_t::number_float: {
        const double number = value.get<double>();
        // The comparison is also true for -0, which is thus written as 0. NaN and the infinities
        // have no JSON form.
        out += std::isfinite(number) ? JsonText::formatDouble(number == 0 ? 0.0 : number) : std::string("0");
        break;
    }
    // Null itself, and the library's binary and discarded kinds, which JSON text cannot express.
    default:
        out += "null";
    }
}

} // namespace

QByteArray serialize(const Json& value)
{
    std::string out;
    // Room up front spares repeated regrowth while append() adds small pieces; a longer message
    // still grows the string.
    out.reserve(8192);
    append(out, value);
    return QByteArray::fromStdString(out);
}

double rounded(double value, int decimals)
{
    if (!std::isfinite(value))
        return 0;
    const double scale = decimals == 1 ? 10.0 : decimals == 2 ? 100.0 : std::pow(10.0, decimals);
    const double result = std::round(value * scale) / scale;
    // Rounding -0.04 to one place gives -0, which equals 0 and is returned as plain 0.
    return result == 0 ? 0.0 : result;
}

std::string idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

Json hello(const QString& version)
{
    return Json{{"app", "Kestrelbloom"},
                {"event", "hello"},
                {"protocol", 1},
                {"version", version.isEmpty() ? std::string("?") : version.toStdString()}};
}

Json reply(const QString& command, const std::optional<QString>& error)
{
    // Whether an error is present decides, not its text: an empty error string still makes ok
    // false.
    Json message{{"command", command.toStdString()}, {"ok", !error}};
    if (error)
        message["error"] = error->toStdString();
    return message;
}

} // namespace kb::ControlJson
