// The timeline model the editor projects share: sequence size, the live cut as segments
// of whole frames, and their placement on the files that supply them.
#include "project/NLEProjectExporter.h"

#include "project/FrameMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kb::NLEProjectExporter {

double exportFPS(const SessionManifest& manifest)
{
    const double fps = manifest.timelineFPSOrDefault();
    return std::isfinite(fps) && fps > 0 && fps <= 1000 ? fps : 25.0;
}

SequenceSize sequenceDimensions(const SessionManifest& manifest)
{
    if (manifest.programTrack && manifest.programTrack->width && manifest.programTrack->height)
        return {*manifest.programTrack->width, *manifest.programTrack->height};
    // The first track with a width settles the size, so a later track is not consulted even if it
    // has both values.
    for (const SessionManifest::VideoTrack& track : manifest.videoTracks) {
        if (!track.width)
            continue;
        if (track.height)
            return {*track.width, *track.height};
        return {};
    }
    return {};
}

// Each event's stretch runs from the end of the one before to the time of the next event, so the
// first event's own time only affects the sorting. At 25 fps and 10 s, A at 0, B at 4 and A at 6
// give A [0, 100), B [100, 150) and A [150, 250).
std::vector<CutSegment> cutSegments(const SessionManifest& manifest, double fps)
{
    std::vector<CutSegment> segments;
    const std::int64_t total = frameCount(fps * manifest.durationSeconds.value_or(0));
    if (total < 1 || manifest.switchEvents.size() < 2)
        return segments;

    std::vector<const SessionManifest::SwitchEvent*> events;
    events.reserve(manifest.switchEvents.size());
    for (const SessionManifest::SwitchEvent& event : manifest.switchEvents)
        events.push_back(&event);
    // A NaN time sorts last, so the order stays strict.
    const auto key = [](double t) { return std::isnan(t) ? std::numeric_limits<double>::infinity() : t; };
    std::stable_sort(events.begin(), events.end(),
                     [&](const auto* a, const auto* b) { return key(a->offsetSeconds) < key(b->offsetSeconds); });

    std::int64_t prevEnd = 0;
    for (std::size_t k = 0; k < events.size(); ++k) {
        const SessionManifest::SwitchEvent& event = *events[k];
        // The clamp keeps the ends from running backwards or past the session: a next event before
        // zero gives 0, and one after the end gives total.
        const std::int64_t end = k + 1 == events.size()
                                     ? total
                                     : std::min(total, std::max(prevEnd, frameCount(fps * events[k + 1]->offsetSeconds)));
        // Two events that round to the same frame leave the earlier one no frames, so it makes no
        // segment and its fade is lost with it.
        if (prevEnd >= end) {
            prevEnd = end;
            continue;
        }
        // This also joins A to A when an event between them was skipped as empty.
        if (!segments.empty() && segments.back().sourceName == event.sourceName) {
            segments.back().endFrame = end;
        } else {
            std::int64_t fade = 0;
            // A segment at frame 0 has nothing to dissolve from. A fade of 0.2 s at 25 fps is 5
            // frames and becomes 6.
            if (prevEnd > 0 && event.transition == "fade") {
                fade = std::max<std::int64_t>(0, frameCount(fps * event.fadeDurationSeconds.value_or(0)));
                fade += fade % 2; // an even length, so the dissolve splits evenly around the cut
            }
            segments.push_back({event.sourceName, prevEnd, end, fade});
        }
        prevEnd = end;
    }
    if (segments.size() < 2)
        segments.clear();
    return segments;
}

std::vector<Placement> placeCutSegments(const std::vector<CutSegment>& segments, const std::vector<MediaEntry>& media)
{
    std::vector<Placement> placements;
    const std::size_t count = std::min(segments.size(), media.size());
    placements.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const CutSegment& segment = segments[i];
        const std::int64_t d = media[i].offsetFrames;
        // The file covers [d, d + fileFrames). A segment [100, 150) on a file of 30 frames at 110
        // becomes [110, 140), with file frame 0 shown at its start.
        const std::int64_t start = std::max(segment.startFrame, d);
        std::int64_t end = segment.endFrame;
        if (media[i].fileFrames < segment.endFrame - d)
            end = d + media[i].fileFrames;
        // The segment index is stored because dropped segments make positions in the two lists
        // differ.
        if (start < end)
            placements.push_back({i, start, end, start - d, 0});
    }
    for (std::size_t j = 1; j < placements.size(); ++j) {
        Placement& next = placements[j];
        const Placement& previous = placements[j - 1];
        const std::int64_t fade = segments[next.segment].fadeFrames;
        // A gap left by clipping or a dropped segment means the clips no longer touch, so that cut
        // stays hard.
        if (fade < 2 || previous.end != next.start)
            continue;
        // Frames the outgoing file still holds after its clip, which the second half of the
        // dissolve has to show.
        const std::int64_t previousTail =
            media[previous.segment].fileFrames - previous.inFrame - (previous.end - previous.start);
        // The incoming file must supply the half before the cut, hence the limit by inFrame. With
        // a fade of 10, clips of 50 and 40 frames, inFrame 3 and a tail of 8, half is 3 and the
        // dissolve spans 6 frames.
        const std::int64_t half = std::min({fade / 2, previous.end - previous.start - 1, next.end - next.start - 1,
                                            next.inFrame, previousTail});
        if (half >= 1)
            next.leadHalf = half;
    }
    return placements;
}

} // namespace kb::NLEProjectExporter
