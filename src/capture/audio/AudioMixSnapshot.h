#pragma once

#include "capture/audio/PeakTimeline.h"

#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kb {

// One armed, resolved track as the mixes see it. Channels address the engine's widened
// input buffer.
struct AudioMixEntry {
    std::int64_t input = 0;    // first channel
    std::int64_t channels = 1; // 1 or 2
    float gain = 1;            // linear, 10^(gainDB / 20)
    bool muted = false;        // stays out of every mix; solo already applied

    bool operator==(const AudioMixEntry&) const = default;
};

// A half-open range of channels of the widened buffer, [lower, upper).
struct AudioChannelRange {
    std::int64_t lower = 0;
    std::int64_t upper = 0;

    bool isEmpty() const { return upper <= lower; }
    bool operator==(const AudioChannelRange&) const = default;
};

// What the input tap and the recorder need of the track set-up, published whole by the
// engine's main thread after every change of the tracks, their controls or the channel
// layout. Immutable once published; shared by the tap, the recorder and the engine.
struct AudioMixSnapshot {
    // The mix snapshot proper: one entry per armed track with a resolved input whose
    // channels fit the widened buffer, in track order. The recorder builds the program
    // mix from it with the same rule as the engine's sends (AudioMix::mix).
    std::vector<AudioMixEntry> entries;
    // Channels of the guests' rings and of the soundboard's ring.
    std::vector<AudioChannelRange> guestRanges;
    std::optional<AudioChannelRange> soundboardRange;

    // Every track with a resolved input, armed or not: metered after each buffer.
    struct Meter {
        QUuid trackID;
        std::int64_t first = 0;
        std::int64_t channels = 1;
    };
    std::vector<Meter> meters;

    // Every armed track with a resolved input: while a recording runs, its timeline gets
    // one entry per buffer. The timeline is shared so that a track removed meanwhile
    // leaves the tap nothing dangling.
    struct Timeline {
        std::shared_ptr<PeakTimeline> timeline;
        std::int64_t first = 0;
        std::int64_t channels = 1;
    };
    std::vector<Timeline> timelines;

    // Counts publications; for diagnostics and tests.
    std::uint64_t generation = 0;
};

} // namespace kb
