/*
 * Writes the program's pictures and sound into one movie, with the writing done on one serial
 * queue that appendVideo, appendAudio and finish hand their work to. The first picture to reach
 * the queue sets up the sink through configure. The grid then places the pictures, and the start
 * of its session anchors the sound, which is held back until then. A failure latches in status_,
 * and later pictures and sound are ignored. finish runs behind everything queued before it, closes
 * the sink and either completes the file or removes an empty one.
 */
#include "recording/ProgramWriter.h"

#include "log/Log.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <span>

namespace kb {
namespace {
const QString kProgramWriterDomain = QStringLiteral("ProgramWriter");
}

// admission_ is built from the members encoding_, backend_ and preferredCanvas_, not from the
// parameters that were moved away, so those three must be declared before it in the class.
ProgramWriter::ProgramWriter(QString filePath, VideoEncodingSettings encoding, double startHostSeconds,
                             std::chrono::system_clock::time_point recordStartDate, double audioSampleRate,
                             double gridFPS, std::optional<MovieSize> preferredCanvas, MovieWriterBackend backend)
    : filePath_(std::move(filePath))
    , encoding_(std::move(encoding))
    , startHostSeconds_(startHostSeconds)
    , recordStartDate_(recordStartDate)
    , audioSampleRate_(audioSampleRate)
    , preferredCanvas_(preferredCanvas)
    , backend_(std::move(backend))
    , admission_(encoding_, backend_.convertOnAdmission, preferredCanvas_)
    , grid_(gridFPS)
    , status_(MovieWriterSetup::maxPendingPictures(gridFPS), startHostSeconds - FrameGrid::firstSlotLeadSeconds(gridFPS))
    , queue_("programwriter", SerialQueue::Priority::userInitiated)
{
}

ProgramWriter::~ProgramWriter() = default;

void ProgramWriter::appendVideo(const VideoFrame& frame)
{
    // The size is asked for before the conversion, so a picture that is refused costs no
    // conversion.
    const std::size_t bytes = admission_.waitingBytes(frame.pixelBuffer);
    if (!status_.admit(frame.hostSeconds, bytes))
        return;
    // The capture is evaluated here, so the conversion runs on the calling thread. leave gets the
    // same `bytes` that was admitted, even if the picture waits in a larger form, and runs even
    // when appendVideoOnQueue returns early; otherwise the pending count and the memory budget
    // would drift.
    queue_.async([this, picture = admission_.admit(frame.pixelBuffer), hostSeconds = frame.hostSeconds, bytes] {
        appendVideoOnQueue(picture, hostSeconds);
        status_.leave(bytes);
    });
    status_.noteQueued(frame.hostSeconds);
}

void ProgramWriter::appendAudio(std::vector<float> samples, int frameCount, double bufferHostSeconds)
{
    queue_.async([this, samples = std::move(samples), frameCount, bufferHostSeconds]() mutable {
        appendAudioOnQueue(std::move(samples), frameCount, bufferHostSeconds);
    });
}

// Stays true for as long as the sink is failed, but logs only on the call that latches the
// failure.
bool ProgramWriter::checkSinkFailed()
{
    if (!sink_ || sink_->status() != MovieSink::Status::failed)
        return false;
    const auto error = sink_->error();
    const QString text = error ? error->description() : QStringLiteral("(ingen fejl)");
    if (status_.markFailed(error.value_or(Error{kProgramWriterDomain, 3, QStringLiteral("The program movie failed")})))
        qCWarning(Log::recording, "Program-writer fejlede: %s", qUtf8Printable(text));
    return true;
}

std::optional<MovieWriterSetup::SetupFailure> ProgramWriter::configure(int width, int height)
{
    const Error rejected{kProgramWriterDomain, 1, QStringLiteral("Writer afviste input")};
    MovieSinkSettings settings =
        MovieWriterSetup::sinkSettings(filePath_, encoding_, width, height, grid_.rational(), audioSampleRate_);
    auto sink = backend_.makeSink ? backend_.makeSink() : nullptr;
    if (!sink)
        return MovieWriterSetup::SetupFailure{rejected, {}};
    if (auto failure = sink->start(settings))
        return MovieWriterSetup::startError(*failure, rejected, Error{kProgramWriterDomain, 2, QStringLiteral("startWriting fejlede")});
    // Taken over only after a successful start, so elsewhere a non-null sink_ means a sink that
    // was started. One that fails to start is destroyed on return.
    sink_ = std::move(sink);
    // Pairs with the acquire in diagnosticState, so another thread that sees the pointer also sees
    // the started sink behind it.
    sinkView_.store(sink_.get(), std::memory_order_release);
    configuredWidth_ = width;
    configuredHeight_ = height;
    status_.setOutputSize(MovieWriterSetup::outputSize(encoding_, width, height));
    qCInfo(Log::recording, "Program-writer startet: %ldx%ld → %s", long(width), long(height),
           qUtf8Printable(QFileInfo(filePath_).fileName()));
    return std::nullopt;
}

void ProgramWriter::appendVideoOnQueue(const MoviePicture& picture, double hostSeconds)
{
    if (failed() || !picture)
        return;
    const int width = picture.width;
    const int height = picture.height;
    if (!sink_) {
        // The canvas fixed on admission comes first, because pictures converted there were already
        // made for it. The picture's own size is the last resort.
        const MovieSize canvas = admission_.canvas().value_or(preferredCanvas_.value_or(MovieSize{width, height}));
        if (auto failure = configure(canvas.width, canvas.height)) {
            qCWarning(Log::recording, "Program-writer: opsætning fejlede: %s", qUtf8Printable(failure->logText()));
            // Latching here also means that setup is not tried again for the next picture.
            status_.markFailed(failure->error);
            return;
        }
    }
    if (sink_->status() != MovieSink::Status::writing) {
        checkSinkFailed();
        return;
    }
    if ((width != configuredWidth_ || height != configuredHeight_) && !fitLogged_) {
        fitLogged_ = true;
        qCWarning(Log::recording, "Program-writer: frame i %ldx%ld skaleres til canvas %ldx%ld", long(width),
                  long(height), long(configuredWidth_), long(configuredHeight_));
    }

    // Comes after the setup, so even a picture let go here has had the sink started.
    if (status_.skipsWarmUp(hostSeconds))
        return;
    // The grid counts in seconds from the recording's zero: a picture stamped 100.5 with the zero
    // at 100.0 is placed at 0.5.
    FrameGrid::Outcome outcome = grid_.place(*sink_, picture, hostSeconds - startHostSeconds_);
    // The grid is used on the queue alone; this copy lets diagnosticState show the index from
    // another thread.
    lastFrameIndexView_.store(grid_.lastFrameIndex(), std::memory_order_relaxed);
    if (outcome.stop != FrameGrid::Outcome::Stop::notWriting)
        status_.record(outcome, false); // repeated slots are not counted for the program
    // From the first picture on, what finishing the movie will need is held.
    if (const std::int64_t pictures = appendedFrames(); pictures > 0 && !failed())
        finishing_.follow(filePath_, pictures);
    if (outcome.exception) {
        const QString text = outcome.exception->text();
        qCWarning(Log::recording, "Program-writer: append kastede exception – markeres fejlet: %s", qUtf8Printable(text));
        status_.markFailed(Error{kProgramWriterDomain, 4, text});
    }
    // A sink that failed on this picture (the disk) is latched now, not at the next one.
    if (!checkSinkFailed() && grid_.sessionStarted())
        placeHeldAudio();
}

void ProgramWriter::appendAudioOnQueue(std::vector<float> samples, int frameCount, double bufferHostSeconds)
{
    // Each frame is two floats, so 1024 frames need at least 2048. A block that is too short is
    // dropped whole.
    if (failed() || frameCount <= 0 || samples.size() < static_cast<std::size_t>(frameCount) * 2)
        return;
    if (!grid_.sessionStarted()) {
        // Sound may reach the queue before the picture it belongs with: it waits for the
        // first picture instead of leaving the movie's start without sound.
        if (!sink_ || sink_->status() == MovieSink::Status::writing)
            holdAudio(HeldBlock{std::move(samples), frameCount, bufferHostSeconds});
        return;
    }
    // Held blocks are older than this one and must go first, since sound is laid down in the order
    // it is placed.
    placeHeldAudio();
    placeAudio(samples, frameCount, bufferHostSeconds);
}

void ProgramWriter::holdAudio(HeldBlock block)
{
    heldFrames_ += block.frames;
    heldAudio_.push_back(std::move(block));
    const auto limit = static_cast<std::int64_t>(kHeldAudioSeconds * audioSampleRate_);
    // The oldest block goes only when the rest still fills the limit. With a limit of 960 frames
    // and blocks of 480, a third block pushes out the first, and two stay. The newest block is
    // kept in any case.
    while (heldAudio_.size() > 1 && heldFrames_ - heldAudio_.front().frames >= limit) {
        heldFrames_ -= heldAudio_.front().frames;
        heldAudio_.pop_front();
    }
}

// Each block leaves the list before it is offered, so one that placeAudio turns away is not
// offered again.
void ProgramWriter::placeHeldAudio()
{
    while (!heldAudio_.empty()) {
        const HeldBlock block = std::move(heldAudio_.front());
        heldAudio_.pop_front();
        heldFrames_ -= block.frames;
        placeAudio(block.samples, block.frames, block.hostSeconds);
    }
}

// A negative audioSamplePosition_ means that no block has fixed the start yet. Once it is fixed,
// the position advances by the frames written, and the blocks' host times are no longer used.
void ProgramWriter::placeAudio(const std::vector<float>& samples, int frameCount, double bufferHostSeconds)
{
    if (failed() || !sink_ || sink_->status() != MovieSink::Status::writing || !sink_->isReadyForAudio())
        return;
    int skip = 0;
    int frames = frameCount;
    if (audioSamplePosition_ < 0) {
        // The first block fixes where the sound starts: exactly at the first picture. One
        // that starts later keeps its own time; the sink fills the time before it.
        const double start = grid_.sessionStartSeconds().value_or(0.0);
        const double blockStart = bufferHostSeconds - startHostSeconds_;
        // Frames of this block that lie before the first picture. At 48000 Hz, with the picture at
        // 0.50 s and the block at 0.49 s, 480 are skipped: a block of 1024 keeps 544 and starts at
        // position 24000.
        const long long toSkip = std::llround((start - blockStart) * audioSampleRate_);
        if (toSkip >= frames)
            return; // wholly before the picture: the next block is tried the same way
        if (toSkip >= 1) {
            skip = static_cast<int>(toSkip);
            frames -= skip;
            audioSamplePosition_ = std::llround(start * audioSampleRate_);
        } else {
            // Clamped at zero, because a negative position would read as not fixed yet.
            audioSamplePosition_ = std::llround(std::max(blockStart, 0.0) * audioSampleRate_);
        }
    }
    // `skip` counts frames and the span counts floats, so skipping 480 frames drops 960 floats.
    const std::span<const float> kept = std::span<const float>(samples).subspan(static_cast<std::size_t>(skip) * 2);
    auto result = WriterSafety::append(*sink_, kept, frames, audioSamplePosition_);
    if (result.exception) {
        const QString text = result.exception->text();
        qCWarning(Log::recording, "Program-writer: lyd-append kastede exception – markeres fejlet: %s", qUtf8Printable(text));
        status_.markFailed(Error{kProgramWriterDomain, 4, text});
        return;
    }
    if (result.appended)
        audioSamplePosition_ += frames;
    else
        checkSinkFailed(); // a refused block leaves no silence: the next one takes its place
}

// The completion runs on the writer's queue, also when no sink was ever set up.
void ProgramWriter::finish(std::function<void()> completion)
{
    queue_.async([this, completion = std::move(completion)] {
        finishOnQueue();
        if (completion)
            completion();
    });
}

void ProgramWriter::finishOnQueue()
{
    admission_.release(); // every picture before the finish has been written
    if (!sink_)
        return;
    // Read before finish changes the status: it tells a failure of the finish itself from one that
    // came earlier. checkSinkFailed then latches an earlier failure that nothing has latched yet.
    const bool wasWriting = sink_->status() == MovieSink::Status::writing;
    if (sink_->finish() == MovieSink::Status::failed) {
        if (wasWriting) {
            const auto error = sink_->error();
            const QString text = error ? error->description() : QStringLiteral("(ingen fejl)");
            qCWarning(Log::recording, "Program-writer finish fejlede: %s", qUtf8Printable(text));
            status_.markFailed(error.value_or(Error{kProgramWriterDomain, 3, QStringLiteral("The program movie failed")}));
        }
        checkSinkFailed();
        // The file ends at its last whole fragment; the record counts what it holds.
        const std::int64_t kept = sink_->picturesInFile();
        // Has to come before the appendedFrames() test below, so that a file cut back to no
        // pictures is removed as empty.
        status_.keepPictures(kept);
        if (kept > 0)
            qCWarning(Log::recording, "Program-writer: filmen beholder %lld billeder frem til sidste hele fragment",
                      static_cast<long long>(kept));
        else
            qCWarning(Log::recording, "Program-writer: intet helt fragment nåede disken – ingen film");
    } else if (appendedFrames() == 0) {
        qCInfo(Log::recording, "Program-writer: intet billede efter optagelsens nulpunkt – ingen film");
    }
    picturesInFile_.store(sink_->picturesInFile(), std::memory_order_release);
    // The space held for finishing is free from here on; the descriptor is finished through.
    UniqueDescriptor file = finishing_.release();
    // Also reached without a failure, when no picture was placed. The descriptor is let go before
    // the file is removed.
    if (appendedFrames() == 0) {
        file.reset();
        MovieWriterSetup::removeEmptyMovie(filePath_);
        return;
    }
    // Also a movie that failed: what it kept gets its header and timecode when the disk
    // has room for them, and is left as it is when not.
    if (backend_.finishMovie)
        backend_.finishMovie(filePath_, grid_.fps(),
                             MovieWriterSetup::timecodeStartFrames(firstFrameOffset(), grid_.fps(), recordStartDate_),
                             std::move(file));
}

// Does not go through the queue, so it can answer while the queue is busy. The values are read one
// after another and may belong to slightly different moments; a dash stands for a sink not set up
// yet.
QString ProgramWriter::diagnosticState() const
{
    const int pending = status_.pendingCount();
    const int dropped = status_.droppedFrames();
    const MovieSink* sink = sinkView_.load(std::memory_order_acquire);
    const QString ready = sink ? (sink->isReadyForVideo() ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("-");
    const QString status = sink ? QString::number(static_cast<int>(sink->status())) : QStringLiteral("-");
    return QStringLiteral("pending=%1 dropped=%2 videoReady=%3 status=%4 lastIdx=%5")
        .arg(pending)
        .arg(dropped)
        .arg(ready, status)
        .arg(lastFrameIndexView_.load(std::memory_order_relaxed));
}

} // namespace kb
