/*
 * Reads dotted versions into four numbers and compares them from the left. isValid() and compare()
 * share parse(), so they accept the same texts.
 */
#include "app/update/UpdateVersion.h"

#include <QStringList>

#include <vector>

namespace kb::UpdateVersion {
namespace {

constexpr qsizetype kMaxParts = 4;
constexpr qsizetype kMaxDigits = 9; // keeps every part inside an int

std::optional<std::vector<int>> parse(const QString& text)
{
    // Empty parts are kept, so "", "1." and "1..2" are refused in the loop.
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() > kMaxParts)
        return std::nullopt;
    std::vector<int> numbers;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > kMaxDigits)
            return std::nullopt;
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        numbers.push_back(part.toInt());
    }
    // Equal lengths let compare() index both lists by the left one's size: "1.2" becomes 1, 2, 0,
    // 0.
    numbers.resize(kMaxParts, 0);
    return numbers;
}

} // namespace

std::optional<int> compare(const QString& a, const QString& b)
{
    const auto left = parse(a);
    const auto right = parse(b);
    if (!left || !right)
        return std::nullopt;
    for (std::size_t i = 0; i < left->size(); ++i) {
        if ((*left)[i] != (*right)[i])
            return (*left)[i] < (*right)[i] ? -1 : 1;
    }
    return 0;
}

bool isValid(const QString& text)
{
    return parse(text).has_value();
}

} // namespace kb::UpdateVersion
