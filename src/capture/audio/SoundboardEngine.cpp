#include "capture/audio/SoundboardEngine.h"

#include "capture/audio/AudioCaptureEngine.h"

namespace kb {

void SoundboardEngine::attach(AudioCaptureEngine& engine)
{
    audioEngine_ = &engine;
}

} // namespace kb
