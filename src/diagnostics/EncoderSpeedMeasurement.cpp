/*
 * Times how many pictures several sinks encode side by side. run() makes a work folder and starts
 * one thread per stream; each thread makes its settings and sink, and measureOneStream() feeds the
 * sink until the common deadline, finishes the movie and returns a count. The streams share only
 * the mutex-guarded tally, which run() reads after all of them have ended. One stream's error
 * discards the counts of the others.
 */
#include "diagnostics/EncoderSpeedMeasurement.h"

#include "platform/HostClock.h"
#include "recording/EncoderThreadBudget.h"
#include "recording/MovieWriterSetup.h"
#include "recording/VideoEncodingSettings.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <pthread.h>
#include <sys/stat.h>

namespace kb::EncoderSpeedMeasurement {
namespace {

// The length of one grid slot in seconds; it has to agree with the fps50 chosen in
// streamSettings().
constexpr Timecode::FrameRational kSlot{1, 50};

Error testError(int code, const char* message)
{
    return Error{QString::fromLatin1(kErrorDomain), code, QString::fromLatin1(message)};
}

// The writers' settings for a 1080p50 recording of the options' source, with each
// stream's share of the encoder threads as if that many writers recorded at once.
MovieSinkSettings streamSettings(VideoCodecOption codec, const QString& file, const Options& options)
{
    VideoEncodingSettings encoding;
    encoding.codec = codec;
    encoding.quality.resolution = RecordingQuality::ResolutionOption::hd1080;
    encoding.quality.frameRate = RecordingQuality::FrameRateOption::fps50;
    MovieSinkSettings settings = MovieWriterSetup::sinkSettings(file, encoding, options.sourceWidth, options.sourceHeight, kSlot);
    settings.encoderThreads = EncoderThreadBudget::threadsPerEncoder(EncoderThreadBudget::cores(), options.streams);
    return settings;
}

// A private folder of our own in `parent` (mode 0700, made exclusively).
std::optional<Error> makeWorkFolder(const QString& parent, const QString& folder)
{
    if (!QDir().mkpath(parent))
        return Error{QStringLiteral("POSIX"), ENOENT, QStringLiteral("Cannot create the folder %1").arg(parent)};
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
        // Copied at once, because the string building below may change errno.
        const int code = errno;
        return Error{QStringLiteral("POSIX"), code,
                     QStringLiteral("Cannot create the folder %1 (%2)").arg(folder, QString::fromLocal8Bit(std::strerror(code)))};
    }
    return std::nullopt;
}

// What the streams report into: frames is the sum over the streams that succeeded, and error is
// overwritten by each stream that fails. Both are guarded by the mutex while streams run.
struct Tally {
    std::mutex mutex;
    std::int64_t frames = 0;
    std::optional<Error> error;
};

void runStream(int index, VideoCodecOption codec, const QString& folder, double start, const Options& options,
               const std::atomic<bool>* cancel, Tally& tally)
{
    // Linux refuses a thread name longer than 15 characters and would leave the old one in place,
    // hence the cut.
    pthread_setname_np(pthread_self(), ("enctest-" + std::to_string(index)).substr(0, 15).c_str());
    const QString file = QDir(folder).filePath(QStringLiteral("stream%1.mov").arg(index));
    const MovieSinkSettings settings = streamSettings(codec, file, options);
    std::unique_ptr<MovieSink> sink = options.backend.makeSink ? options.backend.makeSink() : nullptr;
    StreamOutcome outcome;
    if (!sink)
        outcome.error = testError(2, "startWriting failed");
    else
        outcome = measureOneStream(*sink, settings, start, options, cancel);
    // Taken only after the stream has finished, so the lock never holds up encoding.
    std::lock_guard lock(tally.mutex);
    if (outcome.error)
        tally.error = outcome.error;
    else
        tally.frames += outcome.counted;
}

} // namespace

std::vector<PixelBufferRef> patternFrames(int width, int height)
{
    std::vector<PixelBufferRef> frames;
    for (int i = 0; i < kPatternFrames; ++i) {
        WritablePixelBuffer buffer = PixelBuffer::create(width, height);
        if (!buffer)
            break;
        buffer->fill(0xFF000000);
        const std::size_t size = buffer->byteCount();
        // Picture 0 gets 37 here and 211 in the quarter below, picture 5 gets 192 and 66.
        // Successive pictures therefore differ, and the encoder cannot treat them as one still
        // image.
        std::memset(buffer->data(), (31 * i + 37) % 256, size / 4);
        std::memset(buffer->data() + size / 2, (256 - (29 * i + 45) % 256) % 256, size / 4);
        frames.push_back(std::move(buffer));
    }
    return frames;
}

StreamOutcome measureOneStream(MovieSink& sink, const MovieSinkSettings& settings, double startHostSeconds,
                               const Options& options, const std::atomic<bool>* cancel)
{
    if (auto failure = sink.start(settings))
        return {0, failure->error.value_or(testError(2, "startWriting failed"))};
    // The session has to be open before the first picture, which goes to slot 0. A sink that is
    // not writing after this is finished before its error is read.
    sink.startSession(0);
    if (sink.status() != MovieSink::Status::writing) {
        sink.finish();
        return {0, sink.error().value_or(testError(2, "startWriting failed"))};
    }
    const std::vector<PixelBufferRef> frames = patternFrames(settings.canvasWidth, settings.canvasHeight);
    if (frames.empty()) {
        sink.finish();
        return {0, testError(3, "Cannot allocate test buffers")};
    }

    std::int64_t counted = 0;
    std::int64_t index = 0;
    double elapsed = HostClock::now() - startHostSeconds;
    // Relaxed order is enough, as the flag passes no other data between the threads. A null
    // `cancel` means the stream runs its full time.
    while (elapsed < options.durationSeconds && !(cancel && cancel->load(std::memory_order_relaxed))) {
        if (sink.isReadyForVideo()) {
            // The pictures repeat while the slot keeps rising: with six pictures, index 7 appends
            // picture 1 at slot 7, which is 0.14 s.
            const bool appended = sink.appendVideo(frames[std::size_t(index % std::int64_t(frames.size()))], index);
            // `elapsed` was taken before this append, so a picture begun at 0.49 s does not count
            // with a warm-up of 0.5 s, even when it is appended after that.
            if (appended && elapsed >= options.warmupSeconds)
                ++counted;
            // The slot advances for a refused picture too, and only a failed sink ends the loop.
            ++index;
            if (!appended && sink.status() == MovieSink::Status::failed)
                break;
        } else {
            // The sink takes no picture at the moment; a short sleep leaves the processor to the
            // encoders instead of spinning.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        elapsed = HostClock::now() - startHostSeconds;
    }
    // The movie is finished before cancellation is looked at, so a cancelled stream closes its
    // file as well. A failed finish takes precedence over ECANCELED.
    if (sink.finish() == MovieSink::Status::failed)
        return {0, sink.error().value_or(testError(2, "startWriting failed"))};
    if (cancel && cancel->load())
        return {0, Error{QStringLiteral("POSIX"), ECANCELED, QStringLiteral("Cancelled")}};
    return {counted, std::nullopt};
}

Outcome run(VideoCodecOption codec, const Options& options, const std::atomic<bool>* cancel)
{
    const QString parent = options.temporaryFolder.isEmpty() ? QDir::tempPath() : options.temporaryFolder;
    const QString folder = QDir(parent).filePath(QString::fromLatin1(kWorkFolderPrefix)
                                                 + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (auto failure = makeWorkFolder(parent, folder))
        return {std::nullopt, failure};

    const double start = HostClock::now();
    Tally tally;
    {
        // Leaving this block joins every thread. The lambdas hold references to the tally, the
        // folder and the options, so nothing below may move into the block, and afterwards the
        // tally can be read without its lock.
        std::vector<std::jthread> streams;
        for (int index = 0; index < options.streams; ++index)
            streams.emplace_back([&, index] { runStream(index, codec, folder, start, options, cancel, tally); });
    }
    // Taken after the joins, so the time the sinks need to finish is included. Four streams
    // counting 300 pictures each and ending 3.5 s after the start give 1200 / (3.5 - 0.5) = 400
    // fps.
    const double duration = HostClock::now() - start - options.warmupSeconds;
    QDir(folder).removeRecursively();

    if (tally.error)
        return {std::nullopt, tally.error};
    if (duration > 0 && tally.frames > 0)
        return {double(tally.frames) / duration, std::nullopt};
    return {std::nullopt, testError(1, "No frames were encoded")};
}

} // namespace kb::EncoderSpeedMeasurement
