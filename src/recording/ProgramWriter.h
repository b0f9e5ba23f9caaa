#pragma once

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
#include "recording/VideoRecorder.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kb {

// Records the program: the switched picture on the recording's frame grid (as the
// source writers do, see FrameGrid; repeated slots are not counted) and the recorder's
// stereo reference mix as 24-bit PCM, aligned so that the sound starts exactly at the
// first picture: sound that comes before it waits (about two seconds of it) and is cut at
// the picture's time, and time after the picture that no sound covers is silence. The
// canvas is the recorder's preferred program size, else the first picture's size;
// pictures of another size are fitted into it on black.
//
// Threads: appendVideo() runs on the thread that produced the picture (which converts it
// when that makes it smaller, and about a second of pictures wait, as for ISOVideoWriter;
// further ones count as dropped unless they lie before the recording's zero);
// appendAudio() runs on the recorder's audio queue and is not bounded. Everything else
// runs on the writer's serial queue "programwriter", so picture and sound appends never
// overlap. Statistics and diagnosticState() may be read from any thread.
//
// Failures are logged once, recorded in lastError() and latch failed() as soon as the
// writer's queue meets them, and the failure observer hears of it: the writer stops
// writing picture and sound. Nothing throws into callers. A movie that failed keeps what
// it holds up to its last whole fragment and is finished like any other when the disk
// allows (as ISOVideoWriter). Error domain "ProgramWriter":
// code 1 the encoder or muxer refused the settings, 2 the movie could not be started,
// 3 the movie failed while written, 4 an append threw; a file that cannot be made or
// written keeps the operating system's reason.
class ProgramWriter final : public ProgramVideoWriter {
public:
    ProgramWriter(QString filePath, VideoEncodingSettings encoding, double startHostSeconds,
                  std::chrono::system_clock::time_point recordStartDate, double audioSampleRate, double gridFPS,
                  std::optional<MovieSize> preferredCanvas, MovieWriterBackend backend = MovieWriterBackend::ffmpeg());
    // Runs what is queued (without finishing the movie) and stops the queue. Must not be
    // destroyed from inside its own finish completion.
    ~ProgramWriter() override;
    ProgramWriter(const ProgramWriter&) = delete;
    ProgramWriter& operator=(const ProgramWriter&) = delete;

    // Queues one program picture. Any thread; returns at once.
    void appendVideo(const VideoFrame& frame) override;

    // Queues one block of `frameCount` interleaved stereo frames (left, right; within
    // [-1, 1]) whose first sample was taken at `bufferHostSeconds` on the host clock.
    void appendAudio(std::vector<float> samples, int frameCount, double bufferHostSeconds);

    // As ISOVideoWriter::finish: closes the movie after everything queued, stamps the
    // timecode track (or removes the file of a movie without a picture), then runs
    // `completion` once on the writer's queue.
    void finish(std::function<void()> completion);

    // As ISOVideoWriter::setFailureObserver.
    void setFailureObserver(std::function<void()> observer) { status_.setFailureObserver(std::move(observer)); }

    // One line for the log: "pending=<n> dropped=<n> videoReady=<true|false|-> status=<n|->
    // lastIdx=<slot>".
    QString diagnosticState() const;

    const QString& filePath() const { return filePath_; }
    double gridFPS() const { return grid_.fps(); }

    // The stamp of the newest picture taken for the movie (queued, not necessarily
    // written yet); none before the first.
    std::optional<double> newestPictureHostSeconds() const { return status_.newestQueuedHostSeconds(); }
    int droppedFrames() const { return status_.droppedFrames(); }
    int appendedFrames() const { return status_.appendedFrames(); }
    // Once finished: the pictures the movie's file holds, repeated slots included.
    std::int64_t picturesInFile() const { return picturesInFile_.load(std::memory_order_acquire); }
    std::optional<double> firstFrameOffset() const { return status_.firstFrameOffset(); }
    int pendingCount() const { return status_.pendingCount(); }
    // Pictures that may wait on the queue: about a second of the grid's.
    int maxPendingFrames() const { return status_.maxPending(); }
    bool failed() const { return status_.failed(); }
    std::optional<Error> lastError() const { return status_.lastError(); }
    std::optional<MovieSize> outputSize() const { return status_.outputSize(); }

private:
    void appendVideoOnQueue(const MoviePicture& picture, double hostSeconds);
    // Sound that reaches the queue before the first picture.
    struct HeldBlock {
        std::vector<float> samples;
        int frames = 0;
        double hostSeconds = 0;
    };
    void appendAudioOnQueue(std::vector<float> samples, int frameCount, double bufferHostSeconds);
    void holdAudio(HeldBlock block);
    // Places the held blocks, oldest first, once the picture has started.
    void placeHeldAudio();
    void placeAudio(const std::vector<float>& samples, int frameCount, double bufferHostSeconds);
    std::optional<MovieWriterSetup::SetupFailure> configure(int width, int height);
    void finishOnQueue();
    // Notices a sink that failed on its own; true when it has.
    bool checkSinkFailed();

    const QString filePath_;
    const VideoEncodingSettings encoding_;
    const double startHostSeconds_;
    const std::chrono::system_clock::time_point recordStartDate_;
    const double audioSampleRate_;
    const std::optional<MovieSize> preferredCanvas_;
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
    std::int64_t audioSamplePosition_ = -1; // next block's position in samples from the zero
    // The newest sound (about kHeldAudioSeconds of it) while no picture has started the movie.
    std::deque<HeldBlock> heldAudio_;
    std::int64_t heldFrames_ = 0;
    static constexpr double kHeldAudioSeconds = 2.0;

    // For diagnosticState() from other threads; the sink lives as long as the writer.
    std::atomic<MovieSink*> sinkView_{nullptr};
    std::atomic<std::int64_t> lastFrameIndexView_{-1};
    std::atomic<std::int64_t> picturesInFile_{0};

    MovieWriterStatus status_;

    SerialQueue queue_; // last: stops (running what is queued) before the fields above go
};

} // namespace kb
