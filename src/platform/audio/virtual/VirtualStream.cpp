/*
 * Turns simulated devices into streams that call back on time, without audio hardware. Core::open
 * checks a request and builds a StreamState, and start anchors it to the clock and adds it to the
 * active list. From there runClock, following the host clock, or advance, following a manual one,
 * repeats the same steps: earliest finds the next due stream, take copies its timing into a Job
 * under Core::mutex, and run makes the callback with that mutex released. Input buffers are
 * synthesized from frame times; rendered output lands in a PlayedRecord ring and the device's
 * OutputStats.
 */
#include "platform/audio/virtual/VirtualStream.h"

#include "platform/HostClock.h"
#include "platform/audio/AudioBufferOps.h"
#include "platform/audio/AudioSystemErrors.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace kb::virtualaudio {
namespace {

// Both limits are accepted by open: 16 and 16384 frames pass, 15 and 16385 do not.
constexpr int kMinFrames = 16;
constexpr int kMaxFrames = 16384;

class VirtualStream final : public AudioStream {
public:
    VirtualStream(std::shared_ptr<Core> core, std::shared_ptr<StreamState> state)
        : core_(std::move(core))
        , state_(std::move(state))
    {
    }
    // Stopping here removes the shared state from the clock's list; destroyed on any thread but
    // the delivering one, the stream also waits for its last callback to finish.
    ~VirtualStream() override { stop(); }

    std::optional<Error> start() override
    {
        // A second entry in the active list would deliver this stream's buffers twice, so a
        // running stream is left as it is.
        if (state_->running.load())
            return std::nullopt;
        return core_->start(state_);
    }
    void stop() override { core_->stop(state_); }
    bool isRunning() const override { return state_->running.load(); }
    int channelCount() const override { return state_->channels; }
    double sampleRate() const override { return state_->rate; }
    int framesPerBuffer() const override { return state_->frames; }

private:
    std::shared_ptr<Core> core_;
    std::shared_ptr<StreamState> state_;
};

// One xorshift step on the caller's state. A nonzero state never reaches zero, while zero would
// repeat forever, so seeds must be nonzero.
std::uint64_t nextNoise(std::uint64_t& s)
{
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}

// Fills the stream's planar buffers for one job. Frame times come from the job's copies, since the
// stream's own timing fields may change while Core::mutex is not held.
void generate(StreamState& s, const Job& job)
{
    // Read once, so a signal switched during delivery takes effect from the next buffer, on all
    // channels together.
    const VirtualSignal signal = s.signal.load(std::memory_order_relaxed);
    // With 48000 Hz and a skew of 100 ppm, actualRate is 48004.8, so frame 48000 falls about
    // 0.9999 s after the anchor.
    const auto time = [&](std::int64_t n) { return job.anchorTime + double(n - job.anchorFrame) / job.actualRate; };
    for (int c = 0; c < s.channels; ++c) {
        float* out = s.pointers[static_cast<std::size_t>(c)];
        switch (signal) {
        case VirtualSignal::silence:
            std::fill_n(out, s.frames, 0.0f);
            break;
        case VirtualSignal::tone: {
            const double w = 2.0 * std::numbers::pi * s.toneHz * (c + 1);
            // A whole number of hertz completes whole cycles each second, so dropping the whole
            // seconds causes no phase jump and keeps the sine's argument small enough to stay
            // precise at large host times.
            for (int f = 0; f < s.frames; ++f)
                out[f] = static_cast<float>(0.25 * std::sin(w * std::fmod(time(job.firstFrame + f), 1.0)));
            break;
        }
        case VirtualSignal::noise: {
            auto& state = s.noiseState[static_cast<std::size_t>(c)];
            // The shift leaves 53 bits, which a double holds exactly. Scaling maps 0 to 2^53 - 1
            // onto 0 to just under 0.5, and the subtraction centres that on zero.
            for (int f = 0; f < s.frames; ++f)
                out[f] = static_cast<float>(double(nextNoise(state) >> 11) * (0.5 / 9007199254740992.0) - 0.25);
            break;
        }
        case VirtualSignal::impulses: {
            // Starting from the frame before the buffer catches a second that begins exactly
            // between two buffers. If that frame is at 9.99998 s and the first one at 10.0 s, the
            // floors are 9 and 10 and the first sample is 0.9.
            double previous = std::floor(time(job.firstFrame - 1));
            for (int f = 0; f < s.frames; ++f) {
                const double second = std::floor(time(job.firstFrame + f));
                out[f] = second > previous ? 0.9f : 0.0f;
                previous = second;
            }
            break;
        }
        }
    }
}

} // namespace

// At least one channel and one frame are kept, so the modulo by capacityFrames never divides by
// zero. The sample vector's size depends on the two members declared before it, so their
// declaration order matters.
PlayedRecord::PlayedRecord(int channels, double sampleRate)
    : deviceChannels(std::max(1, channels))
    , rate(sampleRate)
    , capacityFrames(std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(VirtualAudioSystem::kPlayedSeconds * sampleRate))))
    , samples(static_cast<std::size_t>(capacityFrames * deviceChannels), 0.0f)
{
}

// Resetting the count is enough: recent reads no further back than writtenFrames, so old samples
// left in the ring cannot be reached.
void PlayedRecord::clear()
{
    std::lock_guard lock(mutex);
    writtenFrames = 0;
}

// The frame count keeps growing and only the slot wraps. With a capacity of 100 stereo frames,
// frame 105 goes to slot 5 × 2 = 10, over frame 5.
void PlayedRecord::append(const float* interleaved, int frames)
{
    std::lock_guard lock(mutex);
    for (int f = 0; f < frames; ++f) {
        const auto slot = static_cast<std::size_t>((writtenFrames % capacityFrames) * deviceChannels);
        std::copy_n(interleaved + static_cast<std::size_t>(f * deviceChannels), deviceChannels, samples.begin() + static_cast<std::ptrdiff_t>(slot));
        ++writtenFrames;
    }
}

// Copies the newest frames out as one vector per channel, oldest first. With 105 written, a
// capacity of 100 and 20 wanted, it reads frames 85 to 104, which are ring positions 85 to 99 and
// then 0 to 4.
VirtualAudioSystem::PlayedAudio PlayedRecord::recent(double seconds) const
{
    std::lock_guard lock(mutex);
    VirtualAudioSystem::PlayedAudio played;
    played.sampleRate = rate;
    // Counts everything since the last clear, including frames the ring has already overwritten.
    played.totalFrames = static_cast<std::uint64_t>(writtenFrames);
    const double wanted = std::clamp(seconds, 0.0, VirtualAudioSystem::kPlayedSeconds) * rate;
    const std::int64_t count = std::min({writtenFrames, capacityFrames, static_cast<std::int64_t>(std::llround(wanted))});
    played.channels.assign(static_cast<std::size_t>(deviceChannels), std::vector<float>(static_cast<std::size_t>(count)));
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t frame = writtenFrames - count + i;
        const auto slot = static_cast<std::size_t>((frame % capacityFrames) * deviceChannels);
        for (int c = 0; c < deviceChannels; ++c)
            played.channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = samples[slot + static_cast<std::size_t>(c)];
    }
    return played;
}

// Changes the clock's speed without moving the next frame in time. The anchor time must be
// computed first, from the old anchor and rate. Anchored at 0 s with 48000 frames taken at 48000
// Hz, the new anchor is 1.0 s; at +100 ppm frame 96000 then comes at about 1.9999 s.
void StreamState::setSkew(double ppm)
{
    anchorTime = timeOfFrame(nextFrame);
    anchorFrame = nextFrame;
    skewPpm = ppm;
    actualRate = rate * (1.0 + ppm * 1e-6);
}

// In manual mode this is the simulated time, so a stream started between two advances is anchored
// there and not to the host clock.
double Core::now() const
{
    return manual ? manualNow.load() : HostClock::now();
}

// Call with the mutex held. The result points into the vector, so it must not be kept after
// unlocking or after devices are added or removed.
Device* Core::find(std::uint32_t id)
{
    for (auto& d : devices)
        if (d.id == id)
            return &d;
    return nullptr;
}

// Takes the mutex itself, so the caller must not hold it. The shared pointer keeps the statistics
// alive even if the device leaves the list.
std::shared_ptr<OutputStats> Core::outputStats(const QString& uid) const
{
    std::lock_guard lock(mutex);
    for (const auto& d : devices)
        if (d.uid == uid)
            return d.output;
    return nullptr;
}

// Listeners are called from a copy with the lock released, so one of them may take listenerMutex
// without deadlock. A listener removed after the copy is made can still get this one call.
void Core::notifyListeners()
{
    std::vector<AudioSystem::DeviceChangeListener> copy;
    {
        std::lock_guard lock(listenerMutex);
        for (const auto& [token, listener] : listeners)
            copy.push_back(listener);
    }
    for (const auto& listener : copy)
        listener();
}

// Validates against the device under the mutex and returns a stopped stream; nothing is delivered
// until start. A refused request leaves the device as it was.
AudioResult<std::unique_ptr<AudioStream>> Core::open(const std::shared_ptr<Core>& self, AudioScope scope,
                                                     AudioInputRequest common, AudioOutputRequest output)
{
    using namespace AudioSystemErrors;
    const bool input = scope == AudioScope::input;
    auto state = std::make_shared<StreamState>();
    {
        std::lock_guard lock(mutex);
        Device* d = find(common.deviceId);
        if (!d)
            return notFound(common.deviceId);
        const int deviceChannels = input ? d->currentInputChannels : d->spec.outputChannels;
        const QString& name = d->spec.name;
        if (deviceChannels <= 0)
            return make(invalidRequest, QStringLiteral("The audio device \u201c%1\u201d has no %2 channels.")
                                            .arg(name, input ? QStringLiteral("input") : QStringLiteral("output")));
        const double rate = common.sampleRate > 0 ? common.sampleRate : d->nominalRate;
        const auto rates = describe(*d, scope)->sampleRates;
        // The match is exact: a rate that is merely close to a listed one is refused, not rounded.
        if (!std::isfinite(rate) || std::find(rates.begin(), rates.end(), rate) == rates.end())
            return make(formatNotSupported, QStringLiteral("The audio device \u201c%1\u201d cannot run at %2 Hz.")
                                                .arg(name)
                                                .arg(rate, 0, 'f', 0));
        // Zero or less asks for all the device's channels. An input may take fewer than the device
        // has; an output may render more, because the map selects which of them are played.
        const int channels = common.channelCount > 0 ? common.channelCount : deviceChannels;
        if (input && channels > deviceChannels)
            return make(formatNotSupported, QStringLiteral("The audio device \u201c%1\u201d has %2 input channels, not %3.")
                                                .arg(name)
                                                .arg(deviceChannels)
                                                .arg(channels));
        if (common.framesPerBuffer < kMinFrames || common.framesPerBuffer > kMaxFrames)
            return make(invalidRequest, QStringLiteral("A buffer of %1 frames is outside %2 to %3.")
                                            .arg(common.framesPerBuffer)
                                            .arg(kMinFrames)
                                            .arg(kMaxFrames));
        if (input ? !common.onBuffer : !output.onRender)
            return make(invalidRequest, QStringLiteral("An audio stream needs a callback."));
        if (!input) {
            if (output.channelMap.size() > static_cast<std::size_t>(deviceChannels))
                return make(invalidRequest, QStringLiteral("The channel map has %1 entries, but \u201c%2\u201d has %3 output channels.")
                                                .arg(output.channelMap.size())
                                                .arg(name)
                                                .arg(deviceChannels));
            // Only sources that are too high are refused. A negative entry passes and names no
            // source.
            for (int source : output.channelMap)
                if (source >= channels)
                    return make(invalidRequest, QStringLiteral("The channel map names source channel %1 of %2.")
                                                    .arg(source + 1)
                                                    .arg(channels));
            state->channelMap = output.channelMap.empty() ? AudioBufferOps::identityChannelMap(channels, deviceChannels)
                                                          : output.channelMap;
            // A short map is padded to the device's width, so {1} on a stereo device becomes {1,
            // -1}.
            state->channelMap.resize(static_cast<std::size_t>(deviceChannels), -1);
            state->deviceChannels = deviceChannels;
            state->stats = d->output;
            state->record = std::make_shared<PlayedRecord>(deviceChannels, rate);
            state->deviceFrames.assign(static_cast<std::size_t>(deviceChannels * common.framesPerBuffer), 0.0f);
            // The lock order is Core::mutex, then the statistics mutex. Code holding the latter
            // must not ask for the former.
            std::lock_guard statsLock(d->output->mutex);
            d->output->last.assign(state->deviceFrames.size(), 0.0f);
        }
        state->isInput = input;
        state->deviceId = d->id;
        state->deviceName = name;
        state->channels = channels;
        state->rate = rate;
        state->frames = common.framesPerBuffer;
        state->skewPpm = d->spec.skewPpm;
        state->signal.store(d->spec.signal);
        state->toneHz = d->spec.toneHz;
    }
    state->onBuffer = std::move(common.onBuffer);
    state->onRender = std::move(output.onRender);
    state->onError = std::move(common.onError);
    // Channels lie one after another: with 2 channels of 512 frames the pointers are at offsets 0
    // and 512. They point into the vector, so storage must not be resized afterwards.
    state->storage.assign(static_cast<std::size_t>(state->channels * state->frames), 0.0f);
    for (int c = 0; c < state->channels; ++c)
        state->pointers.push_back(state->storage.data() + static_cast<std::size_t>(c * state->frames));
    // Device 1 multiplies by 65, 66, ... and device 2 by 129, 130, ..., so up to 64 channels per
    // device get distinct seeds that repeat from run to run.
    for (int c = 0; c < state->channels; ++c)
        state->noiseState.push_back(0x9E3779B97F4A7C15ull * (state->deviceId * 64u + unsigned(c) + 1u));
    return std::unique_ptr<AudioStream>(std::make_unique<VirtualStream>(self, std::move(state)));
}

// Anchors frame 0 at the present moment, so the first buffer is due one buffer length later: 512
// frames at 48000 Hz come after about 10.7 ms. A restart begins again at frame 0.
std::optional<Error> Core::start(const std::shared_ptr<StreamState>& stream)
{
    {
        std::lock_guard lock(mutex);
        const Device* d = find(stream->deviceId);
        if (!d)
            return AudioSystemErrors::vanished(stream->deviceName);
        // Counts running streams only; those opened but not started take no place.
        if (active.size() >= kMaxActiveStreams)
            return AudioSystemErrors::make(AudioSystemErrors::deviceBusy,
                                           QStringLiteral("Too many virtual audio streams are open."));
        stream->anchorTime = now();
        stream->anchorFrame = 0;
        stream->nextFrame = 0;
        stream->actualRate = stream->rate * (1.0 + stream->skewPpm * 1e-6);
        stream->vanished = false;
        stream->errorTaken = false;
        stream->running.store(true);
        active.push_back(stream);
    }
    if (stream->record) {
        stream->record->clear();
        std::lock_guard statsLock(stream->stats->mutex);
        stream->stats->newest = stream->record;
    }
    // The clock may be asleep for a stream due later than this one, so it has to choose again.
    wake.notify_all();
    return std::nullopt;
}

// Called from outside the callback, it returns only when no callback is running. The caller must
// therefore hold no lock that the callback needs.
void Core::stop(const std::shared_ptr<StreamState>& stream)
{
    // Cleared first, so a job already taken but not yet begun gives up in run.
    stream->running.store(false);
    {
        std::lock_guard lock(mutex);
        active.erase(std::remove(active.begin(), active.end(), stream), active.end());
    }
    // Wait out a callback in flight, unless this is that callback's own thread.
    if (stream->deliveringThread.load() != std::this_thread::get_id())
        std::lock_guard wait(stream->callbackMutex);
}

// Leaves due untouched when it returns -1. On a tie the stream earlier in the list wins.
int Core::earliest(double& due) const
{
    int best = -1;
    for (std::size_t i = 0; i < active.size(); ++i) {
        const auto& s = *active[i];
        // A vanished stream sorts before any real due time, so its error is not held back until a
        // buffer would have been ready.
        const double t = s.vanished ? -1e300 : s.dueTime();
        if (best < 0 || t < due) {
            best = static_cast<int>(i);
            due = t;
        }
    }
    return best;
}

// The index is valid only while the mutex stays locked, because a vanished stream is erased here.
// That removal also limits its error to one job per start.
Job Core::take(std::size_t index)
{
    Job job;
    job.stream = active[index];
    StreamState& s = *job.stream;
    if (s.vanished) {
        job.reportError = true;
        active.erase(active.begin() + static_cast<std::ptrdiff_t>(index));
        return job;
    }
    job.firstFrame = s.nextFrame;
    job.anchorTime = s.anchorTime;
    job.anchorFrame = s.anchorFrame;
    job.actualRate = s.actualRate;
    // Moved on before the delivery, so the next search sees the following buffer: with 512 frames,
    // the due point goes from frame 512 to frame 1024.
    s.nextFrame += s.frames;
    return job;
}

// Call without Core::mutex, since the callback may start or stop streams, which locks it.
// callbackMutex keeps stop waiting until the delivery ends.
void Core::run(Job& job)
{
    StreamState& s = *job.stream;
    std::lock_guard lock(s.callbackMutex);
    if (!s.running.load())
        return;
    // Lets stop recognise a call from inside this callback; waiting there for callbackMutex, which
    // this thread holds, would deadlock.
    s.deliveringThread.store(std::this_thread::get_id());
    if (job.reportError) {
        // Set before the handler runs, so isRunning already answers false inside it.
        s.running.store(false);
        if (s.onError)
            s.onError(AudioSystemErrors::vanished(s.deviceName));
    } else if (s.isInput) {
        generate(s, job);
        AudioInputBuffer buffer;
        buffer.channels = s.pointers.data();
        buffer.channelCount = s.channels;
        buffer.frames = s.frames;
        buffer.sampleRate = s.rate;
        // The time of the buffer's first frame on the skewed clock, while sampleRate stays
        // nominal. At +100 ppm, frame 480000 is stamped about 9.999 s after the anchor, not 10 s,
        // which shows the drift to the receiver.
        buffer.hostSeconds = job.anchorTime + double(job.firstFrame - job.anchorFrame) / job.actualRate;
        s.onBuffer(buffer);
    } else {
        s.onRender(s.pointers.data(), s.channels, s.frames);
        AudioBufferOps::interleave(s.pointers.data(), s.channels, s.frames, s.channelMap.data(), s.deviceChannels,
                                   s.deviceFrames.data(), AudioBufferOps::SampleLayout::f32);
        s.stats->frames.fetch_add(static_cast<std::uint64_t>(s.frames));
        s.record->append(s.deviceFrames.data(), s.frames);
        std::lock_guard statsLock(s.stats->mutex);
        // Opening another stream on the device resizes this shared buffer. If the sizes differ the
        // copy is skipped, as it would otherwise run past the end.
        if (s.stats->last.size() == s.deviceFrames.size())
            std::copy(s.deviceFrames.begin(), s.deviceFrames.end(), s.stats->last.begin());
    }
    s.deliveringThread.store(std::thread::id{});
}

// Holds the mutex except while waiting and delivering. Overdue buffers are delivered one after
// another without sleeping, so a late clock catches up and drops nothing.
void Core::runClock()
{
    std::unique_lock lock(mutex);
    while (!quit) {
        double due = 0;
        const int index = earliest(due);
        const double current = HostClock::now();
        if (index < 0 || due > current) {
            // Sleeps are capped at 50 ms, after which the list and the time are looked at afresh;
            // a buffer due in 0.2 s takes several rounds.
            const double wait = index < 0 ? 0.05 : std::min(due - current, 0.05);
            wake.wait_for(lock, std::chrono::duration<double>(wait));
            continue;
        }
        Job job = take(static_cast<std::size_t>(index));
        lock.unlock();
        run(job);
        // This may be the last reference. Letting go before locking keeps the destruction of the
        // state and its callbacks outside the mutex.
        job.stream.reset();
        lock.lock();
    }
}

// Delivers on the calling thread everything due up to the target, in time order. From 0 s with 480
// frames at 48000 Hz, advance(0.025) delivers at 0.01 and 0.02 s and leaves 0.03 s for later. A
// callback must not call it, as advanceMutex is already held.
void Core::advance(double seconds)
{
    std::lock_guard serial(advanceMutex);
    const double target = manualNow.load() + std::max(0.0, seconds);
    for (;;) {
        Job job;
        {
            std::lock_guard lock(mutex);
            double due = 0;
            const int index = earliest(due);
            if (index < 0 || due > target)
                break;
            // Time steps to each due moment, so callbacks see the time of their own buffer. The
            // maximum stops a vanished stream's hugely negative due time from turning the clock
            // back.
            manualNow.store(std::max(manualNow.load(), due));
            job = take(static_cast<std::size_t>(index));
        }
        run(job);
    }
    manualNow.store(target);
}

} // namespace kb::virtualaudio
