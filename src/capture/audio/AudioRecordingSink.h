#pragma once

#include "capture/audio/AudioMixSnapshot.h"
#include "platform/audio/AudioSystem.h"

#include <memory>

namespace kb {

// Where the recorder takes the engine's sound: installed with
// AudioCaptureEngine::setRecordingSink() and called by the input tap with every widened
// buffer, before anything is metered or mixed, also with buffers of 0 frames.
//
// Thread: the engine's input tap thread, one call at a time, in capture order. The call
// must return quickly and must not wait on the main thread or on the disk: copy what is
// needed and queue the rest. The buffer is the unaltered widened input (hardware channels,
// then every ring's), reused by the engine after the call: copy it to keep it. `controls`
// is the mix snapshot in force for this buffer; it is immutable and may be kept.
//
// The engine holds the sink strongly until it is replaced or cleared (from any thread);
// a sink that must not keep its owner alive holds the owner weakly. It is never destroyed
// on the tap thread.
class AudioRecordingSink {
public:
    virtual ~AudioRecordingSink() = default;
    virtual void engineDidCaptureAudio(const AudioInputBuffer& widened,
                                       const std::shared_ptr<const AudioMixSnapshot>& controls) = 0;
};

} // namespace kb
