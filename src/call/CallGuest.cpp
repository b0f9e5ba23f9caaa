/*
 * Turns one remote guest's tracks into delivered pictures and into sound for the audio engine.
 * attach() puts a renderer on the track, whose callback leads to pictureArrived() or
 * soundArrived(); each of these works only while its accept flag is up, which attach() raises and
 * detachAll() lowers under the same mutex. Receive statistics and the operator's trim meet in
 * recomputeLead(), whose result shifts the time stamps of later pictures.
 */
#include "call/CallGuest.h"

#include "call/CallText.h"
#include "call/GuestAudioRenderer.h"
#include "call/GuestVideoRenderer.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/NetworkAudioRing.h"
#include "platform/HostClock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kb {

CallGuest::CallGuest(QString identity, const QString& name, std::function<double()> clock)
    : identity_(std::move(identity))
    , guestName_(CallText::guestName(name))
    , clock_(std::move(clock))
    , lastFPS_(std::numeric_limits<double>::quiet_NaN())
{
}

CallGuest::~CallGuest() = default;

QString CallGuest::ringUID() const
{
    return CallText::ringUID(identity_);
}

std::optional<double> CallGuest::nominalFPS() const
{
    // Loaded once, so the NaN test and the returned value concern the same number even if a
    // picture arrives in between.
    const double fps = lastFPS_.load();
    return std::isnan(fps) ? std::nullopt : std::optional(fps);
}

std::optional<double> CallGuest::recordingFPS() const
{
    return arrivals_.standardFPS().value_or(kUnmeasuredFPS);
}

std::optional<Error> CallGuest::start()
{
    reportSignalState(VideoSignalState::noSignal());
    return std::nullopt;
}

int CallGuest::audioRingChannels() const
{
    std::lock_guard lock(ringMutex_);
    return ringChannels_;
}

void CallGuest::attach(std::shared_ptr<RemoteVideoTrack> track)
{
    // Done while videoTrack_ still names the old track; otherwise that track would keep feeding
    // its renderer. Attaching null stops after this and leaves the guest without video.
    if (videoTrack_ && videoRenderer_)
        videoTrack_->removeRenderer(videoRenderer_);
    videoTrack_ = std::move(track);
    videoRenderer_.reset();
    videoTrackKey_.store(videoTrack_.get());
    if (!videoTrack_)
        return;
    // The guest owns the renderer, so a strong reference in its callback would be a cycle that
    // keeps both alive. The guest must itself be held by a shared_ptr for this to work.
    std::weak_ptr<CallGuest> weak = weak_from_this();
    videoRenderer_ = std::make_shared<GuestVideoRenderer>(
        [weak](const PixelBufferRef& picture, std::optional<double> fps) {
            if (const auto guest = weak.lock())
                guest->pictureArrived(picture, fps);
        },
        clock_);
    {
        // Raised before the renderer is added, or the first pictures would be dropped.
        std::lock_guard lock(pictureMutex_);
        picturesAccepted_ = true;
    }
    videoTrack_->addRenderer(videoRenderer_);
    videoTrack_->addDelegate(weak_from_this());
    videoTrack_->setStatisticsReporting(true, {});
}

void CallGuest::attach(std::shared_ptr<RemoteAudioTrack> track)
{
    if (audioTrack_ && audioRenderer_)
        audioTrack_->removeRenderer(audioRenderer_);
    audioTrack_ = std::move(track);
    audioRenderer_.reset();
    audioTrackKey_.store(audioTrack_.get());
    if (!audioTrack_)
        return;
    std::weak_ptr<CallGuest> weak = weak_from_this();
    audioRenderer_ = std::make_shared<GuestAudioRenderer>([weak](const GuestAudioRenderer::Planar& audio) {
        if (const auto guest = weak.lock())
            guest->soundArrived(audio.base, audio.channelStrideBytes, audio.channelCount, audio.frames,
                                audio.sampleRate);
    });
    {
        std::lock_guard lock(ringMutex_);
        soundAccepted_ = true;
    }
    audioTrack_->addRenderer(audioRenderer_);
    audioTrack_->addDelegate(weak_from_this());
    audioTrack_->setStatisticsReporting(true, {});
    if (AudioCaptureEngine* engine = audioEngine()) {
        // Mono: the strip takes the first channel of the guest's ring.
        engine->addCallGuestTrack(ringUID(), guestName_, 1, heldOnJoin_);
        hasMixerTrack_ = true;
    }
}

void CallGuest::detachAll()
{
    // Renderers come off first to stop the supply; the flags below then turn away any delivery
    // already on its way.
    if (videoTrack_ && videoRenderer_)
        videoTrack_->removeRenderer(videoRenderer_);
    if (audioTrack_ && audioRenderer_)
        audioTrack_->removeRenderer(audioRenderer_);
    {
        // A picture under way finishes before this returns; none is delivered afterwards.
        std::lock_guard lock(pictureMutex_);
        picturesAccepted_ = false;
    }
    std::shared_ptr<NetworkAudioRing> ring;
    {
        std::lock_guard lock(ringMutex_);
        soundAccepted_ = false;
        // Moved out so that the engine is called without ringMutex_ held; the local also remembers
        // that a ring existed, for the condition below.
        ring = std::move(ring_);
        ring_.reset();
        ringChannels_ = 0;
    }
    videoRenderer_.reset();
    audioRenderer_.reset();
    videoTrack_.reset();
    audioTrack_.reset();
    videoTrackKey_.store(nullptr);
    audioTrackKey_.store(nullptr);
    // A guest attached again is measured afresh, with recordingFPS() back at kUnmeasuredFPS until
    // enough pictures have come.
    arrivals_.clear();
    // A strip without a ring would be dead: it goes whenever an audio track was attached.
    if (AudioCaptureEngine* engine = audioEngine(); engine && (hasMixerTrack_ || ring)) {
        engine->removeCallGuestTrack(ringUID());
        engine->unregisterNetworkAudio(ringUID());
    }
    hasMixerTrack_ = false;
    reportSignalState(VideoSignalState::noSignal());
}

// ---- Delivery threads ----------------------------------------------------------------

void CallGuest::pictureArrived(const PixelBufferRef& picture, std::optional<double> fps)
{
    lastFPS_.store(fps.value_or(std::numeric_limits<double>::quiet_NaN()));
    // Held through the delivery, which is what makes detachAll() wait for it. The mutex is not
    // recursive, so whoever receives the frame must not call detachAll() on the same thread.
    std::lock_guard lock(pictureMutex_);
    if (!picturesAccepted_)
        return;
    const double now = clock_ ? clock_() : HostClock::now();
    arrivals_.add(now);
    // At host time 100.0 with a lead of 0.2 s the picture is stamped 99.8.
    deliverFrame(VideoFrame{picture, now - lead_.load()});
    reportSignalState(VideoSignalState::active());
}

void CallGuest::soundArrived(const float* planarBase, std::ptrdiff_t strideBytes, int channels, int frames,
                             double rate)
{
    AudioCaptureEngine* engine = audioEngine();
    if (!engine)
        return;
    std::shared_ptr<NetworkAudioRing> ring;
    {
        std::lock_guard lock(ringMutex_);
        if (!soundAccepted_)
            return;
        // The first buffer registers the ring, as the count starts at 0. When registration yields
        // no ring the count returns to 0, so the next buffer tries again.
        if (channels != ringChannels_) {
            ring_ = engine->registerNetworkAudio(ringUID(), guestName_, channels);
            ringChannels_ = ring_ ? channels : 0;
        }
        ring = ring_;
    }
    // Written outside the lock, so detachAll() need not wait for it; the local reference keeps the
    // ring alive until the write is done.
    if (ring)
        ring->write(planarBase, strideBytes, frames, rate, engine->sampleRate());
}

double CallGuest::recordingLead(double trimSeconds, double videoJitterSeconds, double audioJitterSeconds)
{
    // Only the jitter difference is limited, not the trim: trim 0.1, video 0.9 and audio 0.2 give
    // a difference of 0.7, cut to 0.5, and a lead of 0.6 s.
    return trimSeconds
           + std::clamp(videoJitterSeconds - audioJitterSeconds, -kLeadJitterLimitSeconds, kLeadJitterLimitSeconds);
}

void CallGuest::recomputeLead()
{
    lead_.store(recordingLead(manualTrim_.load(), videoJitter_.load(), audioJitter_.load()));
}

void CallGuest::setManualTrimSeconds(double seconds)
{
    manualTrim_.store(seconds);
    recomputeLead();
}

void CallGuest::trackDidUpdateStatistics(const RemoteTrack& track, const TrackStatistics& statistics)
{
    if (statistics.inboundRtp.empty())
        return;
    const InboundRtpStatistics& inbound = statistics.inboundRtp.front();
    // A count of zero would divide by zero below; the previous jitter stays in force instead.
    if (!inbound.jitterBufferDelaySeconds || !inbound.jitterBufferEmittedCount || *inbound.jitterBufferEmittedCount == 0)
        return;
    // Total delay over emitted count gives the mean: 12 s over 600 is 0.02 s.
    const double average = *inbound.jitterBufferDelaySeconds / double(*inbound.jitterBufferEmittedCount);
    // Addresses are only compared, never followed, and a track that has since been replaced
    // matches neither key, so its late statistics change nothing.
    if (&track == videoTrackKey_.load())
        videoJitter_.store(average);
    else if (&track == audioTrackKey_.load())
        audioJitter_.store(average);
    else
        return;
    recomputeLead();
}

} // namespace kb
