#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace kb::AudioSettingsText {

// The texts and channel choices of the Audio settings tab, as pure functions. Any thread.

// "1 channel · 48000 Hz" for one channel, else "N channels · R Hz" (0 included); the
// rate's fraction is dropped, no digit grouping.
QString deviceDetailText(std::int64_t channelCount, double sampleRate);

struct DeviceBadges {
    bool clockMaster = false;
    bool active = false;
};
// "CLOCK MASTER" for the first of two or more open devices; "ACTIVE" for every open one.
DeviceBadges deviceBadges(const QString& uid, const QStringList& activeDeviceUIDs);

// One entry of a send's Channels picker: its text and its choice ("p0", "m3").
struct ChannelEntry {
    QString text;
    QString choice;
    bool operator==(const ChannelEntry&) const = default;
};
// The stereo pairs ("1-2 (stereo)" p0, "3-4 (stereo)" p2, …) of a device with
// `channelCount` output channels, then every channel alone ("1 (mono)" m0, …).
std::vector<ChannelEntry> channelEntries(std::int64_t channelCount);

// The choice a send's mono flag and offset stand for: "m" or "p", then the offset.
QString channelChoice(bool mono, std::int64_t offset);

struct ParsedChoice {
    bool mono = false;
    std::int64_t offset = 0;
};
// Mono when the text begins with "m"; the offset is the rest read as a decimal whole
// number of ASCII digits, 0 when it is empty or not one.
ParsedChoice parseChannelChoice(const QString& choice);

} // namespace kb::AudioSettingsText
