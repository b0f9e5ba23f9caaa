// AudioCaptureEngine: the operations that add and remove the operator's tracks (the
// audio views' "Add Track" and "Remove Track", the launch automation).

#include "capture/audio/AudioCaptureEngine.h"

#include <QSet>

#include <algorithm>

namespace kb {

std::shared_ptr<AudioTrack> AudioCaptureEngine::makeTrack(const QString& name, std::optional<AudioInputSelection> input,
                                                          std::int64_t channelCount, bool isSoundboard)
{
    auto track = std::make_shared<AudioTrack>(name, std::move(input), channelCount, isSoundboard, true);
    track->setColorIndex(static_cast<qint64>(tracks_.size() % 8)); // before the hook: nothing re-routes yet
    return track;
}

// Hooks the track and puts it at the end of the list; the caller resolves and publishes.
void AudioCaptureEngine::appendTrack(std::shared_ptr<AudioTrack> track)
{
    hookTrack(*track);
    auto tracks = tracks_;
    tracks.push_back(std::move(track));
    setTracks(std::move(tracks));
}

// The first (device, channel) of the open devices, in their order, where a track of that
// width fits without starting on a channel that another track starts on. Stereo tracks
// look at even channels only.
std::optional<AudioInputSelection> AudioCaptureEngine::firstFreeInput(std::int64_t channelCount) const
{
    QSet<QPair<QString, std::int64_t>> taken;
    for (const auto& track : tracks_)
        if (const auto& input = track->input())
            taken.insert({input->deviceUID, input->channel});
    const std::int64_t step = channelCount == 2 ? 2 : 1;
    for (const auto& uid : activeDeviceUIDs_) {
        const auto device = std::find_if(availableDevices_.begin(), availableDevices_.end(),
                                         [&](const auto& d) { return d.uid == uid; });
        if (device == availableDevices_.end())
            continue;
        for (std::int64_t start = 0; start + channelCount <= device->inputChannelCount; start += step) {
            bool free = true;
            for (std::int64_t c = start; c < start + channelCount && free; ++c)
                free = !taken.contains({uid, c});
            if (free)
                return AudioInputSelection{uid, start};
        }
    }
    return std::nullopt;
}

void AudioCaptureEngine::addTrack(std::int64_t channelCount)
{
    // The width the track gets is also the width looked for.
    const std::int64_t width = channelCount < 2 ? 1 : 2;
    const auto number = static_cast<qint64>(tracks_.size()) + 1;
    appendTrack(makeTrack(tr("Track %1").arg(number), firstFreeInput(width), width, false));
    resolveTracks();
    publishControls();
    persistTracks();
}

void AudioCaptureEngine::removeTrack(const QUuid& id)
{
    const bool soundboard = std::any_of(tracks_.begin(), tracks_.end(),
                                        [&](const auto& t) { return t->id() == id && t->isSoundboard(); });
    auto tracks = tracks_;
    std::erase_if(tracks, [&](const auto& t) { return t->id() == id; });
    setTracks(std::move(tracks));
    if (soundboard) {
        syncSoundboardRegistration();
        resolveTracks();
        publishControls();
        persistTracks();
        return;
    }
    // A device no track uses any more stays open until the next start leaves it out.
    const auto referenced = referencedDeviceUIDs();
    if (std::any_of(referenced.begin(), referenced.end(), [&](const QString& uid) { return !activeDeviceUIDs_.contains(uid); })) {
        start();
    } else {
        resolveTracks();
        publishControls();
    }
    persistTracks();
}

void AudioCaptureEngine::addSoundboardTrack()
{
    if (std::any_of(tracks_.begin(), tracks_.end(), [](const auto& t) { return t->isSoundboard(); }))
        return;
    appendTrack(makeTrack(tr("Soundboard"), AudioInputSelection{QString::fromLatin1(kSoundboardUID), 0}, 2, true));
    syncSoundboardRegistration();
    resolveTracks();
    publishControls();
    persistTracks();
}

} // namespace kb
