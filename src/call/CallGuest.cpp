#include "call/CallGuest.h"

#include "call/CallText.h"
#include "capture/audio/AudioCaptureEngine.h"

namespace kb {

CallGuest::CallGuest(QString identity, const QString& name)
    : identity_(std::move(identity))
    , guestName_(CallText::guestName(name))
{
}

CallGuest::~CallGuest() = default;

QString CallGuest::ringUID() const
{
    return CallText::ringUID(identity_);
}

void CallGuest::attach(std::shared_ptr<RemoteVideoTrack> track)
{
    videoTrack_ = std::move(track);
}

void CallGuest::attach(std::shared_ptr<RemoteAudioTrack> track)
{
    audioTrack_ = std::move(track);
    if (audioEngine_ && audioTrack_) {
        // Mono: the strip takes the first channel of the guest's ring.
        audioEngine_->addCallGuestTrack(ringUID(), guestName_, 1, heldOnJoin_);
        hasMixerTrack_ = true;
    }
}

void CallGuest::detachAll()
{
    videoTrack_.reset();
    audioTrack_.reset();
    if (hasMixerTrack_ && audioEngine_) {
        audioEngine_->removeCallGuestTrack(ringUID());
        audioEngine_->unregisterNetworkAudio(ringUID());
    }
    hasMixerTrack_ = false;
}

} // namespace kb
