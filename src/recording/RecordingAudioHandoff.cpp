/*
 * Gives each widened buffer a usable host time and its offset from the recording's zero, then
 * queues it, with the lock keeping the recording attached meanwhile.
 */
#include "recording/RecordingAudioHandoff.h"

#include "platform/HostClock.h"
#include "recording/ActiveRecording.h"

#include <cmath>

namespace kb {

void RecordingAudioHandoff::attach(ActiveRecording* recording)
{
    std::lock_guard lock(mutex_);
    recording_ = recording;
}

void RecordingAudioHandoff::detach()
{
    std::lock_guard lock(mutex_);
    recording_ = nullptr;
}

void RecordingAudioHandoff::engineDidCaptureAudio(const AudioInputBuffer& widened,
                                                  const std::shared_ptr<const AudioMixSnapshot>& controls)
{
    if (widened.frames <= 0 || !widened.channels)
        return;
    std::lock_guard lock(mutex_);
    ActiveRecording* recording = recording_;
    if (!recording)
        return;
    // A stamp that is not finite or not above zero is replaced by the present host time, so the
    // offset stays meaningful.
    const double hostSeconds =
        std::isfinite(widened.hostSeconds) && widened.hostSeconds > 0 ? widened.hostSeconds : HostClock::now();
    // Negative before the zero: a stamp of 99.5 against a start of 100 gives -0.5.
    const double offset = hostSeconds - recording->startHostSeconds;
    AudioInputBuffer stamped = widened;
    stamped.hostSeconds = hostSeconds;
    // A buffer that cannot be handed over reaches neither the files nor the drift count.
    if (recording->audioQueue().enqueue(stamped, offset, controls))
        recording->countAudio(offset, widened.frames);
}

} // namespace kb
