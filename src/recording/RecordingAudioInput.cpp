#include "recording/RecordingAudioInput.h"

#include "capture/audio/AudioCaptureEngine.h"

namespace kb {

RecordingAudioInput RecordingAudioInput::fromEngine(AudioCaptureEngine& engine)
{
    RecordingAudioInput input;
    input.sampleRate = engine.sampleRate();
    input.inputChannelCount = engine.inputChannelCount();
    for (const auto& track : engine.tracks())
        input.tracks.push_back({track->name(), track->isArmed(), track->channelCount(), track->resolvedInput});
    input.installSink = [&engine](std::shared_ptr<AudioRecordingSink> sink) { engine.setRecordingSink(std::move(sink)); };
    return input;
}

} // namespace kb
