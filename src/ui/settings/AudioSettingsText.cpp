/*
 * Turns channel counts, sample rates and device UIDs into display text and badges, and converts a
 * send's channel selection to and from a short string. channelEntries and channelChoice write the
 * same "p" or "m" plus zero-based offset that parseChannelChoice reads back.
 */
#include "ui/settings/AudioSettingsText.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace kb::AudioSettingsText {
namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("AudioSettingsTab", text);
}

} // namespace

QString deviceDetailText(std::int64_t channelCount, double sampleRate)
{
    // A cast from a double outside the integer's range is undefined, so the rate is clamped first
    // and NaN or infinity becomes 0; 44100.9 gives 44100.
    const auto rate = static_cast<long long>(std::isfinite(sampleRate) ? std::trunc(std::clamp(sampleRate, -1e12, 1e12))
                                                                       : 0.0);
    if (channelCount == 1)
        return tr("1 channel \u00b7 %1 Hz").arg(rate);
    return tr("%1 channels \u00b7 %2 Hz").arg(static_cast<long long>(channelCount)).arg(rate);
}

DeviceBadges deviceBadges(const QString& uid, const QStringList& activeDeviceUIDs)
{
    DeviceBadges badges;
    badges.clockMaster = activeDeviceUIDs.size() >= 2 && activeDeviceUIDs.front() == uid;
    badges.active = activeDeviceUIDs.contains(uid);
    return badges;
}

std::vector<ChannelEntry> channelEntries(std::int64_t channelCount)
{
    std::vector<ChannelEntry> entries;
    // Five channels give p0 and p2, then m0 to m4; the fifth has no pair. A count of 0 or less
    // gives no entries.
    for (std::int64_t offset = 0; offset < channelCount - 1; offset += 2)
        entries.push_back({tr("%1-%2 (stereo)").arg(offset + 1).arg(offset + 2), QStringLiteral("p%1").arg(offset)});
    for (std::int64_t channel = 0; channel < channelCount; ++channel)
        entries.push_back({tr("%1 (mono)").arg(channel + 1), QStringLiteral("m%1").arg(channel)});
    return entries;
}

QString channelChoice(bool mono, std::int64_t offset)
{
    return (mono ? QStringLiteral("m") : QStringLiteral("p")) + QString::number(offset);
}

ParsedChoice parseChannelChoice(const QString& choice)
{
    ParsedChoice parsed;
    parsed.mono = choice.startsWith(QLatin1Char('m'));
    const QString digits = choice.mid(1);
    // Nine digits at most keep the offset small. The mono flag is already set, so "m1x" yields
    // mono at offset 0.
    if (digits.isEmpty() || digits.size() > 9)
        return parsed;
    std::int64_t value = 0;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return parsed;
        value = value * 10 + (c.unicode() - '0');
    }
    parsed.offset = value;
    return parsed;
}

} // namespace kb::AudioSettingsText
