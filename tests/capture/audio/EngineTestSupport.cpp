/*
 * Runs the audio engine on a clock that tests move by hand and captures what it delivers. A studio
 * installs a virtual system for its own lifetime, or a fault-injecting wrapper around that same
 * system; advancing the studio drives the virtual system directly in both cases. The fake sinks
 * copy each buffer's samples, so they can be measured after the callback has returned. Fault
 * switches are plain fields read during a call, so they must be set before it.
 */
#include "EngineTestSupport.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kb::test {
namespace {

// Wraps a stream that opened properly, so the failure comes at start and not at open. The inner
// stream is never started, but its format still reads as the real one.
class RefusingStream final : public AudioStream {
public:
    explicit RefusingStream(std::unique_ptr<AudioStream> inner)
        : inner_(std::move(inner))
    {
    }
    std::optional<Error> start() override
    {
        return Error{QStringLiteral("AudioSystem"), 4, QStringLiteral("The device is busy.")};
    }
    void stop() override { inner_->stop(); }
    bool isRunning() const override { return false; }
    int channelCount() const override { return inner_->channelCount(); }
    double sampleRate() const override { return inner_->sampleRate(); }
    int framesPerBuffer() const override { return inner_->framesPerBuffer(); }

private:
    std::unique_ptr<AudioStream> inner_;
};

} // namespace

FaultyAudioSystem::FaultyAudioSystem(std::shared_ptr<VirtualAudioSystem> inner)
    : inner_(std::move(inner))
{
}

void FaultyAudioSystem::release()
{
    std::lock_guard lock(mutex_);
    // The flag changes under the mutex, so a listing that has just tested it cannot fall asleep
    // after the notification. It is never cleared: later listings pass without waiting.
    isReleased_ = true;
    released_.notify_all();
}

std::vector<AudioDeviceDescription> FaultyAudioSystem::devices(AudioScope scope) const
{
    if (hangListings) {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [&] { return isReleased_; });
    }
    auto list = inner_->devices(scope);
    // Only input listings made while a UID is set are counted. With listingsBeforeHiding at 2, the
    // counter reads 0 and 1 for two full listings and 2 for the third, which drops the device.
    if (!hiddenAfterListings.isEmpty() && scope == AudioScope::input && listings_.fetch_add(1) >= listingsBeforeHiding)
        std::erase_if(list, [&](const auto& d) { return d.uid == hiddenAfterListings; });
    finishedListings_.fetch_add(1);
    return list;
}

std::optional<AudioDeviceDescription> FaultyAudioSystem::device(std::uint32_t id, AudioScope scope) const
{
    if (id == hiddenDevice)
        return std::nullopt;
    auto d = inner_->device(id, scope);
    if (d && id == rateless)
        d->nominalSampleRate = 0;
    return d;
}

AudioResult<std::unique_ptr<AudioStream>> FaultyAudioSystem::openInput(AudioInputRequest request)
{
    if (throwOnOpen)
        throw std::runtime_error("tap refused");
    auto stream = inner_->openInput(std::move(request));
    if (!stream || !failStart)
        return stream;
    return std::unique_ptr<AudioStream>(std::make_unique<RefusingStream>(std::move(stream).value()));
}

// Members are built in declaration order: the settings need the directory, the wrapper needs the
// virtual system, and the override comes last because it takes whichever of the two was chosen.
Studio::Studio(const QString& devices, bool faulty)
    : defaults(dir.filePath(QStringLiteral("settings.json")))
    , system(std::make_shared<VirtualAudioSystem>(parseVirtualDevices(devices).value(), VirtualAudioSystem::Clocking::manual))
    , faults(faulty ? std::make_shared<FaultyAudioSystem>(system) : nullptr)
    , installed(faulty ? std::shared_ptr<AudioSystem>(faults) : std::shared_ptr<AudioSystem>(system))
{
}

// The body runs before the members are destroyed, so this studio's system is still installed
// during the clean-up.
Studio::~Studio() { AudioDeviceManager::destroyStaleAggregate(); }

void Studio::advance(double seconds)
{
    constexpr double step = 1024.0 / 48000.0;
    // 0.05 s becomes two steps of about 21.3 ms and one of 7.3 ms.
    while (seconds > 0) {
        system->advance(std::min(step, seconds));
        seconds -= step;
    }
}

void storeTracks(UserDefaults& defaults, const std::vector<AudioTrackPreset>& presets)
{
    defaults.setData(QStringLiteral("audioTrackPreset"), AudioTrackPreset::encodeList(presets));
}

AudioTrackPreset preset(const QString& name, const QString& deviceUID, std::int64_t channel, std::int64_t channels,
                        bool armed)
{
    AudioTrackPreset p;
    p.name = name;
    p.input = AudioInputSelection{deviceUID, channel};
    p.isArmed = armed;
    p.channelCount = channels;
    return p;
}

void FakeRecordingSink::engineDidCaptureAudio(const AudioInputBuffer& widened,
                                              const std::shared_ptr<const AudioMixSnapshot>& controls)
{
    ++calls;
    if (widened.frames == 0)
        ++zeroFrameCalls;
    lastChannels = widened.channelCount;
    lastFrames = widened.frames;
    lastBuffer.assign(static_cast<std::size_t>(widened.channelCount), {});
    for (int c = 0; c < widened.channelCount; ++c)
        lastBuffer[static_cast<std::size_t>(c)].assign(widened.channels[c], widened.channels[c] + widened.frames);
    if (history.size() != lastBuffer.size())
        history.assign(lastBuffer.size(), {});
    for (std::size_t c = 0; c < history.size(); ++c) {
        auto& h = history[c];
        h.insert(h.end(), lastBuffer[c].begin(), lastBuffer[c].end());
        // 4096 held frames plus 512 new ones make 4608, so the oldest 512 go.
        if (h.size() > kHistoryFrames)
            h.erase(h.begin(), h.end() - static_cast<std::ptrdiff_t>(kHistoryFrames));
    }
    lastControls = controls;
}

void FakeCallReturnSink::engineDidMixMinus(const AudioInputBuffer& stereo)
{
    ++calls;
    left.assign(stereo.channels[0], stereo.channels[0] + stereo.frames);
    right.assign(stereo.channels[1], stereo.channels[1] + stereo.frames);
}

// At most one call is pending: a new one replaces the old one and its due time. Even a zero delay
// waits for the next advance.
void SteppedCall::schedule(double delaySeconds, std::function<void()> work)
{
    ++scheduled;
    due_ = now_ + delaySeconds;
    work_ = std::move(work);
}

void SteppedCall::cancel() { work_ = nullptr; }

void SteppedCall::advance(double seconds)
{
    now_ += seconds;
    // Ten steps of 0.1 add up to slightly less than 1; the tolerance still runs a call due at 1.
    if (work_ && due_ <= now_ + 1e-9) {
        // The call is taken out first because it may schedule the next one; clearing work_
        // afterwards would throw that away.
        auto work = std::move(work_);
        work_ = nullptr;
        work();
    }
}

float loudest(const std::vector<float>& samples)
{
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

float toneAmplitude(const std::vector<float>& samples, double hz)
{
    if (samples.empty())
        return 0;
    // Goertzel at exactly `hz`, with a Hann window so that a neighbouring pitch or a
    // constant level leaks (almost) nothing in.
    const double w = 2.0 * M_PI * hz / 48000.0;
    const double coefficient = 2.0 * std::cos(w);
    const auto n = samples.size();
    double s1 = 0, s2 = 0, windowSum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n));
        windowSum += window;
        const double s0 = window * samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // A sine of amplitude A gives a magnitude near A times half the window's sum, hence the factor
    // 2 / windowSum. Rounding can push a tiny power below zero, which the square root must not
    // see.
    return static_cast<float>(2.0 * std::sqrt(std::max(0.0, power)) / windowSum);
}

void flushMainThread()
{
    // Work handled in one pass may post more; three passes let short chains finish, without
    // waiting for other threads.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

double rms(const std::vector<float>& samples)
{
    if (samples.empty())
        return 0;
    double sum = 0;
    for (float s : samples)
        sum += double(s) * double(s);
    return std::sqrt(sum / double(samples.size()));
}

void ConstantRing::read(std::int64_t frames, std::span<float* const> channels)
{
    for (std::int64_t c = 0; c < std::min<std::int64_t>(channels_, std::int64_t(channels.size())); ++c)
        std::fill_n(channels[static_cast<std::size_t>(c)], frames, level_);
}

void feed(NetworkAudioRing& ring, float level, double seconds)
{
    // 0.4 s gives 19200 frames per channel, laid out channel after channel. Source and target rate
    // are equal, so nothing is resampled.
    const auto frames = static_cast<std::int64_t>(seconds * 48000);
    const std::vector<float> samples(static_cast<std::size_t>(frames * std::max<std::int64_t>(1, ring.channelCount())), level);
    ring.write(samples.data(), static_cast<std::ptrdiff_t>(frames * sizeof(float)), frames, 48000, 48000);
}

} // namespace kb::test
