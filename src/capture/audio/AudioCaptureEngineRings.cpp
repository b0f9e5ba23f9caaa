// AudioCaptureEngine: ring sources, the widened channel layout and track resolution.

#include "capture/audio/AudioCaptureEngine.h"

#include "log/Log.h"

#include <QSet>

#include <algorithm>

namespace kb {

// Keeps the list of slots that lie after the hardware channels in one widened channel space, and
// turns a track's device and channel into an absolute channel there. The slot list changes under
// networkMutex_ and a new layout is published after a change; refreshNetworkTopology() then
// derives the total width, the guest ranges, the tracks' resolution and the mix snapshot from it.
// Slots do not store their offset: readers walk them in order from hardwareChannelCount_, so
// vacant slots have to count too. While layoutFrozen_ is set, slots are emptied instead of erased,
// which keeps the channels behind them in place.
std::shared_ptr<NetworkAudioRing> AudioCaptureEngine::registerNetworkAudio(const QString& uid, const QString& name,
                                                                           std::int64_t channelCount)
{
    // The channel count comes from the network; a ring is never wider than this.
    const std::int64_t channels = std::clamp<std::int64_t>(channelCount, 0, kMaxRingChannels);
    std::shared_ptr<NetworkAudioRing> ring;
    {
        std::lock_guard lock(networkMutex_);
        for (const auto& slot : ringSlots_) {
            if (!slot.hasRing() || slot.uid != uid)
                continue;
            // Compared with the clamped count, so a repeated request above kMaxRingChannels still
            // finds the ring the first one made. The existing ring comes back as it is: no new
            // layout, and a changed name is not taken over.
            if (auto existing = std::dynamic_pointer_cast<NetworkAudioRing>(slot.ring);
                existing && existing->channelCount() == channels)
                return existing;
            // The uid is held by a ring of another width or kind; placeRingLocked() below puts the
            // new ring in its place.
            break;
        }
        ring = std::make_shared<NetworkAudioRing>(uid, name, channels);
        placeRingLocked(ring);
        publishLayoutLocked();
    }
    // Posted after the lock is released, because refreshNetworkTopology() takes networkMutex_
    // itself.
    postToMain([](AudioCaptureEngine& engine) { engine.refreshNetworkTopology(); });
    qCInfo(Log::audio, "Netværkslyd registreret: %s (%ld kanaler)", qUtf8Printable(name), long(channels));
    return ring;
}

// A uid that holds no ring changes nothing: no layout is published and no refresh is posted.
void AudioCaptureEngine::unregisterNetworkAudio(const QString& uid)
{
    {
        std::lock_guard lock(networkMutex_);
        if (!removeRingLocked(uid))
            return;
        publishLayoutLocked();
    }
    postToMain([](AudioCaptureEngine& engine) { engine.refreshNetworkTopology(); });
}

// Puts `ring` into the list in place of any ring with its uid: at the end; while the
// layout is frozen the old ring's channels stay as a vacant place, and a vacant place of
// the same uid and width is taken again (a guest who rejoins keeps its channels).
void AudioCaptureEngine::placeRingLocked(const std::shared_ptr<AudioRingSource>& ring)
{
    const QString uid = ring->uid();
    // A negative count becomes 0, so a slot can never move the offsets after it backwards.
    const std::int64_t width = std::max<std::int64_t>(0, ring->channelCount());
    if (!layoutFrozen_) {
        // Unfrozen, a replaced ring goes to the end and the others close up. With 2 hardware
        // channels, ring A (2 wide) at 2 and ring B (1 wide) at 4, placing A again gives B at 2
        // and A at 3.
        std::erase_if(ringSlots_, [&](const AudioRingSlot& s) { return s.hasRing() && s.uid == uid; });
        ringSlots_.push_back({ring, uid, width});
        return;
    }
    for (auto& slot : ringSlots_)
        if (slot.hasRing() && slot.uid == uid)
            slot.ring.reset();
    // The old slot was emptied just above, so a ring of the same width gets its own channels back.
    // The width has to match exactly since the slots behind it may not move: a guest that had 2
    // channels and returns with 1 goes to the end, and the 2 stay vacant.
    const auto reusable = std::find_if(ringSlots_.begin(), ringSlots_.end(), [&](const AudioRingSlot& s) {
        return s.isVacant() && s.uid == uid && s.channels == width;
    });
    if (reusable != ringSlots_.end())
        reusable->ring = ring;
    else
        ringSlots_.push_back({ring, uid, width});
}

// The caller holds networkMutex_ and publishes the layout itself when this returns true.
bool AudioCaptureEngine::removeRingLocked(const QString& uid)
{
    bool removed = false;
    for (auto& slot : ringSlots_)
        if (slot.hasRing() && slot.uid == uid) {
            slot.ring.reset();
            removed = true;
        }
    // Frozen, the emptied slot stays and keeps its width in the offset walk; otherwise it is
    // dropped here and later slots move down.
    if (removed && !layoutFrozen_)
        std::erase_if(ringSlots_, [](const AudioRingSlot& s) { return s.isVacant(); });
    return removed;
}

// Builds a new layout object for each publication from the stored input shape and the slots. The
// caller holds networkMutex_, so that both belong to the same state.
void AudioCaptureEngine::publishLayoutLocked()
{
    tap_->layout().publish(std::make_shared<WidenedLayout>(layoutInputChannels_, layoutSources_, layoutFrames_, ringSlots_));
}

// Lays the opened devices' channels out in the widened buffer (one after another, or,
// while a recording runs, as it found them), publishes the layout and sets where each
// device lies, how many of its channels arrive and hardwareChannelCount. Leaves the rest
// of the topology (inputChannelCount, resolution, mix snapshot) to the caller.
void AudioCaptureEngine::layOutInput(int inputChannels, int frames)
{
    auto layout = recordedHardware_ ? HardwareLayout::keeping(*recordedHardware_, openedDevices_, inputChannels)
                                    : HardwareLayout::natural(openedDevices_, inputChannels);
    // Cleared first, so that a device without a place in the new layout has no entry and
    // resolvedInputOf() gives its tracks no channel.
    channelOffsets_.clear();
    deliveredChannels_.clear();
    for (const auto& place : layout.places) {
        channelOffsets_[place.uid] = place.offset;
        deliveredChannels_[place.uid] = place.channels;
    }
    {
        std::lock_guard lock(networkMutex_);
        // The input shape is kept so that a ring that comes or goes later can publish a full
        // layout without laying out the input again.
        layoutInputChannels_ = inputChannels;
        layoutSources_ = layout.sources;
        layoutFrames_ = frames;
        // A device without a place in the recorded hardware part: after the rings, in a
        // place of its own that it keeps (silent while it is away) until the recording ends.
        for (auto& slot : ringSlots_)
            if (slot.isDevice)
                slot.inputChannel = -1;
        for (const auto& late : layout.late) {
            // Matched by uid and width, so a late device finds its earlier place again, but one
            // that returns with another width gets a new place at the end.
            auto place = std::find_if(ringSlots_.begin(), ringSlots_.end(), [&](const AudioRingSlot& s) {
                return s.isDevice && s.uid == late.uid && s.channels == late.channels;
            });
            if (place == ringSlots_.end())
                place = ringSlots_.insert(ringSlots_.end(), AudioRingSlot{nullptr, late.uid, late.channels, true});
            place->inputChannel = static_cast<int>(late.offset);
            // The offset in the widened buffer is the hardware width plus all slots in front: with
            // a width of 8 and slots of 2 and 1 before it, the device starts at channel 11.
            std::int64_t offset = layout.width();
            for (auto it = ringSlots_.begin(); it != place; ++it)
                offset += it->channels;
            channelOffsets_[late.uid] = offset;
            deliveredChannels_[late.uid] = late.channels;
        }
        publishLayoutLocked();
    }
    // The walks over the slots start at this count, so it has to be set before the caller
    // refreshes or resolves anything.
    setHardwareChannelCount(layout.width());
    hardwareLayout_ = std::move(layout);
}

// The input turned out to deliver another shape than its format said.
void AudioCaptureEngine::relayOutInput(int inputChannels, int frames)
{
    // The offsets and the hardware count come first, since the refresh resolves the tracks from
    // them.
    layOutInput(inputChannels, frames);
    refreshNetworkTopology();
}

// Ends the frozen state and closes the gaps it left: with 2 hardware channels, a vacant place of 2
// and a ring of 1, the ring moves from channel 4 to channel 2.
void AudioCaptureEngine::compactLayout()
{
    // Has to go before layOutInput() runs, which would otherwise keep the recorded places.
    recordedHardware_.reset();
    int inputChannels = 0;
    int frames = kTapFrames;
    {
        std::lock_guard lock(networkMutex_);
        layoutFrozen_ = false;
        std::erase_if(ringSlots_, [](const AudioRingSlot& s) { return s.isVacant() || s.isDevice; });
        // Copied out under the lock, because layOutInput() locks networkMutex_ again.
        inputChannels = layoutInputChannels_;
        frames = layoutFrames_;
    }
    layOutInput(inputChannels, frames);
    refreshNetworkTopology();
}

// The order of the steps matters: the width and the guest ranges come before the snapshot that
// reads them, and the tracks are resolved before the snapshot and the guest notices use their
// channels.
void AudioCaptureEngine::refreshNetworkTopology()
{
    std::vector<AudioRingSlot> ringList;
    {
        std::lock_guard lock(networkMutex_);
        // Works on a copy, as steps further down take networkMutex_ themselves.
        ringList = ringSlots_;
    }
    std::vector<NetworkAudioDeviceInfo> devices;
    std::int64_t channels = 0;
    for (const auto& slot : ringList) {
        // Slots without a ring count in the width but are not listed as devices: 8 hardware
        // channels, a ring of 2 and a vacant place of 2 give 12 input channels and one network
        // device.
        channels += slot.channels;
        if (slot.hasRing())
            devices.push_back({slot.uid, slot.ring->displayName(), slot.channels});
    }
    setNetworkAudioDevices(std::move(devices));
    setInputChannelCount(hardwareChannelCount_ + channels);
    recomputeCallGuestChannels();
    resolveTracks();
    publishControls();
    notifyCallGuestResolutions();
}

// Only stores the source; its ring enters the layout when syncSoundboardRegistration() finds a
// soundboard track.
void AudioCaptureEngine::setSoundboardSource(std::shared_ptr<AudioRingSource> source)
{
    soundboardSource_ = std::move(source);
}

// Keeps the soundboard's ring in the layout just as long as a track uses it. Calling it again
// without a change of the tracks does nothing.
void AudioCaptureEngine::syncSoundboardRegistration()
{
    if (!soundboardSource_)
        return;
    const bool wanted = std::any_of(tracks_.begin(), tracks_.end(), [](const auto& t) { return t->isSoundboard(); });
    const QString uid = soundboardSource_->uid();
    bool changed = false;
    {
        std::lock_guard lock(networkMutex_);
        // A vacant slot does not count as registered, so a soundboard track added again while the
        // layout is frozen refills its old place.
        const bool registered = std::any_of(ringSlots_.begin(), ringSlots_.end(),
                                            [&](const AudioRingSlot& s) { return s.hasRing() && s.uid == uid; });
        if (!registered && wanted) {
            placeRingLocked(soundboardSource_);
            changed = true;
        } else if (registered && !wanted) {
            changed = removeRingLocked(uid);
        }
        if (changed)
            publishLayoutLocked();
    }
    if (changed)
        refreshNetworkTopology();
}

// Ranges run from the first channel to one past the last. With 4 hardware channels, a call ring of
// 2, a vacant place of 2 and a soundboard of 2, the guest gets 4 to 6 and the soundboard 8 to 10.
void AudioCaptureEngine::recomputeCallGuestChannels()
{
    std::vector<AudioChannelRange> guests;
    std::optional<AudioChannelRange> soundboard;
    {
        std::lock_guard lock(networkMutex_);
        std::int64_t position = hardwareChannelCount_;
        for (const auto& slot : ringSlots_) {
            if (slot.hasRing()) {
                if (slot.uid.startsWith(QLatin1String(kCallUIDPrefix)))
                    guests.push_back({position, position + slot.channels});
                else if (slot.uid == QLatin1String(kSoundboardUID))
                    soundboard = AudioChannelRange{position, position + slot.channels};
            }
            position += slot.channels;
        }
    }
    callGuestChannelRanges_ = std::move(guests);
    soundboardChannelRange_ = soundboard;
}

// Gives an offset and a width, not an end. A vacant place gives no range, so a track of an absent
// guest loses its input while the channels stay reserved.
std::optional<AudioCaptureEngine::ChannelSpan> AudioCaptureEngine::virtualChannelRange(const QString& uid) const
{
    std::lock_guard lock(networkMutex_);
    std::int64_t position = hardwareChannelCount_;
    for (const auto& slot : ringSlots_) {
        if (slot.hasRing() && slot.uid == uid)
            return ChannelSpan{position, slot.channels};
        position += slot.channels;
    }
    return std::nullopt;
}

void AudioCaptureEngine::resolveTracks()
{
    // Each track is told once, with its final value: a track that stays placed does not
    // flicker through "none".
    for (const auto& track : tracks_)
        track->setResolvedInput(resolvedInputOf(*track));
}

std::optional<std::int64_t> AudioCaptureEngine::resolvedInputOf(const AudioTrack& track) const
{
    const auto& input = track.input();
    if (!input || input->channel < 0)
        return std::nullopt;
    const std::int64_t width = track.channelCount();
    // A uid that has a ring is decided here alone; a track too wide for the ring does not go on to
    // the device lookup.
    if (const auto ring = virtualChannelRange(input->deviceUID)) {
        if (input->channel + width <= ring->channels)
            return ring->offset + input->channel;
        return std::nullopt;
    }
    // A device resolves when the last start() opened it and the track's channels arrive.
    const auto offset = channelOffsets_.find(input->deviceUID);
    const auto delivered = deliveredChannels_.find(input->deviceUID);
    if (offset == channelOffsets_.end() || delivered == deliveredChannels_.end())
        return std::nullopt;
    const auto device = std::find_if(availableDevices_.begin(), availableDevices_.end(),
                                     [&](const auto& d) { return d.uid == input->deviceUID; });
    // Both limits count, as fewer channels may arrive than the device lists. For a device at
    // offset 8 with 4 channels, a stereo track on channel 2 resolves to 10; if only 2 arrive, it
    // resolves to none.
    if (device == availableDevices_.end() || input->channel + width > device->inputChannelCount
        || input->channel + width > delivered->second)
        return std::nullopt;
    return offset->second + input->channel;
}

// Lists each uid once, in track order, and leaves out absent devices. If those were listed,
// reroute() would call start() on every control change while a device is missing.
std::vector<QString> AudioCaptureEngine::referencedDeviceUIDs() const
{
    std::vector<QString> uids;
    for (const auto& track : tracks_) {
        const auto& input = track->input();
        if (!input || std::find(uids.begin(), uids.end(), input->deviceUID) != uids.end())
            continue;
        if (std::any_of(availableDevices_.begin(), availableDevices_.end(),
                        [&](const auto& d) { return d.uid == input->deviceUID; }))
            uids.push_back(input->deviceUID);
    }
    return uids;
}

void AudioCaptureEngine::notifyCallGuestResolutions()
{
    QSet<QString> guests;
    for (const auto& track : tracks_) {
        const auto& input = track->input();
        if (!track->isTransient || !input || !input->deviceUID.startsWith(QLatin1String(kCallUIDPrefix)))
            continue;
        // Noted before the channel is checked, so a guest whose track is unresolved for a while is
        // not forgotten and is reported again only if its channel differs.
        guests.insert(input->deviceUID);
        if (!track->resolvedInput())
            continue;
        const auto known = resolvedCallChannels_.constFind(input->deviceUID);
        if (known != resolvedCallChannels_.constEnd() && *known == *track->resolvedInput())
            continue;
        resolvedCallChannels_.insert(input->deviceUID, *track->resolvedInput());
        if (onCallGuestResolved)
            onCallGuestResolved(input->deviceUID, *track->resolvedInput(), track->channelCount(), track->name());
    }
    // Guests without a track are forgotten, so one who joins again is reported even on the same
    // channel.
    for (auto it = resolvedCallChannels_.begin(); it != resolvedCallChannels_.end();)
        it = guests.contains(it.key()) ? std::next(it) : resolvedCallChannels_.erase(it);
}

} // namespace kb
