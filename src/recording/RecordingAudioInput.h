#pragma once

#include "capture/audio/AudioRecordingSink.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kb {

class AudioCaptureEngine;

// What the recorder takes from the audio engine when a recording starts: the input's
// rate and width, the track list as it stands, and where to install the audio hand-off.
// Read on the main thread; fromEngine() is the normal source, tests build one by hand.
struct RecordingAudioInput {
    struct Track {
        QString name;
        bool isArmed = false;
        std::int64_t channelCount = 1;
        std::optional<std::int64_t> resolvedInput; // first channel in the widened buffer
    };

    double sampleRate = 48000;
    std::int64_t inputChannelCount = 0;
    std::vector<Track> tracks;
    // Replaces the engine's recording sink (any earlier one is dropped).
    std::function<void(std::shared_ptr<AudioRecordingSink>)> installSink;

    static RecordingAudioInput fromEngine(AudioCaptureEngine& engine);
};

} // namespace kb
