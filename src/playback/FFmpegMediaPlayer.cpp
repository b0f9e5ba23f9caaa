// FFmpegMediaPlayer: the main thread's side (opening, the audio output, play, pause,
// seek, position) and the events it posts.

#include "playback/FFmpegMediaPlayer.h"

#include "log/Log.h"
#include "platform/MainThread.h"
#include "platform/audio/AudioSystem.h"
#include "playback/AudioResampler.h"
#include "playback/StreamDecoder.h"

#include <algorithm>

namespace kb {
namespace {

// About 10.7 ms at 48 kHz.
constexpr int kOutputFramesPerBuffer = 512;

// The device that plays: the one `uid` names, else the system's default output, else the
// first output there is.
std::optional<std::uint32_t> outputDevice(const AudioSystem& system, const QString& uid)
{
    const auto devices = system.devices(AudioScope::output);
    // A named device that is no longer listed is no error: the search falls through to the
    // default.
    if (!uid.isEmpty())
        for (const auto& device : devices)
            if (device.uid == uid)
                return device.id;
    if (const auto fallback = system.defaultDevice(AudioScope::output))
        return fallback;
    if (!devices.empty())
        return devices.front().id;
    return std::nullopt;
}

} // namespace

// The QObject belongs to the thread that constructs the player, and events are posted through it,
// so construct the player on the thread that should receive them.
FFmpegMediaPlayer::FFmpegMediaPlayer(std::shared_ptr<FrameStore> store, Options options)
    : store_(std::move(store))
    , options_(std::move(options))
    , context_(std::make_unique<QObject>())
{
}

FFmpegMediaPlayer::~FFmpegMediaPlayer()
{
    // The output first: once it is gone no render callback reaches the clock.
    output_.reset();
    // Set before the wake-up, so a thread roused from waitFor finds shouldAbandon true. Both must
    // come before the joins, which would otherwise sit out the wait.
    quit_ = true;
    {
        std::lock_guard lock(wakeMutex_);
        wake_.notify_all();
    }
    pictures_.close();
    if (demux_.joinable())
        demux_.join();
    // The demuxing thread starts the picture thread; after its join nothing else does.
    if (video_.joinable())
        video_.join();
}

// The device is asked for each time a player is made, so a changed choice applies from the next
// player. An empty function leaves the option at its default.
MediaPlayerFactory FFmpegMediaPlayer::factory(std::function<QString()> outputDeviceUID)
{
    return [outputDeviceUID = std::move(outputDeviceUID)](std::shared_ptr<FrameStore> store) {
        Options options;
        if (outputDeviceUID)
            options.outputDeviceUID = outputDeviceUID();
        return std::make_unique<FFmpegMediaPlayer>(std::move(store), std::move(options));
    };
}

int FFmpegMediaPlayer::defaultDecoderThreads()
{
    // Leaves one hardware thread free within the limits: 4 give 3 and 16 give 4. An unknown count
    // is reported as 0, which becomes -1 and is raised to 2.
    return std::clamp(int(std::thread::hardware_concurrency()) - 1, 2, 4);
}

// The clock doubles as the mark of an opened player, so a second call does nothing. openOutput
// must precede the thread, because it creates the clock used for abandoning work.
void FFmpegMediaPlayer::open(const std::filesystem::path& file, Events events)
{
    if (clock_)
        return;
    events_ = std::move(events);
    openOutput();
    demux_ = std::thread([this, file] { runDemux(file); });
}

// Creates the clock in every case; without a working output the film plays silently on host time.
void FFmpegMediaPlayer::openOutput()
{
    const std::shared_ptr<AudioSystem> system = options_.audioSystem ? options_.audioSystem : AudioSystem::shared();
    const auto device = system ? outputDevice(*system, options_.outputDeviceUID) : std::nullopt;
    std::unique_ptr<AudioStream> stream;
    if (device) {
        AudioOutputRequest request;
        request.deviceId = *device;
        request.channelCount = 2;
        request.framesPerBuffer = kOutputFramesPerBuffer;
        // Runs only between start() and the stream's end, which the destructor puts
        // before the clock goes.
        request.onRender = [this](float* const* channels, int channelCount, int frames) {
            clock_->render(channels, channelCount, frames);
        };
        request.onError = [this](const Error& error) {
            // The description is copied into the task, since the error reference need not outlive
            // the callback.
            runOnThreadOf(context_.get(), [this, text = error.description()] {
                qCWarning(Log::app, "Afspilningens lyd stoppede, billedet fortsætter på værtsuret: %s",
                          qUtf8Printable(text));
                clock_->switchToHost();
            });
        };
        auto opened = system->openOutput(std::move(request));
        if (opened)
            stream = std::move(opened).value();
        else
            qCWarning(Log::app, "Afspilning uden lyd: %s", qUtf8Printable(opened.error().description()));
    } else {
        qCInfo(Log::app, "Afspilning uden lyd: ingen lydudgang");
    }
    // Must exist before start(), because the render callback uses it without a check. A rate of 0
    // stands for no stream.
    clock_ = std::make_shared<PlaybackClock>(stream ? stream->sampleRate() : 0);
    if (!stream)
        return;
    // The stream is still local here, so a failed start destroys it on return and output_ stays
    // empty.
    if (const auto error = stream->start()) {
        qCWarning(Log::app, "Afspilning uden lyd: %s", qUtf8Printable(error->description()));
        clock_->switchToHost();
        return;
    }
    output_ = std::move(stream);
}

void FFmpegMediaPlayer::play()
{
    if (clock_)
        clock_->setPlaying(true);
}

void FFmpegMediaPlayer::pause()
{
    if (clock_)
        clock_->setPlaying(false);
}

// The clock moves first and returns a new generation; work begun under the old one is then
// abandoned through shouldAbandon. A negative target becomes 0.
void FFmpegMediaPlayer::seek(double seconds)
{
    if (!clock_)
        return;
    const double target = std::max(seconds, 0.0);
    const std::uint64_t generation = clock_->seek(target, hasVideo_);
    {
        std::lock_guard lock(wakeMutex_);
        // Generation and target change together under the lock, so a reader holding it cannot pair
        // one seek's number with another's position.
        request_ = {generation, target};
        wake_.notify_all();
    }
    pictures_.wake();
}

// Kept between 0 and the length, so a clock at 10.02 s in a 10 s film reads 10. A negative length
// means it is unknown and sets no upper limit.
double FFmpegMediaPlayer::position() const
{
    if (!clock_)
        return 0;
    const double position = std::max(clock_->position(), 0.0);
    const double length = durationSeconds_;
    return length >= 0 ? std::min(position, length) : position;
}

std::optional<double> FFmpegMediaPlayer::duration() const
{
    const double length = durationSeconds_;
    return length >= 0 ? std::optional(length) : std::nullopt;
}

// The event receives events_ when it runs, not when it is posted. Callers test the handler they
// want, as any of them may be empty.
void FFmpegMediaPlayer::post(std::function<void(const Events&)> event)
{
    runOnThreadOf(context_.get(), [this, event = std::move(event)] { event(events_); });
}

void FFmpegMediaPlayer::reportFailure(const QString& reason)
{
    qCWarning(Log::app, "Afspilning: filmen kan ikke afspilles: %s", qUtf8Printable(reason));
    post([reason](const Events& events) {
        if (events.failed)
            events.failed(reason);
    });
}

bool FFmpegMediaPlayer::shouldAbandon(std::uint64_t generation) const
{
    return quit_ || clock_->generation() != generation;
}

// Can return early, on a wake-up or spuriously, so callers must check their condition again. Zero
// or a negative time does not wait for a notification.
void FFmpegMediaPlayer::waitFor(double seconds) const
{
    std::unique_lock lock(wakeMutex_);
    wake_.wait_for(lock, std::chrono::duration<double>(std::max(seconds, 0.0)));
}

} // namespace kb
