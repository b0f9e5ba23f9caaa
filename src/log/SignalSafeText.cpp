/*
 * Builds text in a fixed member buffer with plain loops and integer arithmetic. The number methods
 * format into small local arrays and, like the time method built on them, append through add(),
 * which enforces the capacity.
 */
#include "log/SignalSafeText.h"

namespace kb {

void SignalSafeText::clear()
{
    size_ = 0;
    buffer_[0] = '\0';
}

void SignalSafeText::add(const char* text)
{
    while (*text != '\0' && size_ < kCapacity)
        buffer_[size_++] = *text++;
    buffer_[size_] = '\0';
}

void SignalSafeText::addDecimal(long long value, int minDigits)
{
    char digits[24];
    int count = 0;
    // Negated as unsigned, since the lowest long long has no positive counterpart. The sign is not
    // counted in minDigits: addDecimal(-7, 2) adds "-07".
    unsigned long long magnitude =
        value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while ((magnitude != 0 || count < minDigits) && count < static_cast<int>(sizeof digits));
    if (value < 0)
        add("-");
    char text[sizeof digits + 1];
    for (int i = 0; i < count; ++i)
        text[i] = digits[count - 1 - i];
    text[count] = '\0';
    add(text);
}

void SignalSafeText::addHex(std::uintptr_t value)
{
    constexpr std::size_t kDigits = 2 * sizeof value;
    char text[kDigits + 3] = {'0', 'x'};
    for (std::size_t i = 0; i < kDigits; ++i)
        text[2 + i] = "0123456789abcdef"[(value >> (4 * (kDigits - 1 - i))) & 0xf];
    text[kDigits + 2] = '\0';
    add(text);
}

void SignalSafeText::addUTCTime(std::time_t seconds, bool colons)
{
    // Rounds down for times before 1970 too: -1 gives day -1 and second 86399, which is
    // 1969-12-31T23:59:59Z. Plain division would give day 0 and a negative second.
    const long long days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const long long secondOfDay = seconds - days * 86400;
    // Days since 1970-01-01 to a civil date of the proleptic Gregorian calendar, in eras
    // of 400 years that start on 1 March.
    const long long shifted = days + 719468;
    // For 1740824130 the day count is 20148 and shifted is 739616, giving era 5, dayOfEra 9131,
    // yearOfEra 25 and dayOfYear 0, so the date is 2025-03-01.
    const long long era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const long long dayOfEra = shifted - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthIndex = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const long long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // The years counted here begin in March, so January and February belong to the next civil
    // year.
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    const char* separator = colons ? ":" : "";
    addDecimal(year, 4);
    add("-");
    addDecimal(month, 2);
    add("-");
    addDecimal(day, 2);
    add("T");
    addDecimal(secondOfDay / 3600, 2);
    add(separator);
    addDecimal(secondOfDay / 60 % 60, 2);
    add(separator);
    addDecimal(secondOfDay % 60, 2);
    add("Z");
}

} // namespace kb
