#pragma once

#include "capture/audio/SoundboardRenderer.h"

#include <QString>

#include <optional>

namespace kb {

// The time left of the playing sound, as the soundboard's views show it: "-m:ss",
// rounded to the nearest second (halves away from zero), minutes not wrapped, never
// below "-0:00" (a looping voice may run past its end); "–:––" when nothing plays. A
// sample rate of 1 or less counts as 1.
//
// Shared by the multiview's soundboard tile and the sound list's progress row. Any
// thread.
QString soundRemainingLabel(const std::optional<SoundboardRenderer::PlayingSnapshot>& snapshot);

} // namespace kb
