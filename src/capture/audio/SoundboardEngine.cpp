// SoundboardEngine: the list of sounds, its storage and the decoding of each sound.

#include "capture/audio/SoundboardEngine.h"

#include "capture/audio/AudioMix.h"
#include "log/Log.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace kb {

// Keeps the list of sounds, stores it after each edit and turns sound files into clips held in
// memory. An edit copies sounds_, changes the copy, publishes it through setSounds() and then
// calls persist(). Decoding leaves the main thread in decodeSound() and comes back in
// finishDecode(), which fills clips_ and marks the sound available. The playback side shares
// sounds_, clips_, decodedRate_ and decodeGeneration_, and no decode is queued until
// engineDidStart() has set a rate.
SoundboardEngine::SoundboardEngine(UserDefaults* defaults, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
{
    pollTimer_.setInterval(kPollIntervalMilliseconds);
    connect(&pollTimer_, &QTimer::timeout, this, &SoundboardEngine::pollPlayback);
    load();
}

SoundboardEngine::~SoundboardEngine() = default;

UserDefaults& SoundboardEngine::defaults() const
{
    return defaults_ ? *defaults_ : UserDefaults::standard();
}

SerialQueue& SoundboardEngine::decodeQueue()
{
    static auto* queue = new SerialQueue(kDecodeQueueLabel, SerialQueue::Priority::utility);
    return *queue;
}

// ---- Observable setters -------------------------------------------------------------

void SoundboardEngine::setSounds(std::vector<SoundboardSound> sounds)
{
    // Edits work on a copy because this test needs the old list: a change made directly in sounds_
    // would compare equal and soundsChanged() would not fire.
    if (sounds_ == sounds)
        return;
    sounds_ = std::move(sounds);
    emit soundsChanged();
}

void SoundboardEngine::setPlayingID(std::optional<QUuid> id)
{
    if (playingID_ == id)
        return;
    playingID_ = id;
    emit playingIDChanged();
}

void SoundboardEngine::setLastError(std::optional<QString> error)
{
    if (lastError_ == error)
        return;
    lastError_ = std::move(error);
    emit lastErrorChanged();
}

void SoundboardEngine::setListExpanded(bool expanded)
{
    if (isListExpanded_ == expanded)
        return;
    isListExpanded_ = expanded;
    emit isListExpandedChanged();
}

// The pointer leads into sounds_ and is invalid once setSounds() replaces the list, so callers
// look the id up again afterwards.
SoundboardSound* SoundboardEngine::find(const QUuid& id)
{
    const auto it = std::find_if(sounds_.begin(), sounds_.end(), [&](const auto& s) { return s.id == id; });
    return it == sounds_.end() ? nullptr : &*it;
}

// ---- Storage ------------------------------------------------------------------------

void SoundboardEngine::load()
{
    const auto stored = defaults().data(QString::fromLatin1(kPresetKey));
    if (!stored)
        return;
    auto decoded = SoundboardPreset::decode(*stored);
    if (!decoded) {
        qCWarning(Log::audio, "soundboardPreset kunne ikke afkodes (%ld bytes): %s", long(stored->size()),
                  qUtf8Printable(decoded.error().description()));
        return;
    }
    setSounds(std::move(decoded.value().sounds));
}

void SoundboardEngine::persist()
{
    // Writes the whole list as preset() reads it from sounds_, so setSounds() has to come first.
    defaults().setData(QString::fromLatin1(kPresetKey), preset().encode());
}

// ---- The list -------------------------------------------------------------------------

QUuid SoundboardEngine::addSound(const QString& filePath)
{
    SoundboardSound sound;
    sound.id = QUuid::createUuid();
    // Only the last suffix goes: "door.bell.wav" becomes "door.bell".
    sound.name = QFileInfo(filePath).completeBaseName();
    sound.filePath = filePath;
    auto sounds = sounds_;
    sounds.push_back(sound);
    setSounds(std::move(sounds));
    persist();
    // Before the first engine start this does nothing; engineDidStart() then decodes the whole
    // list, this sound included.
    decodeSound(sound);
    return sound.id;
}

void SoundboardEngine::removeSound(const QUuid& id)
{
    // Must come before the entry is erased: emitEvent() looks the sound up in the list and would
    // drop the "stop" event for a missing one.
    if (playingID_ == id)
        stopPlayback();
    auto sounds = sounds_;
    std::erase_if(sounds, [&](const auto& s) { return s.id == id; });
    setSounds(std::move(sounds));
    releaseLater(takeClip(id));
    persist();
}

void SoundboardEngine::renameSound(const QUuid& id, const QString& name)
{
    const QString trimmed = name.trimmed();
    if (!find(id) || trimmed.isEmpty())
        return;
    auto sounds = sounds_;
    for (auto& sound : sounds)
        if (sound.id == id)
            sound.name = trimmed;
    setSounds(std::move(sounds));
    persist();
}

void SoundboardEngine::sendUpdate(const SoundboardSound& sound)
{
    renderer_->postUpdate(sound.id, AudioMix::linearGain(sound.gainDB), sound.loop);
}

void SoundboardEngine::setGain(const QUuid& id, double gainDB)
{
    if (!find(id))
        return;
    // Not a number counts as 0 dB: it has no place in the range.
    const double limited = std::isnan(gainDB) ? 0.0 : std::clamp(gainDB, kMinGainDB, kMaxGainDB);
    auto sounds = sounds_;
    for (auto& sound : sounds)
        if (sound.id == id)
            sound.gainDB = limited;
    setSounds(std::move(sounds));
    persist();
    // Looked up after setSounds(), so the renderer gets the limited gain: a request for 20 dB is
    // stored and sent as 12.
    sendUpdate(*find(id));
}

void SoundboardEngine::setLoop(const QUuid& id, bool loop)
{
    if (!find(id))
        return;
    auto sounds = sounds_;
    for (auto& sound : sounds)
        if (sound.id == id)
            sound.loop = loop;
    setSounds(std::move(sounds));
    persist();
    sendUpdate(*find(id));
}

void SoundboardEngine::moveSounds(const std::set<std::int64_t>& fromOffsets, std::int64_t toOffset)
{
    const auto count = static_cast<std::int64_t>(sounds_.size());
    std::vector<SoundboardSound> moved;
    std::vector<SoundboardSound> rest;
    // Counts in the old list at first; each moved entry that stood before toOffset lowers it by
    // one, which turns it into an index into `rest`.
    std::int64_t destination = std::clamp<std::int64_t>(toOffset, 0, count);
    for (std::int64_t i = 0; i < count; ++i) {
        if (fromOffsets.contains(i)) {
            moved.push_back(sounds_[std::size_t(i)]);
            if (i < toOffset)
                --destination; // the entries before the destination close up
        } else {
            rest.push_back(sounds_[std::size_t(i)]);
        }
    }
    // With A B C D, offsets {0, 2} and toOffset 3, `rest` is B D and the destination drops from 3
    // to 1, giving B A C D.
    rest.insert(rest.begin() + std::clamp<std::int64_t>(destination, 0, std::int64_t(rest.size())), moved.begin(),
                moved.end());
    setSounds(std::move(rest));
    persist();
}

void SoundboardEngine::locateSound(const QUuid& id, const QString& filePath)
{
    if (!find(id))
        return;
    auto sounds = sounds_;
    for (auto& sound : sounds) {
        if (sound.id == id) {
            sound.filePath = filePath;
            // trigger() refuses the sound from here until the new file is decoded.
            sound.available = false;
        }
    }
    setSounds(std::move(sounds));
    releaseLater(takeClip(id));
    persist();
    decodeSound(*find(id));
}

void SoundboardEngine::applyPreset(const std::optional<SoundboardPreset>& preset)
{
    // Runs while the old list is still in place, so that the "stop" event finds its entry.
    stopPlayback();
    for (auto& [id, clip] : clips_)
        releaseLater(std::move(clip));
    clips_.clear();
    std::vector<SoundboardSound> sounds = preset ? preset->sounds : std::vector<SoundboardSound>{};
    // The preset's flags and durations say nothing about clips held here, so both start over and
    // finishDecode() fills them in.
    for (auto& sound : sounds) {
        sound.available = false;
        sound.durationSeconds = 0;
    }
    setSounds(std::move(sounds));
    persist();
    for (const auto& sound : std::vector<SoundboardSound>(sounds_))
        decodeSound(sound);
}

// ---- Clips -----------------------------------------------------------------------------

std::int64_t SoundboardEngine::totalDecodedBytes() const
{
    // Clips already taken out and waiting in releaseLater() are not counted.
    std::int64_t total = 0;
    for (const auto& [id, clip] : clips_)
        total += clip->decodedBytes();
    return total;
}

std::shared_ptr<const SoundboardClip> SoundboardEngine::clip(const QUuid& id) const
{
    const auto it = clips_.find(id);
    return it == clips_.end() ? nullptr : it->second;
}

// Moves the map's reference to the caller, or gives null when the id has no clip, which
// releaseLater() accepts.
std::shared_ptr<const SoundboardClip> SoundboardEngine::takeClip(const QUuid& id)
{
    const auto it = clips_.find(id);
    if (it == clips_.end())
        return nullptr;
    auto clip = std::move(it->second);
    clips_.erase(it);
    return clip;
}

// The renderer may still hold the clip (a voice fading out, an unapplied command): then
// the release waits another round, so that the audio thread never frees a clip.
void SoundboardEngine::releaseLater(std::shared_ptr<const SoundboardClip> clip)
{
    if (!clip)
        return;
    QTimer::singleShot(kClipReleaseDelayMilliseconds, this, [this, clip = std::move(clip)]() mutable {
        // A count of 1 means that only this callback holds the clip, which is then freed with it
        // on the main thread. A clip still held after 1000 ms is checked again about 1000 ms
        // later.
        if (clip.use_count() > 1)
            releaseLater(std::move(clip));
    });
}

// ---- Decoding ----------------------------------------------------------------------------

void SoundboardEngine::decodeSound(const SoundboardSound& sound)
{
    if (!(decodedRate_ > 0))
        return;
    // Rate and generation are read here, on the main thread; the queued work uses these copies and
    // touches no member of the engine.
    const double rate = decodedRate_;
    const std::int64_t generation = decodeGeneration_;
    decodeQueue().async([alive = std::weak_ptr<int>(life_), self = this, generation, rate, id = sound.id,
                         name = sound.name, path = sound.filePath] {
        auto result = SoundboardClip::decode(path, id, rate);
        runOnMainThread([alive, self, generation, id, name, result = std::move(result)] {
            // The engine is destroyed on the main thread, so this check cannot race it.
            if (!alive.expired())
                self->finishDecode(generation, id, name, result);
        });
    });
}

void SoundboardEngine::finishDecode(std::int64_t generation, const QUuid& id, const QString& name,
                                    const AudioResult<std::shared_ptr<const SoundboardClip>>& result)
{
    // If a decode is queued in generation 1 and a rate change raises the counter to 2, its result
    // is dropped here, since its clip has the old rate. The find() also guarantees that `entry`
    // below points at a real element.
    if (generation != decodeGeneration_ || !find(id))
        return;
    auto sounds = sounds_;
    const auto entry = std::find_if(sounds.begin(), sounds.end(), [&](const auto& s) { return s.id == id; });
    if (!result) {
        entry->available = false;
        setSounds(std::move(sounds));
        const QString why = result.error().description();
        // The name is the one the sound had when the decode was queued, even if it was renamed
        // since.
        setLastError(name + QStringLiteral(": ") + why);
        qCWarning(Log::audio, "Soundboard: '%s' kunne ikke dekodes: %s", qUtf8Printable(name), qUtf8Printable(why));
        return;
    }
    const auto& clip = result.value();
    // A voice may still be playing the clip being replaced, so the old one goes through the
    // delayed release.
    releaseLater(takeClip(id));
    clips_[id] = clip;
    entry->available = true;
    // 96000 frames at 48000 Hz give 2 seconds; the lower limit of 1 keeps the divisor from being
    // zero.
    entry->durationSeconds = double(clip->frameCount()) / std::max(clip->sampleRate(), 1.0);
    // Comes after clips_ is filled, so a soundsChanged() handler that triggers the sound at once
    // finds its clip. Nothing is stored here; the next edit writes the new duration along with the
    // list.
    setSounds(std::move(sounds));
}

} // namespace kb
