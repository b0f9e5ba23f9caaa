#pragma once

#include <QString>

#include <cstdint>

namespace kb::QuickTime {

// A box type or other four-character code, stored big-endian in a 32-bit word as it
// appears in the file ('moov' == 0x6D6F6F76).
using FourCC = std::uint32_t;

constexpr FourCC fourCC(const char (&text)[5])
{
    return (FourCC(std::uint8_t(text[0])) << 24) | (FourCC(std::uint8_t(text[1])) << 16)
        | (FourCC(std::uint8_t(text[2])) << 8) | FourCC(std::uint8_t(text[3]));
}

// The code as printable text for log lines; bytes outside printable ASCII become '?'.
inline QString fourCCText(FourCC code)
{
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((code >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? QChar::fromLatin1(c) : QChar(u'?');
    }
    return text;
}

} // namespace kb::QuickTime
