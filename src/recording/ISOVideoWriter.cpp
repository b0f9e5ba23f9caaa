/*
 * Moves pictures from a capture thread onto one serial queue, where the first one opens a sink,
 * the grid gives them their slots, and a finish job later closes the movie and stamps it or
 * removes its file. The capture side only claims room and prepares the picture; the sink, the
 * grid's slots and the finishing reserve are touched on the queue alone and need no lock. The
 * status object is shared by both sides and carries the counts and the latched failure, after
 * which pictures are ignored but finishing still runs.
 */
#include "recording/ISOVideoWriter.h"

#include "log/Log.h"
#include "recording/MovieWriterSetup.h"

#include <QFileInfo>

#include <cmath>

namespace kb {
namespace {
const QString kISOWriterDomain = QStringLiteral("ISOVideoWriter");
}

// Later members read the stored copies (encoding_, backend_, sourceName_), because the parameters
// have been moved from by then. The status object gets the zero less half a slot, to agree with
// the grid: at 25 fps that is 0.02 s, and a picture 0.015 s early gives round(-0.375) = 0, which
// is slot 0.
ISOVideoWriter::ISOVideoWriter(QString sourceName, QString filePath, VideoEncodingSettings encoding,
                               double startHostSeconds, std::chrono::system_clock::time_point recordStartDate,
                               double gridFPS, MovieWriterBackend backend)
    : sourceName_(std::move(sourceName))
    , filePath_(std::move(filePath))
    , encoding_(std::move(encoding))
    , startHostSeconds_(startHostSeconds)
    , recordStartDate_(recordStartDate)
    , backend_(std::move(backend))
    , admission_(encoding_, backend_.convertOnAdmission)
    , grid_(gridFPS)
    , status_(MovieWriterSetup::maxPendingPictures(gridFPS), startHostSeconds - FrameGrid::firstSlotLeadSeconds(gridFPS))
    , queue_("isowriter." + sourceName_.toStdString(), SerialQueue::Priority::userInitiated)
{
}

ISOVideoWriter::~ISOVideoWriter() = default;

void ISOVideoWriter::append(const VideoFrame& frame)
{
    const std::size_t bytes = admission_.waitingBytes(frame.pixelBuffer);
    if (!status_.admit(frame.hostSeconds, bytes))
        return;
    // The capture list is evaluated here, so admit() runs on the calling thread, and only for a
    // picture that was given room. The same byte count travels along for leave(), which runs even
    // when appendOnQueue() returns early; otherwise that room would stay taken.
    queue_.async([this, picture = admission_.admit(frame.pixelBuffer), hostSeconds = frame.hostSeconds, bytes] {
        appendOnQueue(picture, hostSeconds);
        status_.leave(bytes);
    });
    status_.noteQueued(frame.hostSeconds);
}

// Runs on the queue. sink_ is set only once start() has succeeded, so a setup that fails leaves it
// null and finishOnQueue() has no movie to close.
std::optional<MovieWriterSetup::SetupFailure> ISOVideoWriter::configure(int width, int height)
{
    const Error rejected{kISOWriterDomain, 1, QStringLiteral("Writer afviste video-input (%1)").arg(sourceName_)};
    MovieSinkSettings settings = MovieWriterSetup::sinkSettings(filePath_, encoding_, width, height, grid_.rational());
    auto sink = backend_.makeSink ? backend_.makeSink() : nullptr;
    if (!sink)
        return MovieWriterSetup::SetupFailure{rejected, {}};
    if (auto failure = sink->start(settings)) {
        return MovieWriterSetup::startError(*failure, rejected,
                                            Error{kISOWriterDomain, 2, QStringLiteral("startWriting fejlede (%1)").arg(sourceName_)});
    }
    sink_ = std::move(sink);
    configuredWidth_ = width;
    configuredHeight_ = height;
    status_.setOutputSize(MovieWriterSetup::outputSize(encoding_, width, height));
    qCInfo(Log::recording, "ISO-writer startet: %s %ldx%ld → %s", qUtf8Printable(sourceName_), long(width),
           long(height), qUtf8Printable(QFileInfo(filePath_).fileName()));
    return std::nullopt;
}

void ISOVideoWriter::appendOnQueue(const MoviePicture& picture, double hostSeconds)
{
    if (failed() || !picture)
        return;
    const int width = picture.width;
    const int height = picture.height;
    if (!sink_) {
        // The admission's canvas goes before the picture's own size: with a canvas of 1920x1080, a
        // first picture of 1280x720 opens a 1920x1080 movie and is logged below as scaled.
        const MovieSize canvas = admission_.canvas().value_or(MovieSize{width, height});
        if (auto failure = configure(canvas.width, canvas.height)) {
            qCWarning(Log::recording, "ISO-writer %s: opsætning fejlede: %s", qUtf8Printable(sourceName_),
                      qUtf8Printable(failure->logText()));
            status_.markFailed(failure->error);
            return;
        }
    }
    if ((width != configuredWidth_ || height != configuredHeight_) && !fitLogged_) {
        fitLogged_ = true;
        qCWarning(Log::recording, "ISO-writer %s: frame i %ldx%ld skaleres til canvas %ldx%ld",
                  qUtf8Printable(sourceName_), long(width), long(height), long(configuredWidth_),
                  long(configuredHeight_));
    }

    if (status_.skipsWarmUp(hostSeconds))
        return;
    // With the zero at 100.0 s and 25 fps, a picture stamped 100.49 gives 0.49 × 25 = 12.25 and
    // goes into slot 12.
    FrameGrid::Outcome outcome = grid_.place(*sink_, picture, hostSeconds - startHostSeconds_);
    // A sink that is not writing took nothing, so the outcome stays out of the counts;
    // noteSinkFailure() below picks up the failure itself.
    if (outcome.stop != FrameGrid::Outcome::Stop::notWriting)
        status_.record(outcome, true);
    // From the first picture on, what finishing the movie will need is held.
    if (const std::int64_t pictures = appendedFrames() + duplicatedFrames(); pictures > 0 && !failed())
        finishing_.follow(filePath_, pictures);
    if (outcome.exception) {
        const QString text = outcome.exception->text();
        qCWarning(Log::recording, "ISO-writer %s: append kastede exception – markeres fejlet: %s",
                  qUtf8Printable(sourceName_), qUtf8Printable(text));
        status_.markFailed(Error{kISOWriterDomain, 4, text});
    }
    // A sink that failed on this picture (the disk) is latched now, not at the next one.
    noteSinkFailure();
}

// May be called after every picture: the warning is logged only when markFailed() returns true. A
// sink that failed without an error of its own gets code 3.
void ISOVideoWriter::noteSinkFailure()
{
    if (!sink_ || sink_->status() != MovieSink::Status::failed)
        return;
    const auto error = sink_->error();
    const QString text = error ? error->description() : QStringLiteral("(ingen fejl)");
    if (status_.markFailed(error.value_or(Error{kISOWriterDomain, 3, QStringLiteral("The movie writer failed")})))
        qCWarning(Log::recording, "ISO-writer %s fejlede: %s", qUtf8Printable(sourceName_), qUtf8Printable(text));
}

// Shares the pictures' serial queue, so it runs after those queued before it. The work sits in
// finishOnQueue() so that its early returns still lead on to the completion.
void ISOVideoWriter::finish(std::function<void()> completion)
{
    queue_.async([this, completion = std::move(completion)] {
        finishOnQueue();
        if (completion)
            completion();
    });
}

void ISOVideoWriter::finishOnQueue()
{
    admission_.release(); // every picture before the finish has been written
    if (!sink_)
        return; // never configured: no file, no timecode
    // Read before finish() can change it: tells a movie that broke while being closed from one
    // that had failed earlier.
    const bool wasWriting = sink_->status() == MovieSink::Status::writing;
    if (sink_->finish() == MovieSink::Status::failed) {
        if (wasWriting) {
            const auto error = sink_->error();
            const QString text = error ? error->description() : QStringLiteral("(ingen fejl)");
            qCWarning(Log::recording, "ISO-writer %s finish fejlede: %s", qUtf8Printable(sourceName_),
                      qUtf8Printable(text));
            // The movie is not whole: the recording's record must not call it good.
            status_.markFailed(error.value_or(Error{kISOWriterDomain, 3, QStringLiteral("The movie writer failed")}));
        }
        noteSinkFailure();
        // The file ends at its last whole fragment; the record counts what it holds.
        const std::int64_t kept = sink_->picturesInFile();
        // Has to come before the appendedFrames() test further down: when nothing was kept, that
        // test must see 0 so that the file is removed and not stamped.
        status_.keepPictures(kept);
        if (kept > 0)
            qCWarning(Log::recording, "ISO-writer %s: filmen beholder %lld billeder frem til sidste hele fragment",
                      qUtf8Printable(sourceName_), static_cast<long long>(kept));
        else
            qCWarning(Log::recording, "ISO-writer %s: intet helt fragment nåede disken – ingen film",
                      qUtf8Printable(sourceName_));
    } else if (appendedFrames() == 0) {
        qCInfo(Log::recording, "ISO-writer %s: intet billede efter optagelsens nulpunkt – ingen film",
               qUtf8Printable(sourceName_));
    }
    // The space held for finishing is free from here on; the descriptor is finished through.
    UniqueDescriptor file = finishing_.release();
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

} // namespace kb
