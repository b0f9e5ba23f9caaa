/*
 * Plans the show from its length alone: cuts in a repeating rhythm, then seven entries at fixed or
 * proportional times, merged by time. entries() does not check its length, so lengthSeconds() has
 * to bound it first.
 */
#include "app/launch/DemoSchedule.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kb::DemoSchedule {

double lengthSeconds(std::optional<double> argument)
{
    // Zero and negative lengths pass: they leave no room for cuts, but the other seven entries are
    // still planned.
    if (!argument || !std::isfinite(*argument) || *argument > kLongestLengthSeconds)
        return kDefaultLengthSeconds;
    return *argument;
}

double gapAfterCut(std::int64_t cutNumber)
{
    static constexpr std::array<double, 4> kGaps{8, 7, 9, 6};
    // The second modulo lifts negative numbers into range: -1 % 4 is -1, which becomes 3.
    const std::int64_t index = ((cutNumber % 4) + 4) % 4;
    return kGaps[std::size_t(index)];
}

std::int64_t cutTarget(std::int64_t cutNumber, std::int64_t sourceCount)
{
    // At least 1, so the modulo never divides by zero. With three sources, cuts 1, 2 and 3 go to
    // 1, 2 and 0.
    const std::int64_t count = sourceCount < 2 ? 1 : sourceCount;
    return ((cutNumber % count) + count) % count;
}

std::vector<Entry> entries(double length)
{
    std::vector<Entry> planned;
    std::int64_t cut = 1;
    // The gap is that of the cut just planned. A length of 30 allows times below 18: cut 1 at 9,
    // cut 2 at 16, and 25 ends the loop.
    for (double t = kFirstCutSeconds; t < length - kCutsEndBeforeEndSeconds; t += gapAfterCut(cut++))
        planned.push_back(Entry{t, Entry::Action::cut, cut});

    planned.push_back(Entry{14, Entry::Action::syncMarker, 0});
    planned.push_back(Entry{26, Entry::Action::marker, 0});
    planned.push_back(Entry{48, Entry::Action::marker, 1});
    planned.push_back(Entry{0.45 * length, Entry::Action::fadesOn, 0});
    planned.push_back(Entry{0.45 * length + 10, Entry::Action::fadesOff, 0});
    planned.push_back(Entry{0.6 * length, Entry::Action::marker, 3});
    planned.push_back(Entry{0.8 * length, Entry::Action::marker, 0});

    std::stable_sort(planned.begin(), planned.end(),
                     [](const Entry& a, const Entry& b) { return a.seconds < b.seconds; });
    return planned;
}

QStringList ndiSourcesToAdd(QStringList available)
{
    std::sort(available.begin(), available.end());
    return available.mid(0, kMaxNDISources);
}

std::vector<NetworkAudioDeviceInfo> guestDevices(std::vector<NetworkAudioDeviceInfo> devices)
{
    std::stable_sort(devices.begin(), devices.end(),
                     [](const NetworkAudioDeviceInfo& a, const NetworkAudioDeviceInfo& b) { return a.name < b.name; });
    // Only ever shrinks: with fewer devices resize() would append empty ones.
    if (devices.size() > std::size_t(kMaxGuestDevices))
        devices.resize(std::size_t(kMaxGuestDevices));
    return devices;
}

} // namespace kb::DemoSchedule
