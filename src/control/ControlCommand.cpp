/*
 * Turns one JSON message into a ControlCommand, or into a short description of why it cannot.
 * decode() parses the text, then passes each expected key to a Reader, which fills the matching
 * field or records a failure. Once a failure is recorded the remaining reads do nothing, so
 * decode() checks for it once, after the last read. The half-filled command is then dropped, and
 * callers never see it. Parser messages are shortened on the way out.
 */
#include "control/ControlCommand.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string_view>

namespace kb {
namespace {

using Json = nlohmann::json;

// Reads the members of one message into a command, remembering the first failure.
class Reader {
public:
    explicit Reader(const Json& object) : object_(object) {}

    const std::optional<QString>& failure() const { return failure_; }

    // `field` stays empty both for an absent key and for a wrong type; only failure() tells the
    // two apart. The other readers work the same way.
    void text(const char* key, std::optional<QString>& field)
    {
        if (const Json* value = find(key)) {
            if (value->is_string())
                field = QString::fromStdString(value->get<std::string>());
            else
                fail(key, "a string");
        }
    }

    void integer(const char* key, std::optional<std::int64_t>& field)
    {
        const Json* value = find(key);
        if (!value)
            return;
        // is_number_integer() is also true for unsigned values, hence the second test. The parser
        // stores non-negative whole numbers as unsigned, so -2 comes here and 2 goes to the next
        // branch.
        if (value->is_number_integer() && !value->is_number_unsigned()) {
            field = value->get<std::int64_t>();
        } else if (value->is_number_unsigned()) {
            const auto number = value->get<std::uint64_t>();
            // A larger value would not fit the signed field: 9223372036854775807 is accepted,
            // 9223372036854775808 is not.
            if (number <= std::uint64_t(INT64_MAX))
                field = std::int64_t(number);
            else
                fail(key, "a whole number within range");
        } else if (value->is_number_float()) {
            // 2.0 is the integer 2; 2.5 and anything beyond the 64-bit range are not.
            const double number = value->get<double>();
            // The upper bound is exclusive because INT64_MAX has no exact double and would round
            // up to 2^63, while -2^63 is exact and fits. The range must be tested before the cast,
            // since converting a double outside it is undefined behaviour.
            constexpr double kLimit = 9223372036854775808.0; // 2^63
            if (std::isfinite(number) && std::trunc(number) == number && number >= -kLimit && number < kLimit)
                field = std::int64_t(number);
            else
                fail(key, "a whole number within range");
        } else {
            fail(key, "a whole number");
        }
    }

    void number(const char* key, std::optional<double>& field)
    {
        if (const Json* value = find(key)) {
            // Whole numbers pass too and are converted, so 3 arrives as 3.0.
            if (value->is_number() && std::isfinite(value->get<double>()))
                field = value->get<double>();
            else
                fail(key, "a finite number");
        }
    }

    void boolean(const char* key, std::optional<bool>& field)
    {
        if (const Json* value = find(key)) {
            if (value->is_boolean())
                field = value->get<bool>();
            else
                fail(key, "true or false");
        }
    }

private:
    // The member under `key`, or null when it is missing, null, or a failure came first.
    const Json* find(const char* key) const
    {
        // This is what keeps the first failure: later keys look absent, so fail() is not reached
        // again.
        if (failure_)
            return nullptr;
        const auto found = object_.find(key);
        if (found == object_.end() || found->is_null())
            return nullptr;
        return &*found;
    }

    void fail(const char* key, const char* expected)
    {
        failure_ = QStringLiteral("\"%1\" must be %2").arg(QLatin1String(key), QLatin1String(expected));
    }

    // Borrowed, so the parsed message must outlive the reader.
    const Json& object_;
    std::optional<QString> failure_;
};

// Lets decode() report and return in one statement; `error` may be null, and then only the empty
// result tells of the failure.
std::optional<ControlCommand> failed(QString* error, const QString& description)
{
    if (error)
        *error = description;
    return std::nullopt;
}

// The parser's own words, without its exception prefix ("[json.exception.parse_error.101] ")
// and with the input it quotes ("last read: '...'") cut to a short excerpt: the reply to
// a bad message must not echo the message back, whatever its size.
QString parserDescription(const char* what)
{
    constexpr qsizetype kMaxQuotedChars = 40;
    constexpr std::string_view kQuote = "; last read: '";
    std::string_view text(what);
    if (!text.empty() && text.front() == '[') {
        if (const auto end = text.find("] "); end != std::string_view::npos)
            text.remove_prefix(end + 2);
    }
    const auto quote = text.find(kQuote);
    if (quote == std::string_view::npos)
        return QString::fromUtf8(text.data(), qsizetype(text.size())).left(ControlCommand::kMaxErrorChars);
    const std::string_view before = text.substr(0, quote + kQuote.size());
    std::string_view quoted = text.substr(before.size());
    // The quote ends the text, or comes before "; expected ...".
    std::string_view after;
    // The search runs from the end because the quoted input may itself contain these characters,
    // and the parser's own ending is the last one. `after` keeps the closing quote mark, so the
    // excerpt stays properly quoted.
    if (const auto expected = quoted.rfind("'; expected "); expected != std::string_view::npos)
        after = quoted.substr(expected);
    else if (!quoted.empty() && quoted.back() == '\'')
        after = quoted.substr(quoted.size() - 1);
    quoted.remove_suffix(after.size());
    QString excerpt = QString::fromUtf8(quoted.data(), qsizetype(quoted.size()));
    // The length is counted after decoding, so the cut cannot fall inside a UTF-8 sequence. If the
    // 40th unit is the first half of a surrogate pair, the cut moves to 39 to keep the pair whole.
    if (excerpt.size() > kMaxQuotedChars) {
        qsizetype cut = kMaxQuotedChars;
        if (excerpt.at(cut - 1).isHighSurrogate())
            --cut;
        excerpt = excerpt.left(cut) + QStringLiteral("\u2026");
    }
    const QString description = QString::fromUtf8(before.data(), qsizetype(before.size())) + excerpt +
                                QString::fromUtf8(after.data(), qsizetype(after.size()));
    // The excerpt limit covers only the quoted part; this one bounds the whole text.
    return description.left(ControlCommand::kMaxErrorChars);
}

} // namespace

std::optional<ControlCommand> ControlCommand::decode(const QByteArray& message, QString* error)
{
    Json root;
    try {
        // The base exception is caught because not every failure is a syntax error: a number such
        // as 1e999 raises an out-of-range exception instead.
        root = Json::parse(message.begin(), message.end());
    } catch (const Json::exception& e) {
        return failed(error, parserDescription(e.what()));
    }
    if (!root.is_object())
        return failed(error, QStringLiteral("the message is not a JSON object"));

    ControlCommand command;
    Reader reader(root);
    std::optional<QString> name;
    // The order of these reads, not the order in the message, decides which failure is reported.
    // With {"db":"x","source":"y"} the reply names "source", as it is read first.
    reader.text("command", name);
    reader.text("token", command.token);
    reader.integer("source", command.source);
    reader.text("action", command.action);
    reader.integer("index", command.index);
    reader.integer("track", command.track);
    reader.number("db", command.db);
    reader.number("deltaDb", command.deltaDb);
    reader.boolean("muted", command.muted);
    reader.boolean("solo", command.solo);
    reader.number("volume", command.volume);
    reader.number("delta", command.delta);
    reader.text("style", command.style);
    reader.number("duration", command.duration);
    reader.boolean("levels", command.levels);
    reader.text("output", command.output);
    reader.text("target", command.target);
    reader.text("sound", command.sound);
    // Wrong types are reported before a missing name, so {"db":"x"} complains about "db".
    if (reader.failure())
        return failed(error, *reader.failure());
    // A "command" of null ends up here as well, while a number there has already failed as not
    // being a string.
    if (!name)
        return failed(error, QStringLiteral("\"command\" is missing"));
    command.command = *name;
    return command;
}

} // namespace kb
