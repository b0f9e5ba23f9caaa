/*
 * Turns one reported fact into a single run of UTF-8 bytes and hands it to a writer, which is
 * standard output unless the constructor receives another. The static helpers turn values into
 * text that line() then writes exactly as given.
 */
#include "app/launch/LaunchOutput.h"

#include <QByteArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace kb {
namespace {

void writeToStandardOutput(QByteArrayView line)
{
    // The length is passed explicitly, so the bytes need no terminating zero.
    std::fwrite(line.data(), 1, std::size_t(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace

LaunchOutput::LaunchOutput()
    : writer_(&writeToStandardOutput)
{
}

LaunchOutput::LaunchOutput(Writer writer)
    : writer_(writer ? std::move(writer) : Writer(&writeToStandardOutput))
{
}

void LaunchOutput::line(const QString& area, const QString& fact) const
{
    // Neither argument is checked for line breaks here; text from outside has to pass through
    // outsideText() first, or one fact could span several lines.
    QByteArray bytes = area.toUtf8();
    bytes += ": ";
    bytes += fact.toUtf8();
    bytes += '\n';
    writer_(bytes);
}

QString LaunchOutput::flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString LaunchOutput::integer(std::int64_t value)
{
    // QString::number never follows the locale.
    return QString::number(value);
}

QString LaunchOutput::integerOrNil(std::optional<std::int64_t> value)
{
    return value ? integer(*value) : QStringLiteral("nil");
}

QString LaunchOutput::fixed(double value, int decimals)
{
    decimals = std::clamp(decimals, 0, 17);
    // Caught before the conversion so that a NaN with its sign bit set still reads "nan".
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // std::to_chars is locale-independent; 1e308 with 17 decimals fits in 330 characters.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return QStringLiteral("nan");
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString LaunchOutput::outsideText(QString text)
{
    // Replaced one for one, so the length stays: "a\r\nb" becomes "a", two spaces, "b".
    for (QChar& c : text) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    return text;
}

} // namespace kb
