/*
 * Writes a nlohmann::json tree as text by recursive descent. pretty starts appendValue at level 0,
 * which picks a branch by value type and appends to one output string passed down by reference.
 * Keys and string values both go through appendString, which asks utf8SequenceLength about each
 * non-ASCII byte, and floating-point numbers go through formatDouble. Nothing is kept between
 * calls.
 */
#include "project/JsonText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kb::JsonText {

namespace {

// Length of the valid UTF-8 sequence starting at `s[i]`, or 0 when it is not valid.
std::size_t utf8SequenceLength(const std::string& s, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    std::size_t length = 0;
    // The smallest code point that needs this many bytes, used at the end to reject overlong
    // forms: C0 AF decodes to 0x2F, below 0x80.
    std::uint32_t min = 0;
    if (c < 0x80)
        return 1;
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads up to length - 1 bytes past the lead byte; a sequence
    // cut off by the end of the text counts as invalid.
    if (i + length > s.size())
        return 0;
    // Keeps only the payload bits of the lead byte: masks 0x1F, 0x0F and 0x07 for lengths 2, 3 and
    // 4. E2 82 AC starts as 0x2, grows to 0x82 and ends as 0x20AC.
    std::uint32_t code = c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Besides overlong forms, this refuses values above the Unicode range and UTF-16 surrogates,
    // which are not characters in UTF-8.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

void appendString(std::string& out, const std::string& text)
{
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        // Where char is signed, bytes from 0x80 up are negative, so the range tests use the
        // unsigned value.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            const std::size_t length = utf8SequenceLength(text, i);
            if (length == 0) {
                out += "\xEF\xBF\xBD"; // a byte that is not UTF-8 becomes U+FFFD
                // Advances one byte only, so good text after a bad byte survives: E2 followed by
                // "A" gives U+FFFD and then "A".
                ++i;
            } else {
                out.append(text, i, length);
                i += length;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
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
        default:
            if (u < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(u));
                out += escape;
            } else {
                out += c;
            }
        }
        ++i;
    }
    out += '"';
}

void indent(std::string& out, int level)
{
    out.append(static_cast<std::size_t>(level) * 2, ' ');
}

// `level` is the depth of the line the value starts on: children are indented one step deeper and
// the closing bracket returns to `level`. The caller has already written the indentation or key
// before the value.
void appendValue(std::string& out, const nlohmann::json& value, int level)
{
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        out += "{\n";
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out += ",\n";
            first = false;
            indent(out, level + 1);
            appendString(out, it.key());
            out += " : ";
            appendValue(out, it.value(), level + 1);
        }
        // Runs for an empty object too, which therefore comes out as "{", an empty line and "}".
        out += '\n';
        indent(out, level);
        out += '}';
        break;
    }
    case nlohmann::json::value_t::array: {
        out += "[\n";
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out += ",\n";
            first = false;
            indent(out, level + 1);
            appendValue(out, element, level + 1);
        }
        out += '\n';
        indent(out, level);
        out += ']';
        break;
    }
    case nlohmann::json::value_t::string:
        appendString(out, value.get_ref<const std::string&>());
        break;
    case nlohmann::json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        break;
    case nlohmann::json::value_t::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        break;
    // Kept apart from the signed case because values above the int64_t maximum would not survive
    // that conversion.
    case nlohmann::json::value_t::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        break;
    case nlohmann::json::value_t::number_float:
        out += formatDouble(value.get<double>());
        break;
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
        out += "null";
        break;
    }
}

} // namespace

std::string formatDouble(double value)
{
    if (!std::isfinite(value))
        return "null";
    char buffer[64];
    // Scientific form first, to learn the decimal exponent of the shortest digits.
    const auto sci = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string scientific(buffer, sci.ptr);
    const std::size_t e = scientific.find('e');
    // The exponent follows the 'e' with its sign, so "2.5e-01" gives -1.
    const int exponent = std::atoi(scientific.c_str() + e + 1);
    // Both limits themselves stay in fixed form: 0.0001 has exponent -4 and is written "0.0001",
    // while 0.00001 becomes "1e-05".
    if (exponent < -4 || std::fabs(value) > 18014398509481984.0 /* 2^54 */) {
        // "1e-05", "1.8014398509481985e+16": at least two exponent digits with a sign.
        std::string mantissa = scientific.substr(0, e);
        char exp[16];
        std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return mantissa + exp;
    }
    // The limits above keep this short, at most 17 integer digits or a few leading zeros before
    // the significant ones, so the buffer is large enough.
    const auto fixed = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, fixed.ptr);
}

std::string pretty(const nlohmann::json& value)
{
    std::string out;
    appendValue(out, value, 0);
    return out;
}

} // namespace kb::JsonText
