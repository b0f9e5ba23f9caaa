// AudioCaptureEngine: the track list as the engine's start, the mix snapshot and the
// call guests need it (stored set-up, default tracks, presets, guest tracks), and the
// mix snapshot itself.

#include "capture/audio/AudioCaptureEngine.h"

#include "capture/audio/AudioMix.h"
#include "log/Log.h"
#include "platform/Graphemes.h"
#include "platform/UserDefaults.h"

#include <QSet>

#include <algorithm>

namespace kb {
namespace {

// Builds the track list from stored presets, a device's channels or a call guest, and turns it
// into the snapshot the tap receives. hookTrack() ties a track's control changes to reroute(),
// which resolves and publishes, or calls start() when a device in use is not open, and then stores
// the set-up. resolveTracks() has to run before publishControls(), which skips tracks without a
// channel. Guest tracks are transient: they are not stored, and they are not removed while a
// timeline is active. loadTracksIfNeeded() and createDefaultTracks() only set the list and leave
// resolving and publishing to the caller.
std::shared_ptr<AudioTrack> trackFromPreset(const AudioTrackPreset& preset)
{
    return std::shared_ptr<AudioTrack>(AudioTrack::fromPreset(preset));
}

} // namespace

// A resolved track gets a meter even when it is not armed; the timeline and the mix entry are for
// armed tracks only.
void AudioCaptureEngine::publishControls()
{
    const bool recording = timelineActive();
    // Only an armed track's solo counts, otherwise soloing a disarmed track would silence all the
    // armed ones.
    const bool anySolo = std::any_of(tracks_.begin(), tracks_.end(), [](const auto& t) { return t->isSolo() && t->isArmed(); });
    auto snapshot = std::make_shared<AudioMixSnapshot>();
    for (const auto& track : tracks_) {
        if (!track->resolvedInput())
            continue;
        const std::int64_t first = *track->resolvedInput();
        const std::int64_t width = track->channelCount();
        snapshot->meters.push_back({track->id(), first, width});
        if (!track->isArmed())
            continue;
        if (recording) // a track that joins the recording gets its timeline's room here, off the tap
            track->timeline().prepare();
        snapshot->timelines.push_back({track->sharedTimeline(), first, width});
        // A track that reaches past the input keeps its meter and timeline but is left out of the
        // mix: with 4 input channels, a stereo track at 2 fits (4) and one at 3 does not (5).
        if (first + width > inputChannelCount_)
            continue;
        // While a solo is active it alone decides, so a track that is both soloed and muted is
        // heard.
        const bool muted = anySolo ? !track->isSolo() : track->isMuted();
        snapshot->entries.push_back({first, width, AudioMix::linearGain(track->gainDB()), muted});
    }
    snapshot->guestRanges = callGuestChannelRanges_;
    snapshot->soundboardRange = soundboardChannelRange_;
    snapshot->generation = ++snapshotGeneration_;
    tap_->controls().publish(std::move(snapshot));
    notifyCallGuestMuteChanges();
    updateMissingDeviceMessage();
    tap_->collect();
}

void AudioCaptureEngine::hookTrack(AudioTrack& track)
{
    // The track is shared and may outlive the engine; the expired token then turns the callback
    // into a no-op.
    std::weak_ptr<int> alive = life_;
    track.onControlChange = [this, alive] {
        if (!alive.expired())
            reroute();
    };
}

// After a set-up change: re-resolve when every device the tracks use is open, else
// reopen the input with the newly referenced device; then store the set-up.
void AudioCaptureEngine::reroute()
{
    const auto referenced = referencedDeviceUIDs();
    // Absent devices are not in the list, so a track set to one resolves to no channel without a
    // restart. An empty list counts as all open.
    const bool allOpen = std::all_of(referenced.begin(), referenced.end(),
                                     [&](const QString& uid) { return activeDeviceUIDs_.contains(uid); });
    if (allOpen) {
        resolveTracks();
        publishControls();
    } else {
        start();
    }
    persistTracks();
}

// Guest tracks are left out, so a later load brings back only the operator's tracks.
void AudioCaptureEngine::persistTracks()
{
    std::vector<AudioTrackPreset> presets;
    for (const auto& track : tracks_)
        if (!track->isTransient)
            presets.push_back(track->preset());
    defaults().setData(QLatin1String(kTrackPresetKey), AudioTrackPreset::encodeList(presets));
}

// Fills an empty list only. Data that cannot be decoded is logged and left in the store, and the
// list stays empty.
void AudioCaptureEngine::loadTracksIfNeeded()
{
    if (!tracks_.empty())
        return;
    const auto data = defaults().data(QLatin1String(kTrackPresetKey));
    if (!data)
        return;
    auto decoded = AudioTrackPreset::decodeList(*data);
    if (!decoded) {
        qCWarning(Log::audio, "audioTrackPreset kunne ikke afkodes (%ld bytes): %s", long(data->size()),
                  qUtf8Printable(decoded.error().description()));
        return;
    }
    if (decoded.value().empty())
        return;
    std::vector<std::shared_ptr<AudioTrack>> tracks;
    for (const auto& preset : decoded.value())
        tracks.push_back(trackFromPreset(preset));
    for (const auto& track : tracks)
        hookTrack(*track);
    setTracks(std::move(tracks));
}

// Makes one mono track per channel, up to kMaxDefaultTracks. Names count from 1 and channels from
// 0, so channel 0 gets the suffix 1; a device without inputs gives an empty list.
void AudioCaptureEngine::createDefaultTracks(const AudioInputDeviceInfo& device)
{
    const QString prefix = leadingGraphemes(device.name, kDefaultTrackNameGraphemes);
    const std::int64_t count = std::min<std::int64_t>(device.inputChannelCount, kMaxDefaultTracks);
    std::vector<std::shared_ptr<AudioTrack>> tracks;
    for (std::int64_t d = 0; d < count; ++d) {
        auto track = std::make_shared<AudioTrack>(prefix + QStringLiteral(" %1").arg(d + 1),
                                                  AudioInputSelection{device.uid, d}, 1, false, true);
        track->setColorIndex(d);
        hookTrack(*track);
        tracks.push_back(std::move(track));
    }
    setTracks(std::move(tracks));
}

void AudioCaptureEngine::applyTrackPresets(const std::vector<AudioTrackPreset>& presets)
{
    std::vector<std::shared_ptr<AudioTrack>> tracks;
    for (const auto& preset : presets)
        tracks.push_back(trackFromPreset(preset));
    setTracks(std::move(tracks));
    for (const auto& track : tracks_)
        hookTrack(*track);
    // The soundboard's ring has to be in the layout before reroute() resolves the tracks, or a
    // soundboard track from the presets would find no channel.
    syncSoundboardRegistration();
    reroute();
}

void AudioCaptureEngine::addCallGuestTrack(const QString& uid, const QString& name, std::int64_t channelCount, bool muted)
{
    // One track per uid: a second call is ignored, even with another name, width or mute state.
    if (std::any_of(tracks_.begin(), tracks_.end(),
                    [&](const auto& t) { return t->input() && t->input()->deviceUID == uid; }))
        return;
    auto track = makeTrack(name, AudioInputSelection{uid, 0}, channelCount, false);
    track->isTransient = true;
    // Set before appendTrack() hooks the track, so it does not set off reroute().
    track->setIsMuted(muted);
    appendTrack(std::move(track));
    resolveTracks();
    publishControls();
}

void AudioCaptureEngine::removeCallGuestTrack(const QString& uid)
{
    // A guest who leaves during a recording keeps its track (and its file) to the end.
    if (timelineActive())
        return;
    auto tracks = tracks_;
    // An operator's track on the same uid is not transient and stays.
    std::erase_if(tracks, [&](const auto& t) { return t->isTransient && t->input() && t->input()->deviceUID == uid; });
    if (tracks.size() == tracks_.size())
        return;
    setTracks(std::move(tracks));
    resolveTracks();
    publishControls();
}

// Runs with each published snapshot but reports a guest only when it is new or its mute state
// differs from the one last reported.
void AudioCaptureEngine::notifyCallGuestMuteChanges()
{
    QSet<QString> seen;
    for (const auto& track : tracks_) {
        const auto& input = track->input();
        if (!track->isTransient || !input || !input->deviceUID.startsWith(QLatin1String(kCallUIDPrefix)))
            continue;
        seen.insert(input->deviceUID);
        const auto cached = callGuestMuteCache_.constFind(input->deviceUID);
        if (cached != callGuestMuteCache_.constEnd() && *cached == track->isMuted())
            continue;
        callGuestMuteCache_.insert(input->deviceUID, track->isMuted());
        if (callGuestMuteChanged)
            callGuestMuteChanged(input->deviceUID, track->isMuted());
    }
    // Drops guests whose track is gone, so a guest who returns has its mute state reported afresh.
    for (auto it = callGuestMuteCache_.begin(); it != callGuestMuteCache_.end();)
        it = seen.contains(it.key()) ? std::next(it) : callGuestMuteCache_.erase(it);
}

} // namespace kb
