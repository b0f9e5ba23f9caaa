/*
 * Joins an NDI receiver to the picture and sound sides of the program. Pictures and signal changes
 * go straight from the receiver's callbacks to the base class, while sound goes into a network
 * ring that is made when first needed. start() publishes the audio engine to the receive thread,
 * and stop() ends that thread before it touches the ring.
 */
#include "capture/video/ndi/NDISource.h"

#include "capture/audio/NetworkAudioRing.h"
#include "log/Log.h"

namespace kb {

NDISource::NDISource(QString sourceName, NDIRuntime* runtime) : receiver_(std::move(sourceName), runtime)
{
    receiver_.setDelegate(this);
}

NDISource::~NDISource()
{
    receiver_.stop();
    receiver_.setDelegate(nullptr);
}

std::optional<double> NDISource::nominalFPS() const
{
    const double fps = receiver_.currentFPS();
    return fps > 0 ? std::optional(fps) : std::nullopt;
}

std::optional<Error> NDISource::start()
{
    if (receiver_.isRunning())
        return std::nullopt;
    // Reported before the receive thread exists, so it can never overtake that thread's
    // first connection report.
    reportSignalState(VideoSignalState::noSignal());
    // Set before the receive thread exists, so that its first sound block already finds the
    // engine.
    runningEngine_ = audioEngine_.data();
    auto error = receiver_.start();
    if (error)
        runningEngine_ = nullptr;
    return error;
}

void NDISource::stop()
{
    receiver_.stop(); // no delegate call runs or follows once this returns
    runningEngine_ = nullptr;
    // ring_ is null if no sound came, and the weak pointer is null if the engine is gone; neither
    // case leaves anything to unregister.
    if (ring_ && audioEngine_)
        audioEngine_->unregisterNetworkAudio(ringUID());
    ring_.reset();
}

void NDISource::receiverDidReceiveFrame(NDIReceiver&, const PixelBufferRef& buffer, double hostSeconds)
{
    deliverFrame(VideoFrame{buffer, hostSeconds});
}

void NDISource::receiverSignalDidChange(NDIReceiver&, bool hasSignal)
{
    reportSignalState(hasSignal ? VideoSignalState::active() : VideoSignalState::noSignal());
}

void NDISource::receiverFormatDidChange(NDIReceiver&, int width, int height, double fps)
{
    qCInfo(Log::video, "NDI %s: format %dx%d @ %.*f fps", qUtf8Printable(sourceName()), width, height, 2, fps);
}

void NDISource::receiverDidReceiveAudio(NDIReceiver&, const float* samples, std::ptrdiff_t channelStrideBytes,
                                        int channels, int frames, double sampleRate)
{
    AudioCaptureEngine* engine = runningEngine_.load();
    if (!engine)
        return;
    // A change from 2 to 8 channels registers a new ring. If registration gives null, this block
    // is dropped and the next one tries again.
    if (!ring_ || ring_->channelCount() != channels)
        ring_ = engine->registerNetworkAudio(ringUID(), sourceName(), channels);
    if (ring_)
        ring_->write(samples, channelStrideBytes, frames, sampleRate, engine->sampleRate());
}

} // namespace kb
