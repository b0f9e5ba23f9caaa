#include "app/launch/LaunchArguments.h"

#include <QByteArray>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace kb {
namespace {

// The C locale as an object, so parsing never follows the process locale (which the
// application object sets from the user's environment).
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

LaunchArguments::LaunchArguments(QStringList arguments)
    : arguments_(std::move(arguments))
{
}

bool LaunchArguments::contains(const char* option) const
{
    return arguments_.contains(QLatin1String(option), Qt::CaseSensitive);
}

bool LaunchArguments::passesGate() const
{
    for (const char* option : kGateOptions) {
        if (contains(option))
            return true;
    }
    return false;
}

std::optional<QString> LaunchArguments::valueAfterFirst(const char* option) const
{
    const qsizetype index = arguments_.indexOf(QLatin1String(option));
    if (index < 0 || index + 1 >= arguments_.size())
        return std::nullopt;
    return arguments_.at(index + 1);
}

QStringList LaunchArguments::valuesAfterEach(const char* option) const
{
    QStringList values;
    for (qsizetype i = 0; i + 1 < arguments_.size(); ++i) {
        if (arguments_.at(i) == QLatin1String(option))
            values.push_back(arguments_.at(i + 1));
    }
    return values;
}

std::optional<double> LaunchArguments::secondsAfterFirst(const char* option) const
{
    const auto value = valueAfterFirst(option);
    if (!value)
        return std::nullopt;
    return parseSeconds(*value);
}

std::optional<double> LaunchArguments::parseSeconds(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || isCSpace(bytes.front()) || !cLocale())
        return std::nullopt;
    const char* begin = bytes.constData();
    char* end = nullptr;
    const double value = strtod_l(begin, &end, cLocale());
    // The whole text must be consumed; an embedded NUL byte stops strtod early and so
    // counts as something left over.
    if (end != begin + bytes.size())
        return std::nullopt;
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace kb
