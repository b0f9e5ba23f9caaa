#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace kb {

// The standard output of the launch checks: one line per reported fact, "AREA: fact",
// written and flushed at once so that a script reading through a pipe sees each line as it
// happens. Numbers are written in the C locale whatever the user's locale, so a script
// can parse them anywhere.
//
// Main thread only.
class LaunchOutput {
public:
    // Receives the bytes of one whole line, line feed included, and flushes them.
    using Writer = std::function<void(QByteArrayView line)>;

    // Writes to the process's standard output.
    LaunchOutput();
    explicit LaunchOutput(Writer writer);

    // Writes "<area>: <fact>\n" (UTF-8), e.g. line("QC-SUPPORT-ID", id).
    void line(const QString& area, const QString& fact) const;

    // Value forms shared by the checks.
    static QString flag(bool value);                         // "true" / "false"
    static QString integer(std::int64_t value);              // decimal
    static QString integerOrNil(std::optional<std::int64_t> value); // decimal or "nil"
    // `value` with exactly `decimals` digits after a decimal point, like printf's "%.Nf"
    // in the C locale ("2.50", "-0", "nan", "inf").
    static QString fixed(double value, int decimals);
    // A text from outside (a name, an id, a file name, a message) made safe for one line:
    // every control character, and the line and paragraph separators, becomes a space.
    static QString outsideText(QString text);

private:
    Writer writer_;
};

} // namespace kb
