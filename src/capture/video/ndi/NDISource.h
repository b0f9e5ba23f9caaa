#pragma once

#include "capture/audio/AudioCaptureEngine.h"
#include "capture/video/VideoSource.h"
#include "capture/video/ndi/NDIReceiver.h"

#include <QPointer>

#include <atomic>
#include <memory>

namespace kb {

class NetworkAudioRing;
class NDIRuntime;

// An NDI source on the network as a picture source, named by its NDI name, whose sound
// enters the audio engine as the network ring "ndi:<name>" (display name: the NDI name).
//
// Every start() reports noSignal; the receiver's first sender connection reports active
// and losing every connection noSignal again. Without the runtime start() fails with
// code -1, and the managed source shows its error picture. A name that is not on the
// network still starts and simply stays without signal.
//
// The ring is registered on the first sound block (on the receive thread), again under
// the same uid when the channel count changes, and unregistered by stop().
class NDISource final : public VideoSource, private NDIReceiverDelegate {
public:
    static constexpr const char* kErrorDomain = NDIReceiver::kErrorDomain;
    static constexpr const char* kRingPrefix = "ndi:";

    // Over the process's runtime, or over `runtime` (which must outlive the source).
    explicit NDISource(QString sourceName, NDIRuntime* runtime = nullptr);
    ~NDISource() override;

    QString displayName() const override { return receiver_.sourceName(); }
    VideoSourceKind kind() const override { return VideoSourceKind::ndi; }
    // The receiver's rate once a picture has come, else none.
    std::optional<double> nominalFPS() const override;

    // Main thread.
    std::optional<Error> start() override;
    void stop() override;

    // The NDI name the source was made for.
    const QString& sourceName() const { return receiver_.sourceName(); }
    // "ndi:" and the name.
    QString ringUID() const { return QString::fromLatin1(kRingPrefix) + sourceName(); }

    // The engine the source registers its sound with; held weakly. Main thread, set right
    // after construction. The engine must outlive every running source (the application
    // state stops its sources before it stops the engine).
    void setAudioEngine(AudioCaptureEngine* engine) { audioEngine_ = engine; }
    AudioCaptureEngine* audioEngine() const { return audioEngine_.data(); }

private:
    void receiverDidReceiveFrame(NDIReceiver&, const PixelBufferRef& buffer, double hostSeconds) override;
    void receiverSignalDidChange(NDIReceiver&, bool hasSignal) override;
    void receiverFormatDidChange(NDIReceiver&, int width, int height, double fps) override;
    void receiverDidReceiveAudio(NDIReceiver&, const float* samples, std::ptrdiff_t channelStrideBytes, int channels,
                                 int frames, double sampleRate) override;

    QPointer<AudioCaptureEngine> audioEngine_;
    // The engine as the receive thread sees it: set by start(), cleared by stop().
    std::atomic<AudioCaptureEngine*> runningEngine_{nullptr};
    std::shared_ptr<NetworkAudioRing> ring_; // receive thread while running; stop() after
    NDIReceiver receiver_;                   // last: stopped and joined first
};

} // namespace kb
