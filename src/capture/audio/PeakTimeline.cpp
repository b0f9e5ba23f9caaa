/*
 * Collects a peak and an RMS value per audio buffer and condenses them for drawing. The two
 * vectors grow in step, so an index means the same buffer in both and one count serves for both.
 * Storage has to be reserved by reset() or prepare() before the first append, since appending
 * drops the entry rather than allocate.
 */
#include "capture/audio/PeakTimeline.h"

#include <algorithm>
#include <cmath>

namespace kb {

void PeakTimeline::append(float peak, float rms)
{
    std::lock_guard lock(mutex_);
    // Both capacities are tested, so the two push_backs either both happen without reallocating or
    // neither does.
    if (peaks_.size() >= kMaxEntries || peaks_.size() >= peaks_.capacity() || rmsValues_.size() >= rmsValues_.capacity())
        return;
    peaks_.push_back(peak);
    rmsValues_.push_back(rms);
}

void PeakTimeline::appendAt(std::int64_t index, float peak, float rms)
{
    std::lock_guard lock(mutex_);
    const auto room = std::min({kMaxEntries, peaks_.capacity(), rmsValues_.capacity()});
    // With 2 entries and index 5, three zero pairs are added and the new pair lands at 5. An index
    // past the room fills it with zeros, and the pair itself is dropped.
    const auto wanted = static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, std::int64_t(room)));
    if (peaks_.size() < wanted) { // within the reserved room: never allocates
        peaks_.resize(wanted, 0.0f);
        rmsValues_.resize(wanted, 0.0f);
    }
    if (peaks_.size() >= room)
        return;
    peaks_.push_back(peak);
    rmsValues_.push_back(rms);
}

PeakTimeline::Downsampled PeakTimeline::downsampled(std::int64_t points, double fromFraction) const
{
    // Only the length is taken under the lock: the lists never move once reserved, and
    // the audio thread writes only past that length, so the scan (up to a million
    // entries) never keeps the audio thread waiting.
    std::int64_t count = 0;
    const float* peaks = nullptr;
    const float* rmsValues = nullptr;
    {
        std::lock_guard lock(mutex_);
        count = static_cast<std::int64_t>(peaks_.size());
        peaks = peaks_.data();
        rmsValues = rmsValues_.data();
    }
    Downsampled out;
    if (points < 1 || count == 0)
        return out;
    double first = std::trunc(fromFraction * double(count));
    if (!(first > 0)) // also a fraction that is not a number
        first = 0;
    // At fraction 1 the start stays on the last entry, so at least one value is returned.
    const auto start = static_cast<std::int64_t>(std::min(double(count - 1), first));
    const std::int64_t available = count - start;
    if (points >= available) {
        out.peaks.assign(peaks + start, peaks + count);
        out.rms.assign(rmsValues + start, rmsValues + count);
        return out;
    }
    const double step = double(available) / double(points);
    out.peaks.resize(static_cast<std::size_t>(points));
    out.rms.resize(static_cast<std::size_t>(points));
    for (std::int64_t i = 0; i < points; ++i) {
        // For 10 entries and 4 points the step is 2.5, and the buckets cover entries 0-2, 2-5, 5-7
        // and 7-9. The step is above 1 here, so no bucket is empty.
        const std::int64_t lo = start + static_cast<std::int64_t>(std::trunc(step * double(i)));
        const std::int64_t hi = std::min(count, start + static_cast<std::int64_t>(std::trunc(step * double(i + 1))) + 1);
        float peak = 0;
        float rms = 0;
        for (std::int64_t k = lo; k < hi; ++k) {
            peak = std::max(peak, peaks[k]);
            rms = std::max(rms, rmsValues[k]);
        }
        out.peaks[static_cast<std::size_t>(i)] = peak;
        out.rms[static_cast<std::size_t>(i)] = rms;
    }
    return out;
}

void PeakTimeline::reset()
{
    std::lock_guard lock(mutex_);
    peaks_.clear();
    rmsValues_.clear();
    peaks_.reserve(kMaxEntries);
    rmsValues_.reserve(kMaxEntries);
}

void PeakTimeline::prepare()
{
    std::lock_guard lock(mutex_);
    // Growing moves the lists, so this must not overlap a scan in downsampled(), which reads
    // through raw pointers without the lock.
    if (peaks_.capacity() < kMaxEntries)
        peaks_.reserve(kMaxEntries);
    if (rmsValues_.capacity() < kMaxEntries)
        rmsValues_.reserve(kMaxEntries);
}

std::int64_t PeakTimeline::count() const
{
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(peaks_.size());
}

} // namespace kb
