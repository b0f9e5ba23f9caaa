#pragma once

#include <charconv>
#include <string>
#include <string_view>

// Number and line helpers for the text files of a session. They never consult the C
// locale, which the Qt application sets from the user's environment (a Danish locale
// would otherwise print "5,000").
namespace kb::TextFormat {

// `value` with exactly `decimals` decimals and a point ("%.3f" in the C locale).
inline std::string fixed(double value, int decimals)
{
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return "0";
    return std::string(buffer, result.ptr);
}

// `text` with every carriage return and line feed replaced by a space, for fields that
// must stay on one line of a list file.
inline std::string singleLine(std::string_view text)
{
    std::string line(text);
    for (char& c : line)
        if (c == '\r' || c == '\n')
            c = ' ';
    return line;
}

} // namespace kb::TextFormat
