#include "recording/RecordingAudioInput.h"

#include "capture/audio/AudioCaptureEngine.h"

namespace kb {

RecordingAudioInput RecordingAudioInput::fromEngine(AudioCaptureEngine& engine)
{
    RecordingAudioInput input;
    input.sampleRate = engine.sampleRate();
    input.inputChannelCount = engine.inputChannelCount();
    for (const auto& track : engine.tracks())
        input.tracks.push_back({track->name(), track->isArmed(), track->channelCount(), track->resolvedInput()});
    input.installSink = [&engine](std::shared_ptr<AudioRecordingSink> sink) {
        // The recorder hands in the same hand-off at every start: publishing it again
        // would only park another reference to it in the engine.
        if (engine.recordingSink() != sink)
            engine.setRecordingSink(std::move(sink));
    };
    return input;
}

} // namespace kb
