#pragma once

#include "call/MediaRoomTracks.h"
#include "capture/audio/AudioCaptureEngine.h"

#include <QPointer>
#include <QString>

#include <memory>

namespace kb {


// One remote guest of the call: a participant whose identity begins "guest:". The call
// client makes one when the guest joins, hands it the guest's tracks as the room
// subscribes them, and detaches it when the guest leaves or the call stops. The client
// shares it with whoever shows the guest (onGuestAppeared).
//
// Its sound gets a transient mixer track in the audio engine ("call:" + identity, held
// guests muted) as soon as its audio track is attached; the mixer strip is how the
// operator holds the guest. The pictures and the sound itself (renderers, the audio
// ring, the recording lead) are not received yet.
//
// Main thread.
class CallGuest {
public:
    CallGuest(QString identity, const QString& name);
    ~CallGuest();
    CallGuest(const CallGuest&) = delete;
    CallGuest& operator=(const CallGuest&) = delete;

    const QString& identity() const { return identity_; }
    // The participant's name, "Guest" when it gave none.
    const QString& guestName() const { return guestName_; }
    QString ringUID() const;

    AudioCaptureEngine* audioEngine() const { return audioEngine_; }
    void setAudioEngine(AudioCaptureEngine* engine) { audioEngine_ = engine; }
    // The guest joined on hold: its mixer track starts muted.
    bool heldOnJoin() const { return heldOnJoin_; }
    void setHeldOnJoin(bool held) { heldOnJoin_ = held; }

    // A later track of the same kind replaces the earlier one.
    void attach(std::shared_ptr<RemoteVideoTrack> track);
    void attach(std::shared_ptr<RemoteAudioTrack> track);
    const std::shared_ptr<RemoteVideoTrack>& videoTrack() const { return videoTrack_; }
    const std::shared_ptr<RemoteAudioTrack>& audioTrack() const { return audioTrack_; }

    // Lets go of both tracks and removes the guest's mixer track (the engine keeps it
    // while a recording runs). The guest can be attached again.
    void detachAll();

private:
    const QString identity_;
    const QString guestName_;
    QPointer<AudioCaptureEngine> audioEngine_;
    bool heldOnJoin_ = false;
    bool hasMixerTrack_ = false;
    std::shared_ptr<RemoteVideoTrack> videoTrack_;
    std::shared_ptr<RemoteAudioTrack> audioTrack_;
};

} // namespace kb
