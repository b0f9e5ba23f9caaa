#pragma once

#include "platform/audio/AudioSystem.h"

namespace kb {

// Where the call client takes the guests' mix-minus: every unmuted track but the guests'
// (the soundboard included), gains applied, clamped to [-1, 1]. Installed with
// AudioCaptureEngine::setCallReturnSink() while the studio sound is published to the
// call's room.
//
// Thread: the engine's input tap thread, once per input buffer that has frames. The
// buffer holds two planar channels (left, right) at the input's rate and length and the
// input buffer's host time; the engine reuses it after the call, so copy what is kept.
// Same rules as AudioRecordingSink: return quickly, never destroyed on the tap thread.
class AudioCallReturnSink {
public:
    virtual ~AudioCallReturnSink() = default;
    virtual void engineDidMixMinus(const AudioInputBuffer& stereo) = 0;
};

} // namespace kb
