// The roster: room events about guests, holding a guest through its mixer strip, the
// admit message to the guests' pages, and removing a guest through the service.

#include "call/CallClient.h"

#include "call/CallGuest.h"
#include "call/CallService.h"
#include "call/CallText.h"
#include "log/Log.h"

#include <algorithm>

namespace kb {

// The pointer goes into guests_, so it holds only until a guest is added or erased; null when no
// row has the identity.
CallGuestStatus* CallClient::row(const QString& identity)
{
    const auto it = std::find_if(guests_.begin(), guests_.end(), [&](const auto& g) { return g.id == identity; });
    return it == guests_.end() ? nullptr : &*it;
}

void CallClient::guestJoined(const QString& identity, const QString& name)
{
    // A guest announced while the call is ending would outlive the emptied roster.
    if (!CallText::isGuestIdentity(identity) || guestSources_.count(identity) || stopping_ || state() == State::idle)
        return;
    // Hold and engine are set before any track can arrive, because CallGuest::attach() for audio
    // reads both when it adds the mixer strip.
    auto guest = std::make_shared<CallGuest>(identity, name);
    guest->setAudioEngine(audioEngine());
    guest->setHeldOnJoin(holdGuestsOnJoin());
    guest->setManualTrimSeconds(guestVideoTrimSeconds());
    guestSources_.emplace(identity, guest);
    CallGuestStatus status;
    status.id = identity;
    status.name = guest->guestName();
    status.held = holdGuestsOnJoin();
    guests_.push_back(std::move(status));
    // The peak is raised before anyone hears of the new guest, so a listener reading both
    // never sees more guests than the peak.
    setPeakGuests(std::max<std::int64_t>(peakGuests_, std::int64_t(guests_.size())));
    // A guest in the room ends the idle count that checkIdleAutoClose() reads.
    guestsEmptySince_.reset();
    emit guestsChanged();
    qCInfo(Log::app, "Call: gæst kom ind: %s", qUtf8Printable(CallText::loggable(identity)));
    // Called last, so a handler that looks the guest up finds its row and its source already in
    // place.
    if (onGuestAppeared)
        onGuestAppeared(guest);
    if (onGuestSourceAppeared)
        onGuestSourceAppeared(guest);
}

void CallClient::releaseGuest(const std::shared_ptr<CallGuest>& guest)
{
    // Listeners hear of the departure while the guest still has its tracks; detachAll() drops
    // those only afterwards.
    if (onGuestDisappeared)
        onGuestDisappeared(guest);
    if (onGuestSourceDisappeared)
        onGuestSourceDisappeared(guest);
    guest->detachAll();
}

void CallClient::guestLeft(const QString& identity)
{
    const auto it = guestSources_.find(identity);
    if (it == guestSources_.end())
        return;
    // This copy keeps the guest alive through releaseGuest(), since the map's reference goes with
    // the erase. A second leave for the same identity then finds nothing and returns.
    const std::shared_ptr<CallGuest> guest = it->second;
    guestSources_.erase(it);
    releaseGuest(guest);
    // The row goes after the callbacks, so guestRows() still lists the guest while they run.
    std::erase_if(guests_, [&](const auto& g) { return g.id == identity; });
    emit guestsChanged();
    // The idle count starts with the last departure. With a limit of 10 minutes and a guest
    // leaving at 1000 s, the first balance check at or after 1600 s closes the call.
    if (guests_.empty())
        guestsEmptySince_ = now();
    qCInfo(Log::app, "Call: gæst gik: %s", qUtf8Printable(CallText::loggable(identity)));
}

// A track may come before its guest was announced, so the guest is joined here first.
void CallClient::attachTrack(const RemoteTrackPublication& publication, const QString& identity, const QString& name)
{
    if (!guestSources_.count(identity))
        guestJoined(identity, name);
    // Looked up again because guestJoined() can refuse, for example while the call is stopping. A
    // publication without a track also ends here, but its guest stays in the roster.
    const auto it = guestSources_.find(identity);
    if (it == guestSources_.end() || !publication.track)
        return;
    CallGuest& guest = *it->second;
    if (auto video = std::dynamic_pointer_cast<RemoteVideoTrack>(publication.track)) {
        guest.attach(std::move(video));
        if (CallGuestStatus* status = row(identity)) {
            status->hasVideo = true;
            status->camMuted = publication.muted;
        }
    } else if (auto audio = std::dynamic_pointer_cast<RemoteAudioTrack>(publication.track)) {
        guest.attach(std::move(audio));
        if (CallGuestStatus* status = row(identity)) {
            status->hasAudio = true;
            status->micMuted = publication.muted;
        }
    } else {
        // A track of another kind changes no row, so no change is announced.
        return;
    }
    emit guestsChanged();
}

void CallClient::setQuality(ConnectionQuality quality, const QString& identity)
{
    CallGuestStatus* status = row(identity);
    // An unchanged quality is dropped here, so repeated reports cause no needless roster refresh.
    if (!status || status->quality == quality)
        return;
    status->quality = quality;
    emit guestsChanged();
}

void CallClient::setMute(const QString& identity, bool isVideo, bool muted)
{
    CallGuestStatus* status = row(identity);
    if (!status)
        return;
    // This is the guest's own camera or microphone mute; the operator's hold is kept apart in
    // held. The reference lets one comparison and one write serve both.
    bool& flag = isVideo ? status->camMuted : status->micMuted;
    if (flag == muted)
        return;
    flag = muted;
    emit guestsChanged();
}

// While reconnecting, the idle check returns early, but guestsEmptySince_ is kept, so that time
// still counts towards the limit once the call is live again.
void CallClient::setReconnecting(bool reconnecting)
{
    setState(reconnecting ? State::reconnecting : State::live);
}

// Reached from the audio engine's mute callback that goLive() installs; it turns a change on a
// mixer strip into the guest's hold state.
void CallClient::guestMuteChanged(const QString& uid, bool muted)
{
    // Cut before the prefix is checked, which does no harm: identity is used only once
    // startsWith() has confirmed the prefix.
    const QString identity = uid.mid(int(qstrlen(CallText::kRingPrefix)));
    if (!uid.startsWith(QLatin1String(CallText::kRingPrefix)) || !guestSources_.count(identity))
        return;
    if (CallGuestStatus* status = row(identity); status && status->held != muted) {
        status->held = muted;
        emit guestsChanged();
    }
    // Sent even when held already had this value, so repeating a mute also repeats the message to
    // the guest's page.
    sendAdmit(identity, !muted);
}

void CallClient::sendAdmit(const QString& identity, bool live)
{
    // Lost packets are not retried: the next mute change sends the state again.
    room_->localParticipant().sendData(CallText::admitMessage(identity, live), true, {}, QString(),
                                       [](std::optional<Error>) {});
}

void CallClient::kickGuest(const QString& identity)
{
    // The room name is known only after the service has answered the room request; before that
    // there is nothing to kick from.
    if (!auth_ || !roomName_)
        return;
    // The answer is ignored and no row is touched here: the guest leaves the roster through
    // guestLeft().
    service_->kick(auth_, *roomName_, identity, [](const CallResult<OKResponse>&) {});
}

std::vector<AbstractCallClient::GuestRow> CallClient::guestRows() const
{
    // A copy in order of joining, which later roster changes do not reach.
    std::vector<GuestRow> rows;
    rows.reserve(guests_.size());
    for (const CallGuestStatus& guest : guests_)
        rows.push_back(GuestRow{guest.id, guest.name, guest.hasVideo, guest.hasAudio, guest.held, guest.camMuted,
                                guest.micMuted, static_cast<int>(guest.quality)});
    return rows;
}

std::optional<AbstractCallClient::GuestSync> CallClient::guestSync(const VideoSource& source) const
{
    const auto* guest = dynamic_cast<const CallGuest*>(&source);
    if (!guest)
        return std::nullopt;
    // Three separate atomic reads, so a statistics update in between can pair a new jitter with
    // the earlier lead.
    return GuestSync{guest->videoJitterSeconds(), guest->audioJitterSeconds(), guest->recordingVideoLead()};
}

} // namespace kb
