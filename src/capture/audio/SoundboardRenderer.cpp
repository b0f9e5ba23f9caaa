#include "capture/audio/SoundboardRenderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace kb {
namespace {

constexpr float kHalfPi = 1.5707963f;

std::int64_t fadeFrames(double seconds, double sampleRate)
{
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(seconds * sampleRate)));
}

// Adds `gain` × the clip's frames [position, position + count) to the output.
void addLevel(const float* sourceLeft, const float* sourceRight, float gain, float* left, float* right,
              std::int64_t count)
{
    for (std::int64_t k = 0; k < count; ++k) {
        left[k] += gain * sourceLeft[k];
        right[k] += gain * sourceRight[k];
    }
}

} // namespace

float SoundboardRenderer::Voice::envelope() const
{
    if (fadingOut) {
        const float progress = std::min(1.0f, float(fadeDone) / float(std::max<std::int64_t>(1, fadeTotal)));
        return envBase * std::cos(progress * kHalfPi);
    }
    if (fadeTotal >= 1)
        return std::sin(std::min(1.0f, float(fadeDone) / float(fadeTotal)) * kHalfPi);
    return 1.0f;
}

// ---- Main thread ------------------------------------------------------------------------

void SoundboardRenderer::postTrigger(std::shared_ptr<const SoundboardClip> clip, float gainLinear, bool loop,
                                     bool toggle)
{
    if (!clip)
        return;
    std::optional<Command> replaced = Command{std::move(clip), gainLinear, loop, toggle};
    {
        std::lock_guard lock(mutex_);
        std::swap(pendingCommand_, replaced);
    }
    // `replaced`, an unapplied command, lets go of its clip here, outside the lock.
}

void SoundboardRenderer::postStop()
{
    std::optional<Command> replaced = Command{};
    std::lock_guard lock(mutex_);
    std::swap(pendingCommand_, replaced);
}

void SoundboardRenderer::postUpdate(const QUuid& soundID, float gainLinear, bool loop)
{
    std::lock_guard lock(mutex_);
    pendingUpdate_ = Update{soundID, gainLinear, loop};
}

void SoundboardRenderer::hardStop()
{
    std::array<Voice, 2> cleared;
    std::optional<Command> dropped;
    {
        std::lock_guard lock(mutex_);
        std::swap(voices_, cleared);
        std::swap(pendingCommand_, dropped);
        pendingUpdate_.reset();
    }
    // The clips are let go of here, outside the lock.
}

std::optional<SoundboardRenderer::PlayingSnapshot> SoundboardRenderer::playingSnapshot() const
{
    std::lock_guard lock(mutex_);
    for (const Voice& voice : voices_) {
        if (voice.isActive())
            return PlayingSnapshot{voice.clip->soundID(), voice.position, voice.clip->frameCount(),
                                   voice.clip->sampleRate(), voice.loop};
    }
    return std::nullopt;
}

// ---- Tap thread ---------------------------------------------------------------------------

void SoundboardRenderer::read(std::int64_t frames, std::span<float* const> channels)
{
    if (frames < 1 || channels.empty())
        return;
    for (float* channel : channels.first(std::min<std::size_t>(2, channels.size())))
        std::fill_n(channel, frames, 0.0f);
    if (channels.size() < 2)
        return;
    std::lock_guard lock(mutex_);
    applyPendingLocked();
    for (Voice& voice : voices_)
        render(voice, channels[0], channels[1], frames);
}

void SoundboardRenderer::applyPendingLocked()
{
    if (pendingUpdate_) {
        for (Voice& voice : voices_) {
            if (voice.isBusy() && voice.clip->soundID() == pendingUpdate_->soundID) {
                voice.gain = pendingUpdate_->gainLinear;
                voice.loop = pendingUpdate_->loop;
            }
        }
        pendingUpdate_.reset();
    }
    if (!pendingCommand_)
        return;
    // Moved out, so that the slot is free; no allocation.
    Command command = std::move(*pendingCommand_);
    pendingCommand_.reset();
    if (!command.clip) {
        for (Voice& voice : voices_)
            beginFadeOut(voice, kStopFadeSeconds);
        return;
    }
    applyTriggerLocked(command);
}

void SoundboardRenderer::applyTriggerLocked(Command& command)
{
    const QUuid& id = command.clip->soundID();
    const auto playing = std::find_if(voices_.begin(), voices_.end(),
                                      [&](const Voice& v) { return v.isActive() && v.clip->soundID() == id; });
    if (playing != voices_.end() && command.toggle) {
        beginFadeOut(*playing, kStopFadeSeconds);
        return;
    }
    double fadeIn = kCrossfadeSeconds;
    const bool anyBusy = std::any_of(voices_.begin(), voices_.end(), [](const Voice& v) { return v.isBusy(); });
    if (playing == voices_.end() && !anyBusy)
        fadeIn = kFirstStartFadeSeconds;
    for (Voice& voice : voices_)
        beginFadeOut(voice, kCrossfadeSeconds);
    startVoiceLocked(command, fadeIn);
}

// A free voice, or one already fading out, is left alone; one still fading in falls from
// the level it has reached.
void SoundboardRenderer::beginFadeOut(Voice& voice, double seconds)
{
    if (!voice.clip || voice.fadingOut)
        return;
    voice.envBase = voice.envelope();
    voice.fadingOut = true;
    voice.fadeTotal = fadeFrames(seconds, voice.clip->sampleRate());
    voice.fadeDone = 0;
}

void SoundboardRenderer::startVoiceLocked(Command& command, double fadeSeconds)
{
    // Slot: a free one, else the one further through its fade-out (ties: slot 0).
    std::size_t slot = 0;
    if (voices_[0].isBusy()) {
        if (!voices_[1].isBusy()) {
            slot = 1;
        } else {
            const auto progress = [](const Voice& v) {
                return v.fadingOut && v.fadeTotal >= 1 ? float(v.fadeDone) / float(v.fadeTotal) : 0.0f;
            };
            slot = progress(voices_[1]) > progress(voices_[0]) ? 1 : 0;
        }
    }
    Voice& voice = voices_[slot];
    voice.fadeTotal = fadeFrames(fadeSeconds, command.clip->sampleRate());
    voice.clip = std::move(command.clip);
    voice.position = 0;
    voice.gain = command.gainLinear;
    voice.loop = command.loop;
    voice.fadeDone = 0;
    voice.fadingOut = false;
    voice.envBase = 1.0f;
}

// Adds the voice into the output, frame by frame as the fade and the clip's end demand,
// in runs: a run at full level is a plain multiply-add; a run of a fade steps its sine
// or cosine by rotation (in double precision, so it stays on the formula's value within
// float precision) instead of calling sin or cos per frame.
void SoundboardRenderer::render(Voice& voice, float* left, float* right, std::int64_t frames)
{
    if (!voice.clip)
        return;
    const std::int64_t length = voice.clip->frameCount();
    if (length < 1) {
        voice = Voice{};
        return;
    }
    const float* sourceLeft = voice.clip->left().data();
    const float* sourceRight = voice.clip->right().data();
    std::int64_t k = 0;
    while (k < frames) {
        if (voice.position >= length) {
            if (!voice.loop) {
                voice = Voice{};
                return;
            }
            voice.position = 0; // the wrap has no fade
        }
        std::int64_t run = std::min(frames - k, length - voice.position);
        if (voice.fadeTotal < 1) {
            addLevel(sourceLeft + voice.position, sourceRight + voice.position, voice.gain, left + k, right + k, run);
        } else {
            run = std::min(run, voice.fadeTotal - voice.fadeDone);
            const double step = (std::numbers::pi / 2) / double(voice.fadeTotal);
            const double angle = double(voice.fadeDone) * step;
            double s = std::sin(angle);
            double c = std::cos(angle);
            const double stepSin = std::sin(step);
            const double stepCos = std::cos(step);
            const double scale = voice.fadingOut ? double(voice.envBase) : 1.0;
            for (std::int64_t i = 0; i < run; ++i) {
                const float e = float(scale * (voice.fadingOut ? c : s));
                const float g = e * voice.gain;
                left[k + i] += g * sourceLeft[voice.position + i];
                right[k + i] += g * sourceRight[voice.position + i];
                const double nextS = s * stepCos + c * stepSin;
                c = c * stepCos - s * stepSin;
                s = nextS;
            }
            voice.fadeDone += run;
            if (voice.fadeDone >= voice.fadeTotal) {
                if (voice.fadingOut) {
                    voice = Voice{};
                    return;
                }
                voice.fadeTotal = 0;
                voice.fadeDone = 0;
            }
        }
        voice.position += run;
        k += run;
    }
}

} // namespace kb
