#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace kb {

// One peak and one RMS value per input buffer of a recording, for drawing the recorded
// waveform at any zoom: at most 1,000,000 entries (about 5 h 55 min of 1024-frame
// buffers at 48 kHz), 8 MB per track when full.
//
// append() runs on the audio input thread and never allocates: reset() and prepare()
// reserve the whole capacity, and entries that find no reserved room are dropped like
// those beyond the limit, so the lists never move once reserved. The mutex guards their lengths and is
// held only for an append, a reset or to read the length: downsampled() scans outside it,
// so the main thread never keeps the audio thread waiting. Shared by the audio thread
// (append) and the main thread (the rest; downsampled() and reset() on the same thread).
class PeakTimeline {
public:
    static constexpr std::size_t kMaxEntries = 1'000'000;

    struct Downsampled {
        std::vector<float> peaks;
        std::vector<float> rms;
    };

    void append(float peak, float rms);
    // The entry of the recording's buffer `index` (from 0): buffers before it that the
    // timeline missed (it joined late, or its input was away) read as silence, so every
    // timeline of a recording keeps the same time scale (the fill stays within the
    // reserved room, so it never allocates). An index below the count appends as
    // append() does.
    void appendAt(std::int64_t index, float peak, float rms);

    // `points` values for drawing, from the entry at `fromFraction` of the timeline on:
    // the raw tail when it has no more than `points` entries, else the maximum of each of
    // `points` buckets (neighbouring buckets share their boundary entry). Empty for
    // points < 1 or an empty timeline.
    Downsampled downsampled(std::int64_t points, double fromFraction) const;

    // Empties both lists, keeping (or first reserving) their storage. Main thread, before
    // the engine starts appending for a new recording.
    void reset();
    // Reserves the capacity, keeping the entries, when it is not reserved yet: a timeline
    // that starts taking entries while a recording runs. Main thread, like reset().
    void prepare();

    std::int64_t count() const;

private:
    mutable std::mutex mutex_;
    std::vector<float> peaks_;
    std::vector<float> rmsValues_;
};

} // namespace kb
