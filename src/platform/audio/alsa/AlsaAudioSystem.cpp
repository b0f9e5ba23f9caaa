/*
 * Presents ALSA's PCMs as AudioSystem devices: it lists them under ids that stay fixed per UID,
 * remembers chosen formats and turns open requests into setups for AlsaStream. Format changes and
 * stream openings go through lookup(), which runs a complete devices() listing first, so they
 * judge a request by a fresh probe or by the last good one. mutex_ guards the ids, the last seen
 * descriptions and the chosen formats; listenerMutex_ guards the listeners and the watcher
 * thread's start and end. The two are never held together, and listeners are called with neither
 * held.
 */
#include "platform/audio/alsa/AlsaAudioSystem.h"

#include "platform/audio/AudioSystemErrors.h"
#include "platform/audio/alsa/AlsaDeviceProbe.h"
#include "platform/audio/alsa/AlsaStream.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>

namespace kb {
namespace {

std::size_t scopeIndex(AudioScope scope) { return scope == AudioScope::input ? 0 : 1; }

} // namespace

AlsaAudioSystem::AlsaAudioSystem() = default;

// The flag is set under the mutex so that the watcher cannot miss it between its check and its
// wait, which would delay the join by up to 2 seconds. The join comes after the lock is released
// because the watcher must take the mutex again before it can see quit_.
AlsaAudioSystem::~AlsaAudioSystem()
{
    {
        std::lock_guard lock(listenerMutex_);
        quit_ = true;
    }
    listenerWake_.notify_all();
    if (watcher_.joinable())
        watcher_.join();
}

bool AlsaAudioSystem::isAvailable()
{
    // -1 asks snd_card_next() for the first card; it stays negative when there is none.
    int card = -1;
    return snd_card_next(&card) == 0 && card >= 0;
}

QString AlsaAudioSystem::backendName() const { return QStringLiteral("alsa"); }

AudioSystemCapabilities AlsaAudioSystem::capabilities() const
{
    AudioSystemCapabilities caps;
    caps.canSetPhysicalFormat = true; // chooses rate and sample size; channels are always the widest
    caps.hasSystemDefaultDevice = false;
    caps.supportsChannelMap = true;
    caps.hasPersistentUIDs = true;
    return caps;
}

std::vector<AudioDeviceDescription> AlsaAudioSystem::devices(AudioScope scope) const
{
    // The walk over the cards needs no shared state and runs before the lock. The probes below run
    // under it, so simultaneous listings wait for one another.
    const auto pcms = alsa::enumerate();
    std::vector<AudioDeviceDescription> list;
    std::lock_guard lock(mutex_);
    auto& seen = lastSeen_[scopeIndex(scope)];
    for (const auto& pcm : pcms) {
        if (!(scope == AudioScope::input ? pcm.hasCapture : pcm.hasPlayback))
            continue;
        // A new UID gets a zero entry, which marks it as not yet numbered; that is why nextId_
        // starts at 1. The map is shared by both scopes, so an interface with inputs and outputs
        // has the same id in each.
        auto& id = ids_[pcm.uid];
        if (id == 0)
            id = nextId_++;
        if (const auto caps = alsa::probe(pcm.pcmName, scope)) {
            AudioDeviceDescription d;
            d.id = id;
            d.uid = pcm.uid;
            d.name = pcm.name;
            d.channelCount = caps->maxChannels;
            d.streamCount = 1;
            d.sampleRates = caps->rates;
            d.formats = alsa::formatsOf(*caps);
            // A chosen format also sets the nominal rate. After choosing 96000 Hz, a request with
            // sampleRate 0 runs at 96000; without a choice it would get 48000 where the device
            // accepts it.
            const auto chosen = chosen_[scopeIndex(scope)].find(id);
            d.nominalSampleRate = chosen != chosen_[scopeIndex(scope)].end() ? chosen->second.sampleRate
                                                                              : alsa::preferredRate(caps->rates);
            // Stored before the move below empties d. lookup() relies on each listed device having
            // an entry here.
            seen[pcm.uid] = Known{pcm.pcmName, d};
            // A PCM that cannot be probed now and never could be before is left out of the list.
            list.push_back(std::move(d));
        } else if (const auto it = seen.find(pcm.uid); it != seen.end()) {
            list.push_back(it->second.description); // busy: as last seen
        }
    }
    return list;
}

// Must be called without mutex_, since devices() takes it and the mutex is not recursive. The at()
// finds its entry because devices() lists nothing without one and entries are never erased.
std::optional<AlsaAudioSystem::Known> AlsaAudioSystem::lookup(std::uint32_t id, AudioScope scope) const
{
    const auto list = devices(scope);
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.id == id; });
    if (it == list.end())
        return std::nullopt;
    std::lock_guard lock(mutex_);
    return lastSeen_[scopeIndex(scope)].at(it->uid);
}

std::optional<AudioDeviceDescription> AlsaAudioSystem::device(std::uint32_t id, AudioScope scope) const
{
    if (auto known = lookup(id, scope))
        return known->description;
    return std::nullopt;
}

std::optional<std::uint32_t> AlsaAudioSystem::defaultDevice(AudioScope) const
{
    return std::nullopt; // ALSA's "default" is a plugin chain, not one of these devices
}

std::optional<Error> AlsaAudioSystem::setPhysicalFormat(std::uint32_t id, AudioScope scope, const AudioStreamFormat& format)
{
    const auto known = lookup(id, scope);
    if (!known)
        return AudioSystemErrors::notFound(id);
    const auto& formats = known->description.formats;
    // The comparison covers every field exactly, so callers should pass back an entry of the
    // device's own formats list rather than build one.
    if (std::find(formats.begin(), formats.end(), format) == formats.end())
        return AudioSystemErrors::make(AudioSystemErrors::formatNotSupported,
                                       QStringLiteral("The audio device \u201c%1\u201d has no format of %2 channels at %3 Hz.")
                                           .arg(known->description.name)
                                           .arg(format.channelCount)
                                           .arg(format.sampleRate, 0, 'f', 0));
    {
        std::lock_guard lock(mutex_);
        // Only the choice is recorded and the hardware is not touched. The next open takes the
        // rate from nominalSampleRate and the sample size from here, as preferredBits.
        chosen_[scopeIndex(scope)][id] = format;
    }
    // Listeners run from a copy, outside the lock, so that one of them can add another listener or
    // list devices without deadlocking.
    std::vector<DeviceChangeListener> copy;
    {
        std::lock_guard lock(listenerMutex_);
        for (const auto& [token, listener] : listeners_)
            copy.push_back(listener);
    }
    for (const auto& listener : copy)
        listener();
    return std::nullopt;
}

AudioResult<std::unique_ptr<AudioStream>> AlsaAudioSystem::openInput(AudioInputRequest request)
{
    const auto known = lookup(request.deviceId, AudioScope::input);
    if (!known)
        return AudioSystemErrors::notFound(request.deviceId);
    const auto& d = known->description;
    if (!request.onBuffer || request.framesPerBuffer < 16 || request.framesPerBuffer > 16384)
        return AudioSystemErrors::make(AudioSystemErrors::invalidRequest, QStringLiteral("An input stream needs a callback and 16 to 16384 frames per buffer."));
    alsa::StreamSetup setup;
    setup.pcmName = known->pcmName;
    setup.deviceName = d.name;
    setup.scope = AudioScope::input;
    setup.deviceChannels = d.channelCount;
    // deviceChannels keeps the full width the PCM runs at, while channels is what the callback
    // gets. Asking for 2 channels of an 18-channel interface still opens it with 18.
    setup.channels = request.channelCount > 0 ? request.channelCount : d.channelCount;
    if (setup.channels > d.channelCount)
        return AudioSystemErrors::make(AudioSystemErrors::formatNotSupported,
                                       QStringLiteral("The audio device \u201c%1\u201d has %2 input channels, not %3.")
                                           .arg(d.name)
                                           .arg(d.channelCount)
                                           .arg(setup.channels));
    setup.sampleRate = request.sampleRate > 0 ? request.sampleRate : d.nominalSampleRate;
    {
        // Without a chosen format preferredBits keeps its default. It is a wish only:
        // AlsaStream::open() falls back to other sample sizes.
        std::lock_guard lock(mutex_);
        if (const auto it = chosen_[0].find(d.id); it != chosen_[0].end())
            setup.preferredBits = it->second.bitsPerChannel;
    }
    setup.framesPerBuffer = request.framesPerBuffer;
    setup.onBuffer = std::move(request.onBuffer);
    setup.onError = std::move(request.onError);
    return alsa::AlsaStream::open(std::move(setup));
}

AudioResult<std::unique_ptr<AudioStream>> AlsaAudioSystem::openOutput(AudioOutputRequest request)
{
    const auto known = lookup(request.deviceId, AudioScope::output);
    if (!known)
        return AudioSystemErrors::notFound(request.deviceId);
    const auto& d = known->description;
    if (!request.onRender || request.channelCount <= 0 || request.framesPerBuffer < 16 || request.framesPerBuffer > 16384)
        return AudioSystemErrors::make(AudioSystemErrors::invalidRequest, QStringLiteral("An output stream needs a callback, channels and 16 to 16384 frames per buffer."));
    // A shorter map is accepted and padded below; a longer one would name channels the device does
    // not have.
    if (request.channelMap.size() > static_cast<std::size_t>(d.channelCount))
        return AudioSystemErrors::make(AudioSystemErrors::invalidRequest,
                                       QStringLiteral("The channel map has %1 entries, but \u201c%2\u201d has %3 output channels.")
                                           .arg(request.channelMap.size())
                                           .arg(d.name)
                                           .arg(d.channelCount));
    // Source channels count from 0, so with 2 channels the entries 0 and 1 pass, as does -1 for
    // silence, and 2 is refused. The message adds 1 to count the way people do.
    for (int source : request.channelMap)
        if (source >= request.channelCount)
            return AudioSystemErrors::make(AudioSystemErrors::invalidRequest,
                                           QStringLiteral("The channel map names source channel %1 of %2.").arg(source + 1).arg(request.channelCount));
    alsa::StreamSetup setup;
    setup.pcmName = known->pcmName;
    setup.deviceName = d.name;
    setup.scope = AudioScope::output;
    setup.deviceChannels = d.channelCount;
    setup.channels = request.channelCount;
    setup.sampleRate = request.sampleRate > 0 ? request.sampleRate : d.nominalSampleRate;
    setup.framesPerBuffer = request.framesPerBuffer;
    setup.channelMap = request.channelMap.empty() ? AudioBufferOps::identityChannelMap(setup.channels, d.channelCount)
                                                  : request.channelMap;
    // The playback loop hands the map on as a bare pointer, so it needs exactly one entry per
    // device channel. On a device with 4 outputs the map {0, 1} becomes {0, 1, -1, -1}.
    setup.channelMap.resize(static_cast<std::size_t>(d.channelCount), -1);
    {
        std::lock_guard lock(mutex_);
        if (const auto it = chosen_[1].find(d.id); it != chosen_[1].end())
            setup.preferredBits = it->second.bitsPerChannel;
    }
    setup.onRender = std::move(request.onRender);
    setup.onError = std::move(request.onError);
    return alsa::AlsaStream::open(std::move(setup));
}

int AlsaAudioSystem::addDeviceChangeListener(DeviceChangeListener listener)
{
    std::lock_guard lock(listenerMutex_);
    const int token = nextToken_++;
    listeners_.emplace(token, std::move(listener));
    // The first listener starts the watcher. Checking under the lock keeps two simultaneous calls
    // from starting two threads. The thread then runs until the destructor, even if all listeners
    // are removed.
    if (!watcher_.joinable())
        watcher_ = std::thread([this] { watchCards(); });
    return token;
}

void AlsaAudioSystem::removeDeviceChangeListener(int token)
{
    std::lock_guard lock(listenerMutex_);
    listeners_.erase(token);
}

void AlsaAudioSystem::watchCards()
{
    // The starting point for the comparison: only changes after this snapshot are reported.
    auto previous = alsa::cardIds();
    std::unique_lock lock(listenerMutex_);
    while (!quit_) {
        // Waiting without a predicate is enough: an early wake-up only makes the next comparison
        // come sooner.
        listenerWake_.wait_for(lock, std::chrono::seconds(2));
        if (quit_)
            return;
        // The lock is dropped while ALSA is queried and again while listeners run, so adding or
        // removing a listener does not wait for either.
        lock.unlock();
        auto current = alsa::cardIds();
        const bool changed = current != previous;
        // Updated whether or not anything changed, so that one change is reported once and not on
        // every round.
        previous = std::move(current);
        std::vector<DeviceChangeListener> copy;
        lock.lock();
        if (changed)
            for (const auto& [token, listener] : listeners_)
                copy.push_back(listener);
        lock.unlock();
        for (const auto& listener : copy)
            listener();
        lock.lock();
    }
}

} // namespace kb
