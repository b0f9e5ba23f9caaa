#pragma once

#include "call/GuestArrivalRate.h"
#include "call/MediaRoomTracks.h"
#include "capture/video/VideoSource.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kb {

class AudioCaptureEngine;
class GuestAudioRenderer;
class GuestVideoRenderer;
class NetworkAudioRing;
struct MediaRoomVideoFrame;

// One remote guest of the call (identity "guest:…"): a picture source of kind call and
// an input of the audio engine. The call client makes one when the guest joins, hands it
// the guest's tracks as the room subscribes them, and detaches it when the guest leaves
// or the call stops; the application state shows it as a managed source.
//
// Pictures: start() reports noSignal; every converted picture is delivered stamped with
// the host clock minus the recording video lead and reports active. The lead is the
// operator's trim plus clamp(video jitter − audio jitter, ±0.5 s), the jitters read from
// the tracks' receive statistics, so the guest's picture lines up with its sound.
//
// Sound: the guest's mixer strip ("call:" + identity, mono, muted when held on join)
// appears when its audio track is attached; each buffer goes as planar float into the
// engine's ring of that uid, registered again when the channel count changes.
//
// Threads: construction, attach(), detachAll(), start(), stop() and the setters run on
// the main thread. Pictures arrive on the room's video thread, sound on its audio thread,
// statistics on its own thread. The audio engine must outlive the guest's tracks (the
// application keeps it for the life of the process).
class CallGuest : public VideoSource, public MediaTrackDelegate, public std::enable_shared_from_this<CallGuest> {
public:
    static constexpr double kLeadJitterLimitSeconds = 0.5;
    static constexpr double kUnmeasuredFPS = 25;

    // `clock`: host-clock seconds for arrival rates and time stamps; empty: HostClock.
    CallGuest(QString identity, const QString& name, std::function<double()> clock = {});
    ~CallGuest() override;

    const QString& identity() const { return identity_; }
    // The participant's name, "Guest" when it gave none.
    const QString& guestName() const { return guestName_; }
    QString ringUID() const;

    AudioCaptureEngine* audioEngine() const { return audioEngine_.load(); }
    void setAudioEngine(AudioCaptureEngine* engine) { audioEngine_.store(engine); }
    // The guest joined on hold: its mixer track starts muted.
    bool heldOnJoin() const { return heldOnJoin_; }
    void setHeldOnJoin(bool held) { heldOnJoin_ = held; }

    // ---- Recording video lead (seconds; any thread reads) ----------------------------
    double manualTrimSeconds() const { return manualTrim_.load(); }
    void setManualTrimSeconds(double seconds);
    double recordingVideoLead() const { return lead_.load(); }
    double videoJitterSeconds() const { return videoJitter_.load(); }
    double audioJitterSeconds() const { return audioJitter_.load(); }
    static double recordingLead(double trimSeconds, double videoJitterSeconds, double audioJitterSeconds);

    // ---- Tracks ----------------------------------------------------------------------
    // A later track of the same kind replaces the earlier one (its renderer removed).
    void attach(std::shared_ptr<RemoteVideoTrack> track);
    void attach(std::shared_ptr<RemoteAudioTrack> track);
    const std::shared_ptr<RemoteVideoTrack>& videoTrack() const { return videoTrack_; }
    const std::shared_ptr<RemoteAudioTrack>& audioTrack() const { return audioTrack_; }
    // Lets go of both tracks, removes the guest's ring and mixer strip (the engine keeps
    // the strip while a recording runs) and reports noSignal. The guest can be attached
    // again.
    void detachAll();
    // The channel count the ring was registered with; 0 without a ring.
    int audioRingChannels() const;

    // ---- VideoSource -----------------------------------------------------------------
    QString displayName() const override { return guestName_; }
    VideoSourceKind kind() const override { return VideoSourceKind::call; }
    // The arrival rate last measured; none until the second picture.
    std::optional<double> nominalFPS() const override;
    // The standard rate nearest the typical gap between the pictures of the last seconds
    // (GuestArrivalRate), which bursts and stalls do not move; kUnmeasuredFPS while less
    // than two seconds of pictures has arrived.
    std::optional<double> recordingFPS() const override;
    std::optional<Error> start() override;
    void stop() override { detachAll(); }

    // ---- MediaTrackDelegate (the room's statistics thread) --------------------------
    void trackDidUpdateStatistics(const RemoteTrack& track, const TrackStatistics& statistics) override;

private:
    void pictureArrived(const PixelBufferRef& picture, std::optional<double> fps);
    void soundArrived(const float* planarBase, std::ptrdiff_t strideBytes, int channels, int frames, double rate);
    void recomputeLead();

    const QString identity_;
    const QString guestName_;
    const std::function<double()> clock_;
    std::atomic<AudioCaptureEngine*> audioEngine_{nullptr};
    bool heldOnJoin_ = false;
    bool hasMixerTrack_ = false;

    std::atomic<double> manualTrim_{0};
    std::atomic<double> videoJitter_{0};
    std::atomic<double> audioJitter_{0};
    std::atomic<double> lead_{0};
    std::atomic<double> lastFPS_; // NaN: none yet
    GuestArrivalRate arrivals_;
    // Which tracks the statistics belong to; compared by address on the statistics thread.
    std::atomic<const RemoteTrack*> videoTrackKey_{nullptr};
    std::atomic<const RemoteTrack*> audioTrackKey_{nullptr};

    std::shared_ptr<RemoteVideoTrack> videoTrack_;
    std::shared_ptr<RemoteAudioTrack> audioTrack_;
    std::shared_ptr<GuestVideoRenderer> videoRenderer_;
    std::shared_ptr<GuestAudioRenderer> audioRenderer_;

    // Pictures are delivered only while attached, so none follows detachAll().
    std::mutex pictureMutex_;
    bool picturesAccepted_ = false;

    // The ring is swapped on the audio thread and cleared by detachAll(); a write holds
    // its own reference so a ring is never released under it.
    mutable std::mutex ringMutex_;
    bool soundAccepted_ = false;
    std::shared_ptr<NetworkAudioRing> ring_;
    int ringChannels_ = 0;
};

} // namespace kb
