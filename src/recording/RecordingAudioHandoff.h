#pragma once

#include "capture/audio/AudioRecordingSink.h"

#include <mutex>

namespace kb {

class ActiveRecording;

// The recorder's audio hand-off, installed in the engine as its recording sink. On the
// tap thread it copies each widened buffer into the running recording's audio queue and
// counts it for the drift; with no recording attached it does nothing.
//
// The recording is reached through a plain pointer under the hand-off's own lock, held
// for the copy (a few microseconds): detach() therefore returns only once no hand-off is
// under way, and nothing reaches the recording's queue after it. So the stop's drain,
// queued after detach(), is the last thing that queue sees of the tap. The engine may
// keep the hand-off after the recorder is gone; it is a small object of its own.
class RecordingAudioHandoff final : public AudioRecordingSink {
public:
    // Main thread. The recording must stay alive until detach().
    void attach(ActiveRecording* recording);
    void detach();

    void engineDidCaptureAudio(const AudioInputBuffer& widened,
                               const std::shared_ptr<const AudioMixSnapshot>& controls) override;

private:
    std::mutex mutex_;
    ActiveRecording* recording_ = nullptr;
};

} // namespace kb
