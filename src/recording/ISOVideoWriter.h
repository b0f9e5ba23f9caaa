#pragma once

#include "capture/video/VideoFrame.h"
#include "platform/Error.h"
#include "platform/SerialQueue.h"
#include "recording/EncoderThreadBudget.h"
#include "recording/FrameGrid.h"
#include "recording/MovieFinishingReserve.h"
#include "recording/MovieWriterBackend.h"
#include "recording/MovieWriterSetup.h"
#include "recording/MovieWriterStatus.h"
#include "recording/PictureAdmission.h"
#include "recording/VideoEncodingSettings.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kb {

// Records one video source to its own movie (the source's ISO file) on the recording's
// frame grid (see FrameGrid), counting every appended, repeated and lost slot. The first
// picture fixes the movie's picture size (later pictures of another size are fitted into
// it on black) and sets the encoder up; pictures before the recording's zero only warm it
// up (while later ones wait behind them, not even that), and the file is made at the
// first picture on or after the zero. Finishing closes the movie and stamps its timecode
// track; a movie that got no picture leaves no file.
//
// Threads: append() runs on the capture thread that delivered the picture and never
// waits for the encoder (it converts the picture into the encoder's format when that is
// smaller, see PictureAdmission): about a second of pictures (maxPendingFrames(), within
// the memory of PictureQueueBudget) wait on the writer's own serial queue
// "isowriter.<source name>", so that a busy moment on the machine costs no picture;
// further ones are counted as dropped (unless they lie before the recording's zero,
// where nothing would be written anyway). All writing happens on that queue. The
// statistics may be read from any thread.
//
// Failures (the movie cannot be made, the encoder or the disk fails, an append throws)
// are logged once, recorded in lastError() and latch failed() as soon as the writer's
// queue meets them, and the failure observer hears of it: the writer stops writing and
// ignores later pictures. Nothing throws into callers, and other writers go on. A movie
// that failed keeps what it holds up to its last whole fragment, and is finished
// (timecode) like any other when the disk allows; the counts then describe the file.
// Error domain "ISOVideoWriter": code 1 the encoder refused the settings, 2 the movie
// could not be started, 3 the movie failed while written, 4 an append threw; a file that
// cannot be made or written keeps the operating system's reason.
class ISOVideoWriter {
public:
    // `startHostSeconds` and `recordStartDate` are the recording's zero on the host clock
    // and the wall clock; `gridFPS` the rate of the frame grid.
    ISOVideoWriter(QString sourceName, QString filePath, VideoEncodingSettings encoding, double startHostSeconds,
                   std::chrono::system_clock::time_point recordStartDate, double gridFPS,
                   MovieWriterBackend backend = MovieWriterBackend::ffmpeg());
    // Runs what is queued (without finishing the movie: call finish() for that) and stops
    // the queue. Must not be destroyed from inside its own finish completion.
    ~ISOVideoWriter();
    ISOVideoWriter(const ISOVideoWriter&) = delete;
    ISOVideoWriter& operator=(const ISOVideoWriter&) = delete;

    // Queues one picture. Any thread; returns at once.
    void append(const VideoFrame& frame);

    // Closes the movie after every picture already queued, then runs the finishing step
    // (timecode) when the movie holds a picture, or removes its file when it holds none
    // (appendedFrames() 0, also when a failure cut its only fragment off), then
    // `completion` exactly once, on the writer's queue. Called once.
    void finish(std::function<void()> completion);

    // Called once, on the thread that latches the failure (at once when the writer has
    // failed already), when the writer fails. Set before the writer is in use.
    void setFailureObserver(std::function<void()> observer) { status_.setFailureObserver(std::move(observer)); }

    const QString& sourceName() const { return sourceName_; }
    const QString& filePath() const { return filePath_; }
    double gridFPS() const { return grid_.fps(); }

    // The stamp of the newest picture taken for the movie (queued, not necessarily
    // written yet); none before the first.
    std::optional<double> newestPictureHostSeconds() const { return status_.newestQueuedHostSeconds(); }
    int droppedFrames() const { return status_.droppedFrames(); }
    int appendedFrames() const { return status_.appendedFrames(); }
    int duplicatedFrames() const { return status_.duplicatedFrames(); }
    // Seconds from the recording's zero of the first appended picture.
    std::optional<double> firstFrameOffset() const { return status_.firstFrameOffset(); }
    int pendingCount() const { return status_.pendingCount(); }
    // Pictures that may wait on the queue: about a second of the grid's.
    int maxPendingFrames() const { return status_.maxPending(); }
    bool failed() const { return status_.failed(); }
    std::optional<Error> lastError() const { return status_.lastError(); }
    // The encoded picture size, once the first picture has configured the movie.
    std::optional<MovieSize> outputSize() const { return status_.outputSize(); }

private:
    void appendOnQueue(const MoviePicture& picture, double hostSeconds);
    std::optional<MovieWriterSetup::SetupFailure> configure(int width, int height);
    void finishOnQueue();
    // Latches a sink that failed on its own (the disk, the encoder), logged once.
    void noteSinkFailure();

    const QString sourceName_;
    const QString filePath_;
    const VideoEncodingSettings encoding_;
    const double startHostSeconds_;
    const std::chrono::system_clock::time_point recordStartDate_;
    const MovieWriterBackend backend_;
    EncoderThreadBudget::Registration budget_;
    PictureAdmission admission_;

    // Writer queue only.
    FrameGrid grid_;
    std::unique_ptr<MovieSink> sink_;
    MovieFinishingReserve finishing_;
    int configuredWidth_ = 0;
    int configuredHeight_ = 0;
    bool fitLogged_ = false;

    MovieWriterStatus status_;

    SerialQueue queue_; // last: stops (running what is queued) before the fields above go
};

} // namespace kb
