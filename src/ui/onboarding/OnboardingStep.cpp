/*
 * Turns steps into indices in kAllOnboardingSteps and back, so that table alone sets the order and
 * the limits. moved() finds its start with indexOf(), and requestedStep() reads its number with
 * parseWholeNumber(). Malformed or out-of-range input ends in an empty optional.
 */
#include "ui/onboarding/OnboardingStep.h"

#include <limits>

namespace kb::OnboardingSteps {

int indexOf(OnboardingStep step)
{
    for (std::size_t i = 0; i < kAllOnboardingSteps.size(); ++i) {
        if (kAllOnboardingSteps[i] == step)
            return int(i);
    }
    // Reached for a value outside the table, which then counts as the first step.
    return 0;
}

std::optional<OnboardingStep> moved(OnboardingStep step, std::int64_t offset)
{
    const auto count = std::int64_t(kAllOnboardingSteps.size());
    // Compared before adding, so no offset can overflow.
    const std::int64_t index = indexOf(step);
    // With six steps and `step` at index 4, an offset of 1 passes (6 - 1 - 4 = 1) and 2 gives
    // none.
    if (offset < -index || offset > count - 1 - index)
        return std::nullopt;
    return kAllOnboardingSteps[std::size_t(index + offset)];
}

std::optional<std::int64_t> parseWholeNumber(const QString& text)
{
    qsizetype position = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-'))) {
        negative = text.front() == QLatin1Char('-');
        position = 1;
    }
    if (position == text.size())
        return std::nullopt;
    // Accumulated as a negative number, whose range reaches one further than the positive.
    constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (; position < text.size(); ++position) {
        const char16_t c = text.at(position).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // The division rounds toward zero, so the limit is exact: with digit 8 it is
        // -922337203685477580, which still fits, and with digit 9 it is -922337203685477579, which
        // refuses that same value.
        if (value < (kLowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // The lowest value has no positive counterpart, so negating it would overflow.
    if (value == kLowest)
        return std::nullopt;
    return -value;
}

std::optional<OnboardingStep> requestedStep(const QStringList& arguments)
{
    const qsizetype option = arguments.indexOf(QStringLiteral("--qc-onboarding"));
    if (option < 0 || option + 1 >= arguments.size())
        return std::nullopt;
    const auto number = parseWholeNumber(arguments.at(option + 1));
    if (!number || *number < 0 || *number >= std::int64_t(kAllOnboardingSteps.size()))
        return std::nullopt;
    return kAllOnboardingSteps[std::size_t(*number)];
}

} // namespace kb::OnboardingSteps
