#pragma once

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

// Fixed-layout text files built line by line from templates: each line is a number of
// leading spaces and a text in which "{key}" stands for a value given at render time.
// Used by the editor project writers, whose layouts are fixed to the byte.
namespace kb::TextTemplate {

struct Line {
    int spaces = 0;
    std::string_view text;
};

// A value for one placeholder: text (inserted as it is, so escape it first) or a number.
// Holds views only: the text must outlive the render call.
struct Value {
    Value(std::string_view k, std::string_view t) : key(k), text(t) {}
    Value(std::string_view k, std::int64_t n) : key(k), number(n), isNumber(true) {}

    std::string_view key;
    std::string_view text;
    std::int64_t number = 0;
    bool isNumber = false;
};

inline void appendNumber(std::string& out, std::int64_t number)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, result.ptr);
}

// Appends every line of `lines`, each ending in a line feed, with its placeholders
// replaced. A placeholder without a value is copied as it stands, so a missing value
// shows in the output instead of vanishing.
inline void render(std::string& out, std::span<const Line> lines, std::span<const Value> values)
{
    for (const Line& line : lines) {
        out.append(static_cast<std::size_t>(line.spaces), ' ');
        std::string_view rest = line.text;
        for (;;) {
            const std::size_t open = rest.find('{');
            const std::size_t close = open == std::string_view::npos ? open : rest.find('}', open);
            if (close == std::string_view::npos) {
                out.append(rest);
                break;
            }
            out.append(rest.substr(0, open));
            const std::string_view key = rest.substr(open + 1, close - open - 1);
            const Value* found = nullptr;
            for (const Value& value : values)
                if (value.key == key) {
                    found = &value;
                    break;
                }
            if (!found)
                out.append(rest.substr(open, close - open + 1));
            else if (found->isNumber)
                appendNumber(out, found->number);
            else
                out.append(found->text);
            rest.remove_prefix(close + 1);
        }
        out += '\n';
    }
}

inline void render(std::string& out, std::span<const Line> lines, std::initializer_list<Value> values)
{
    render(out, lines, std::span<const Value>(values.begin(), values.size()));
}

} // namespace kb::TextTemplate
