#pragma once

#include "capture/audio/AudioCaptureEngine.h"
#include "capture/video/VideoSource.h"

#include <QPointer>

namespace kb {

// An NDI source on the network as a picture source (and, through the audio engine, a
// sound source under the ring uid "ndi:<name>"), named by its NDI name.
//
// This build does not load the NDI runtime, so start() always fails with a message that
// says so; the source then shows its error like any source that cannot start. The
// receiver replaces start() and stop() when it exists.
class NDISource final : public VideoSource {
public:
    static constexpr const char* kErrorDomain = "NDI";

    explicit NDISource(QString sourceName) : sourceName_(std::move(sourceName)) {}

    QString displayName() const override { return sourceName_; }
    VideoSourceKind kind() const override { return VideoSourceKind::ndi; }
    std::optional<double> nominalFPS() const override { return std::nullopt; }

    std::optional<Error> start() override;
    void stop() override {}

    // The NDI name the source was made for.
    const QString& sourceName() const { return sourceName_; }

    // The engine the source registers its sound with; held weakly. Main thread, set right
    // after construction.
    void setAudioEngine(AudioCaptureEngine* engine) { audioEngine_ = engine; }
    AudioCaptureEngine* audioEngine() const { return audioEngine_.data(); }

private:
    const QString sourceName_;
    QPointer<AudioCaptureEngine> audioEngine_;
};

} // namespace kb
