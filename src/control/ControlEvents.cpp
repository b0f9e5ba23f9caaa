/*
 * Turns raw times, peaks and a sound snapshot into the JSON events pushed to clients. Unusable
 * times and rates are replaced before any arithmetic, so a bad input gives a plain value rather
 * than a broken event. No state is kept between calls: tick() builds its text with
 * runningTimecode(), and levels() wraps values already in dB, as levelDb() gives them.
 */
#include "control/ControlEvents.h"

#include "project/Rounding.h"

#include <algorithm>
#include <cmath>

namespace kb::ControlEvents {

using ControlJson::Json;
using ControlJson::rounded;

QString runningTimecode(double elapsedSeconds, double fps)
{
    const double elapsed = std::isfinite(elapsedSeconds) ? std::max(0.0, elapsedSeconds) : 0.0;
    const double rate = std::isfinite(fps) && fps > 1 ? fps : 1.0;
    const std::int64_t whole = truncateToInt64(elapsed);
    // At 1.5 s and 25 fps the fraction 0.5 gives 12.5, truncated to frame 12: 00:00:01:12.
    const std::int64_t frames = truncateToInt64((elapsed - double(whole)) * rate);
    return QString::asprintf("%02lld:%02lld:%02lld:%02lld", static_cast<long long>(whole / 3600),
                             static_cast<long long>((whole / 60) % 60), static_cast<long long>(whole % 60),
                             static_cast<long long>(frames));
}

Json tick(double elapsedSeconds, double fps, std::int64_t droppedFrames)
{
    const double elapsed = std::isfinite(elapsedSeconds) ? std::max(0.0, elapsedSeconds) : 0.0;
    return Json{{"droppedFrames", droppedFrames},
                {"elapsed", rounded(elapsed, 2)},
                {"event", "tick"},
                {"timecode", runningTimecode(elapsed, fps).toStdString()}};
}

double levelDb(float peakLeft, float peakRight)
{
    const double peak = std::max(double(peakLeft), double(peakRight));
    // Written as a negation so that a NaN peak, which fails every comparison, also ends at the
    // floor.
    if (!(peak > 0) || !std::isfinite(peak))
        return kLevelFloorDb;
    return std::max(kLevelFloorDb, rounded(20 * std::log10(peak), 1));
}

Json levels(const std::vector<double>& levelsDb)
{
    return Json{{"db", levelsDb}, {"event", "levels"}};
}

Json soundTick(const SoundboardRenderer::PlayingSnapshot& snapshot, std::int64_t index)
{
    const double rate = std::isfinite(snapshot.sampleRate) ? std::max(1.0, snapshot.sampleRate) : 1.0;
    const double duration = rounded(double(snapshot.totalFrames) / rate, 2);
    const double position = rounded(double(snapshot.positionFrames) / rate, 2);
    const double elapsed = std::min(position, duration);
    // Taken from the two rounded times, so elapsed and remaining add up to duration; the
    // difference is rounded again because subtracting binary fractions can leave stray digits.
    const double remaining = std::max(0.0, rounded(duration - elapsed, 2));
    return Json{{"duration", duration},
                {"elapsed", elapsed},
                {"event", "soundTick"},
                {"id", ControlJson::idText(snapshot.soundID)},
                {"index", index},
                {"loop", snapshot.loop},
                {"remaining", remaining}};
}

} // namespace kb::ControlEvents
