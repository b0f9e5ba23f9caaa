/*
 * Runs one ALSA PCM on a thread of its own, for capture or for playback. open() negotiates the
 * format and buffer sizes and passes the PCM handle to the new stream; start() prepares the PCM
 * and launches the loop for its direction. Both loops hand errors to recover(), which either gets
 * the PCM going again or reports through fail() and ends the loop. The controlling thread and the
 * loop share stopRequested_ and running_; the sample buffers belong to the loop while it runs.
 */
#include "platform/audio/alsa/AlsaStream.h"

#include "log/Log.h"
#include "platform/HostClock.h"
#include "platform/audio/AudioSystemErrors.h"

#include <alsa/asoundlib.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>

namespace kb::alsa {
namespace {

using AudioBufferOps::SampleLayout;

struct FormatChoice {
    snd_pcm_format_t format;
    SampleLayout layout;
    int bits;
};
// Within one sample size the earlier row wins, so 32-bit float comes before 32-bit integer. These
// are the same formats that probe() tests; one added only there would be listed but could not be
// opened.
constexpr FormatChoice kChoices[] = {
    {SND_PCM_FORMAT_FLOAT_LE, SampleLayout::f32, 32},   {SND_PCM_FORMAT_S32_LE, SampleLayout::s32, 32},
    {SND_PCM_FORMAT_S24_LE, SampleLayout::s24in32, 24}, {SND_PCM_FORMAT_S24_3LE, SampleLayout::s24packed, 24},
    {SND_PCM_FORMAT_S16_LE, SampleLayout::s16, 16},
};

QString alsaText(long status) { return QString::fromUtf8(snd_strerror(static_cast<int>(status))); }

// ALSA returns negative errno values. A device that is gone by the time it is opened gives the
// same error as one unplugged while running, so callers need to handle only one case.
Error openError(const QString& device, int status)
{
    using namespace AudioSystemErrors;
    if (status == -EBUSY)
        return make(deviceBusy, QStringLiteral("The audio device \u201c%1\u201d is in use by another program.").arg(device));
    if (status == -ENODEV || status == -ENOENT)
        return vanished(device);
    return make(ioFailed, QStringLiteral("The audio device \u201c%1\u201d could not be opened (%2).").arg(device, alsaText(status)));
}

// Acts on the calling thread, so each loop calls it first. The result is ignored: without the
// right to real-time scheduling the stream runs at normal priority.
void raiseThreadPriority()
{
    sched_param param{};
    param.sched_priority = 70;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param); // best effort: needs rtprio
}

} // namespace

AudioResult<std::unique_ptr<AudioStream>> AlsaStream::open(StreamSetup setup)
{
    using namespace AudioSystemErrors;
    snd_pcm_t* pcm = nullptr;
    const QByteArray name = setup.pcmName.toUtf8();
    const bool capture = setup.scope == AudioScope::input;
    // The handle stays in non-blocking mode, so reads and writes return -EAGAIN instead of
    // blocking and the loops do their waiting in snd_pcm_wait().
    int status = snd_pcm_open(&pcm, name.constData(), capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                              SND_PCM_NONBLOCK);
    if (status < 0)
        return openError(setup.deviceName, status);
    // From here until the stream object owns the handle, each failure has to leave through this,
    // or the PCM would stay open and the device busy.
    const auto refuse = [&](const Error& error) {
        snd_pcm_close(pcm);
        return error;
    };

    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    // Starts from everything the device can do; each call below narrows it, so a later setting is
    // judged against the earlier ones.
    snd_pcm_hw_params_any(pcm, hw);
    if (snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0)
        return refuse(make(formatNotSupported, QStringLiteral("The audio device \u201c%1\u201d does not take interleaved audio.").arg(setup.deviceName)));
    // The first pass accepts only the preferred sample size, the second any size. With 24
    // preferred, a device taking S32 and packed S24 gets packed S24; with 16 preferred, a device
    // taking only S32 still opens, with S32.
    const FormatChoice* chosen = nullptr;
    for (int pass = 0; pass < 2 && !chosen; ++pass)
        for (const auto& c : kChoices)
            if ((pass == 1 || c.bits == setup.preferredBits) && snd_pcm_hw_params_test_format(pcm, hw, c.format) == 0) {
                chosen = &c;
                break;
            }
    if (!chosen || snd_pcm_hw_params_set_format(pcm, hw, chosen->format) < 0)
        return refuse(make(formatNotSupported, QStringLiteral("The audio device \u201c%1\u201d offers no sample format this program reads.").arg(setup.deviceName)));
    if (snd_pcm_hw_params_set_channels(pcm, hw, static_cast<unsigned>(setup.deviceChannels)) < 0)
        return refuse(make(formatNotSupported, QStringLiteral("The audio device \u201c%1\u201d cannot run %2 channels.").arg(setup.deviceName).arg(setup.deviceChannels)));
    // The rate must match exactly instead of being moved to the nearest one, because the stream
    // reports setup.sampleRate and computes its timestamps from it.
    if (snd_pcm_hw_params_set_rate(pcm, hw, static_cast<unsigned>(std::lround(setup.sampleRate)), 0) < 0)
        return refuse(make(formatNotSupported, QStringLiteral("The audio device \u201c%1\u201d cannot run at %2 Hz.").arg(setup.deviceName).arg(setup.sampleRate, 0, 'f', 0)));
    // Two periods per callback buffer, within limits: 1024 frames ask for a period of 512 and a
    // buffer of 2048, while 16 frames are raised to a period of 64. ALSA may adjust the period, so
    // the buffer size is computed from the value it returns.
    snd_pcm_uframes_t period = static_cast<snd_pcm_uframes_t>(std::clamp(setup.framesPerBuffer / 2, 64, 4096));
    snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr);
    snd_pcm_uframes_t bufferFrames = period * 4;
    snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &bufferFrames);
    if ((status = snd_pcm_hw_params(pcm, hw)) < 0)
        return refuse(make(formatNotSupported, QStringLiteral("The audio device \u201c%1\u201d refused the stream format (%2).").arg(setup.deviceName, alsaText(status))));

    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_sw_params_current(pcm, sw);
    snd_pcm_sw_params_set_avail_min(pcm, sw, period);
    // Playback starts by itself once one period is queued, which is why runPlayback() never calls
    // snd_pcm_start(). With 16-frame buffers and a period of 64, that takes four writes.
    snd_pcm_sw_params_set_start_threshold(pcm, sw, capture ? 1 : period);
    snd_pcm_sw_params(pcm, sw);

    return std::unique_ptr<AudioStream>(new AlsaStream(std::move(setup), pcm, chosen->layout, static_cast<long>(period)));
}

AlsaStream::AlsaStream(StreamSetup setup, snd_pcm_t* pcm, SampleLayout layout, long periodFrames)
    : setup_(std::move(setup))
    , pcm_(pcm)
    , layout_(layout)
    , periodFrames_(periodFrames)
{
    const auto frameBytes = AudioBufferOps::bytesPerSample(layout_) * static_cast<std::size_t>(setup_.deviceChannels);
    // Capture reads up to this many frames at once and playback writes framesPerBuffer, so the
    // larger of the two is needed. With 32 frames and a period of 64 it is 64.
    const long rawFrames = std::max<long>(periodFrames_, setup_.framesPerBuffer);
    raw_.assign(frameBytes * static_cast<std::size_t>(rawFrames), 0);
    // One block holds the channels one after another: with 2 channels of 512 frames the pointers
    // are at samples 0 and 512. planar_ must not be resized afterwards, since pointers_ refers
    // into it.
    planar_.assign(static_cast<std::size_t>(setup_.channels * setup_.framesPerBuffer), 0.0f);
    for (int c = 0; c < setup_.channels; ++c)
        pointers_.push_back(planar_.data() + static_cast<std::size_t>(c * setup_.framesPerBuffer));
}

AlsaStream::~AlsaStream()
{
    stop();
    if (thread_.joinable()) { // destroyed from its own callback: let the loop end by itself
        thread_.detach();
        return; // the PCM stays open rather than closed under the running loop
    }
    // stop() has joined the loop by now, so nothing else is using the handle.
    snd_pcm_close(pcm_);
}

std::optional<Error> AlsaStream::start()
{
    if (running_.load())
        return std::nullopt;
    // A loop that ended by itself, after an error or a stop() from its callback, leaves a finished
    // but joinable thread. Assigning a new thread over it would terminate the program.
    if (thread_.joinable())
        thread_.join();
    const int status = snd_pcm_prepare(pcm_);
    if (status < 0)
        return openError(setup_.deviceName, status);
    // Both flags are set before the thread exists; otherwise the new loop could see the old stop
    // request and end at once.
    stopRequested_.store(false);
    running_.store(true);
    thread_ = std::thread([this] { setup_.scope == AudioScope::input ? runCapture() : runPlayback(); });
    return std::nullopt;
}

void AlsaStream::stop()
{
    // The loops wait at most 100 ms at a time before testing this flag, which limits how long the
    // join takes unless a callback or recover() is in progress.
    stopRequested_.store(true);
    // From inside our own callback the loop ends once the callback returns; the thread
    // is joined by the next start() or the destructor.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
        // Dropped only after the join, so the loop never sees the PCM halted under it. Queued
        // playback is discarded and not played out.
        snd_pcm_drop(pcm_);
    }
    running_.store(false);
}

void AlsaStream::fail(long status)
{
    // Cleared before the handler runs, so the handler already finds the stream stopped. The loops
    // return right after a failure, so onError is called at most once per start().
    running_.store(false);
    const Error error = (status == -ENODEV || status == -EBADFD || status == -ENOTTY)
        ? AudioSystemErrors::vanished(setup_.deviceName)
        : AudioSystemErrors::make(AudioSystemErrors::ioFailed,
                                  QStringLiteral("The audio device \u201c%1\u201d failed (%2).").arg(setup_.deviceName, alsaText(status)));
    qCWarning(Log::audio, "ALSA-strøm på %s fejlede: %s", qUtf8Printable(setup_.deviceName), qUtf8Printable(alsaText(status)));
    if (setup_.onError)
        setup_.onError(error);
}

// Returns true when the loop may go on, and false after fail() has reported the error. An overrun
// or underrun (-EPIPE) needs only a new prepare.
bool AlsaStream::recover(long status)
{
    if (status == -EPIPE) {
        qCWarning(Log::audio, "ALSA-%s på %s", setup_.scope == AudioScope::input ? "overløb" : "underløb",
                  qUtf8Printable(setup_.deviceName));
    } else if (status == -ESTRPIPE) {
        // After a system suspend the driver may answer -EAGAIN for a while; it is asked up to 50
        // times, 20 ms apart, so for about a second. If resuming fails, the PCM is prepared afresh
        // below.
        int resumed = -EAGAIN;
        for (int i = 0; i < 50 && (resumed = snd_pcm_resume(pcm_)) == -EAGAIN; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (resumed == 0)
            return true;
    } else {
        fail(status);
        return false;
    }
    const int prepared = snd_pcm_prepare(pcm_);
    if (prepared < 0) {
        fail(prepared);
        return false;
    }
    // Capture has to be started explicitly because its loop waits for frames before it reads.
    // Playback starts again when enough has been written.
    if (setup_.scope == AudioScope::input)
        snd_pcm_start(pcm_);
    return true;
}

void AlsaStream::runCapture()
{
    raiseThreadPriority();
    snd_pcm_start(pcm_);
    const auto frameBytes = AudioBufferOps::bytesPerSample(layout_) * static_cast<std::size_t>(setup_.deviceChannels);
    const int bufferFrames = setup_.framesPerBuffer;
    const long rawFrames = static_cast<long>(raw_.size() / frameBytes);
    std::int64_t framesRead = 0; // frames read since start (or since the last overrun)
    int fill = 0;
    while (!stopRequested_.load()) {
        const int ready = snd_pcm_wait(pcm_, 100);
        if (ready == 0)
            continue;
        // An error from the wait takes the same path as a failed read. A successful read may
        // return fewer frames than asked for.
        const long n = ready < 0 ? ready : static_cast<long>(snd_pcm_readi(pcm_, raw_.data(), static_cast<snd_pcm_uframes_t>(rawFrames)));
        if (n == -EAGAIN)
            continue;
        if (n < 0) {
            if (!recover(n))
                return;
            fill = 0; // frames were lost: begin a fresh buffer
            continue;
        }
        // Taken directly after the read, together with the delay, which counts frames captured but
        // not yet read. Work placed between them would shift the timestamps.
        const double now = HostClock::now();
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(pcm_, &delay) < 0)
            delay = 0;
        // Only differences from this count are used below, so where the counting began does not
        // affect the timestamps.
        const std::int64_t totalAfter = framesRead + n;
        long offset = 0;
        while (offset < n) {
            // Reads and callback buffers need not line up. With 1024-frame buffers, 768 already
            // filled and 512 read, the first round takes 256 and delivers, and the second puts the
            // other 256 at the start of the next buffer.
            const long take = std::min<long>(n - offset, bufferFrames - fill);
            AudioBufferOps::deinterleave(raw_.data() + static_cast<std::size_t>(offset) * frameBytes, layout_,
                                         setup_.deviceChannels, static_cast<int>(take), pointers_.data(),
                                         setup_.channels, fill);
            fill += static_cast<int>(take);
            offset += take;
            if (fill == bufferFrames) {
                const std::int64_t firstFrame = framesRead + offset - bufferFrames;
                AudioInputBuffer buffer;
                buffer.channels = pointers_.data();
                buffer.channelCount = setup_.channels;
                buffer.frames = bufferFrames;
                buffer.sampleRate = setup_.sampleRate;
                // Counts back from now to the buffer's first frame. At 48000 Hz, with a 1024-frame
                // buffer ending at the last frame read and a delay of 48, that is 1072 frames, or
                // about 22.3 ms.
                buffer.hostSeconds = now - double(delay + (totalAfter - firstFrame)) / setup_.sampleRate;
                setup_.onBuffer(buffer);
                fill = 0;
                // A stop() from inside the callback takes effect here, before the rest of this
                // read could be delivered.
                if (stopRequested_.load())
                    return;
            }
        }
        framesRead = totalAfter;
    }
}

void AlsaStream::runPlayback()
{
    raiseThreadPriority();
    const int frames = setup_.framesPerBuffer;
    while (!stopRequested_.load()) {
        // The number of frames that can be written now, or a negative error such as an underrun.
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
        if (avail < 0) {
            if (!recover(avail))
                return;
            continue;
        }
        // Renders only when a whole callback buffer fits. The wait is limited to 100 ms so that a
        // stop request is noticed even if the device no longer asks for data.
        if (avail < frames) {
            const int ready = snd_pcm_wait(pcm_, 100);
            if (ready < 0 && !recover(ready))
                return;
            continue;
        }
        setup_.onRender(pointers_.data(), setup_.channels, frames);
        // Reads one map entry for each device channel; openOutput() has padded the map to that
        // length.
        AudioBufferOps::interleave(pointers_.data(), setup_.channels, frames, setup_.channelMap.data(),
                                   setup_.deviceChannels, raw_.data(), layout_);
        const long written = static_cast<long>(snd_pcm_writei(pcm_, raw_.data(), static_cast<snd_pcm_uframes_t>(frames)));
        if (written < 0 && written != -EAGAIN && !recover(written))
            return;
    }
}

} // namespace kb::alsa
