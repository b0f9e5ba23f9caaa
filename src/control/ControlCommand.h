#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace kb {

// One message of a control client, decoded: the command's name and its arguments.
//
// Decoding is strict and all-or-nothing: the message must be a JSON object with a
// "command" string; keys are matched exactly (case-sensitive), unknown keys are ignored,
// and a key whose value is null counts as absent. An integer argument takes only a whole
// JSON number within the 64-bit range (2 and 2.0 alike), a number argument any finite
// JSON number, a Boolean only true or false, a text only a string. One argument of the
// wrong type fails the whole message.
struct ControlCommand {
    QString command;
    std::optional<QString> token;
    std::optional<std::int64_t> source;
    std::optional<QString> action;
    std::optional<std::int64_t> index;
    std::optional<std::int64_t> track;
    std::optional<double> db;
    std::optional<double> deltaDb;
    std::optional<bool> muted;
    std::optional<bool> solo;
    std::optional<double> volume;
    std::optional<double> delta;
    std::optional<QString> style;
    std::optional<double> duration;
    std::optional<bool> levels;
    std::optional<QString> output;
    std::optional<QString> target;
    std::optional<QString> sound;

    // The longest description decode() gives: the parser's text quotes at most a short
    // excerpt of the message.
    static constexpr qsizetype kMaxErrorChars = 200;

    // The command in `message` (UTF-8 JSON), or none with an English description of the
    // first failure in `error` (the text that follows "Invalid JSON: " in the reply).
    static std::optional<ControlCommand> decode(const QByteArray& message, QString* error = nullptr);
};

} // namespace kb
