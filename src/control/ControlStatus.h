#pragma once

#include "control/ControlJson.h"

namespace kb {

class AppState;

// The "status" event: a complete picture of the studio as the control API shows it.
//
// {"event": "status", "recording", "sessionName", "transition": {"fadeDuration", "style"},
// "monitorVolume", "sources", "tracks", "markers", "outputs", and "soundboard" only while
// an audio track is the soundboard track}. Lists are in the models' order and count from
// 1; gains are rounded to 0.1 dB, volumes and durations to 0.01 (ControlJson::rounded);
// sound ids are upper-case UUID texts. An output's target is "off", "program", or "source"
// with the source's 1-based position ("off" when that source is gone); the output ids are
// "ndi" (only while the NDI runtime is available), "screen:<name>" and
// "decklink:<persistent id>", exactly what "assignOutput" takes.
//
// Main thread; reads the state and never changes it.
ControlJson::Json statusPayload(const AppState& state);

} // namespace kb
