#pragma once

#include "capture/audio/NetworkAudioDeviceInfo.h"

#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace kb {

// The plan of the timed demonstration ("--demo-koreografi [SECONDS]"): its length, what
// happens when, which NDI sources it adds and which network sound goes to which guest
// track. Pure functions of their arguments; the launch task carries them out.
//
// A plain value namespace; any thread.
namespace DemoSchedule {

constexpr double kDefaultLengthSeconds = 200;
// Longer shows are refused: the cut list would grow without end.
constexpr double kLongestLengthSeconds = 86400;
constexpr double kFirstCutSeconds = 9;
// No cut is planned this close to the end.
constexpr double kCutsEndBeforeEndSeconds = 12;
constexpr int kMaxNDISources = 3;
constexpr int kMaxGuestDevices = 3;

struct Entry {
    enum class Action {
        cut,        // `value`: the cut's number k from 1; goes to source k mod N
        syncMarker, // a sync slate
        marker,     // `value`: the marker preset's 0-based position
        fadesOn,    // the transition style becomes Fade
        fadesOff,   // the transition style becomes Cut
    };
    double seconds = 0; // after the schedule's zero
    Action action = Action::cut;
    std::int64_t value = 0;
    bool operator==(const Entry&) const = default;
};

// The show's length: SECONDS when it was a number, finite and at most a day; else 200.
double lengthSeconds(std::optional<double> argument);

// Every entry of a show of `lengthSeconds`, sorted by time; entries of equal time keep
// their planning order (the cuts first, then sync, markers 0 and 1, fades on and off,
// markers 3 and 0). Entries past the length are kept: they still run.
std::vector<Entry> entries(double lengthSeconds);

// The gap after cut k (counted from 1): 8, 7, 9, 6 seconds for k mod 4 = 0, 1, 2, 3.
double gapAfterCut(std::int64_t cutNumber);

// The 0-based source a cut goes to with `sourceCount` sources (fewer than two count as
// one, so every cut goes to the first).
std::int64_t cutTarget(std::int64_t cutNumber, std::int64_t sourceCount);

// The NDI names to add: sorted ascending, the first three.
QStringList ndiSourcesToAdd(QStringList available);

// The network sound sources for the guest tracks: sorted by name ascending (equal names
// keep their list order), the first three. The device at position i feeds the engine's
// track i + 1, named "Guest <i + 2>".
std::vector<NetworkAudioDeviceInfo> guestDevices(std::vector<NetworkAudioDeviceInfo> devices);

} // namespace DemoSchedule
} // namespace kb
