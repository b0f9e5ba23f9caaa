#pragma once

#include "capture/audio/SoundboardRenderer.h"
#include "control/ControlJson.h"

#include <cstdint>
#include <vector>

// The events the control server pushes besides the status: the running timecode of a
// recording, the meter levels and the progress of a playing sound. Pure functions of
// their inputs.
namespace kb::ControlEvents {

// The floor of every level, in dB.
inline constexpr double kLevelFloorDb = -60;

// The running time "HH:MM:SS:FF" of a recording `elapsedSeconds` in (below 0 counts as 0)
// at `fps` (1 or less counts as 1): whole seconds and the frames of the fraction, both
// truncated from the unrounded time; the hours are not wrapped at 24.
QString runningTimecode(double elapsedSeconds, double fps);

// {"droppedFrames", "elapsed" (rounded to 0.01, never below 0), "event": "tick",
// "timecode": runningTimecode()}.
ControlJson::Json tick(double elapsedSeconds, double fps, std::int64_t droppedFrames);

// A track's level in dB from its left and right linear peaks: 20·log10 of the larger,
// rounded to 0.1 and raised to -60; -60 for silence (or a non-finite peak). No upper limit.
double levelDb(float peakLeft, float peakRight);

// {"db": [level per track], "event": "levels"}.
ControlJson::Json levels(const std::vector<double>& levelsDb);

// {"duration", "elapsed" (never past "duration"), "event": "soundTick", "id", "index",
// "loop", "remaining" (never below 0)}, from the renderer's snapshot of the sound at
// 1-based position `index`; times in seconds, rounded to 0.01.
ControlJson::Json soundTick(const SoundboardRenderer::PlayingSnapshot& snapshot, std::int64_t index);

} // namespace kb::ControlEvents
