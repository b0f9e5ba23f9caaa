#pragma once

#include "platform/Error.h"
#include "project/Timecode.h"
#include "recording/MoviePicture.h"
#include "recording/VideoEncodingSettings.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>

namespace kb {

// What one movie file holds: where it goes, how its picture is encoded and whether it
// has the program's stereo sound.
struct MovieSinkSettings {
    QString filePath;
    // Encoder, encoded size (video.width × video.height) and rates.
    VideoEncoderConfiguration video;
    // The movie's picture size as its writer sees it (the first picture's size, or the
    // program's fixed canvas). Pictures of another size are fitted into the canvas with
    // their aspect ratio kept; the canvas is then fitted into the encoded size the same
    // way. Both fits happen in one pass.
    int canvasWidth = 0;
    int canvasHeight = 0;
    // One slot of the writer's frame grid; video times are whole slots.
    Timecode::FrameRational frameDuration;
    // When set, the movie gets a track of interleaved stereo 24-bit little-endian PCM at
    // this rate (samples per second).
    std::optional<double> audioSampleRate;
    // Encoder threads; 0 leaves the choice to the encoder.
    int encoderThreads = 0;
    // A crash loses at most this much of the movie: the file is cut into self-contained
    // fragments of about this length while it is written.
    double fragmentSeconds = 5.0;
};

// One movie file being written: the small surface of a platform asset writer that the
// movie writers need (start, ready checks, timed appends, finish, status). The writers
// own the time grid; a sink only encodes and stores what it is given, at the times it is
// given.
//
// Every call comes from the owning writer's serial queue, except status(),
// isReadyForVideo() and isReadyForAudio(), which may also be read from any thread (for
// diagnostics). Calls never block on anything but the encoder
// and the disk. The append calls may throw (a library fault); the writers guard them with
// WriterSafety. Times are counted from the recording's zero; the movie's own timeline
// starts at the session start.
class MovieSink {
public:
    // The states of a platform asset writer, with the same numbers (shown in logs).
    enum class Status { unknown = 0, writing = 1, completed = 2, failed = 3, cancelled = 4 };

    // Why start() failed: the file could not be made, the encoder or muxer refused the
    // settings (a missing encoder, an unusable size), or the file header could not be
    // written. `error` carries the sink's own reason when it has one.
    struct StartFailure {
        enum class Stage { createFile, addInput, startWriting };
        Stage stage = Stage::startWriting;
        std::optional<Error> error;
    };

    virtual ~MovieSink() = default;

    // Creates the encoders and begins taking pictures; the status is then writing. A sink
    // may leave making the file to startSession(), so that a movie that never gets a
    // picture of its own leaves none. Called once.
    virtual std::optional<StartFailure> start(const MovieSinkSettings& settings) = 0;

    virtual Status status() const = 0;
    // The reason the sink failed, when it has one.
    virtual std::optional<Error> error() const = 0;

    // The movie begins at this grid slot: the first picture is appended there, and the
    // sound is placed relative to it. Called once, before the first append. Makes the
    // file when start() did not: a sink that cannot make it fails (status failed, with
    // the reason in error()).
    virtual void startSession(std::int64_t slot) = 0;

    // Whether an append now would be taken (a platform writer can be busy; ours never is
    // while writing).
    virtual bool isReadyForVideo() const = 0;
    virtual bool isReadyForAudio() const = 0;

    // Encodes `picture` at grid slot `slot`: BGRA of any size (fitted as described above),
    // or a frame converted on admission for this movie's encoder. Slots only increase.
    // Appending the same picture again repeats it without converting it again. False when
    // the picture was refused (the sink failed, or the picture could not be converted or
    // was converted for another encoder).
    virtual bool appendVideo(const MoviePicture& picture, std::int64_t slot) = 0;

    // Encodes a picture from before the movie's start (slot below the session's) only to
    // warm the encoder up, so the movie's first pictures do not wait for a cold encoder;
    // nothing of it reaches the file. A sink may take a few and ignore the rest, and the
    // movie still begins with a key frame. May throw, as the appends.
    virtual void prime(const MoviePicture& picture, std::int64_t slot) = 0;

    // Stores `frames` stereo frames (interleaved float, left then right, within [-1, 1])
    // as 24-bit PCM starting at `samplePosition`, counted in samples from the recording's
    // zero. Blocks follow each other; time from the movie's start that no block covers is
    // stored as silence, so the sound track always begins with the first picture. False
    // when refused (no sound track, failed sink).
    virtual bool appendAudio(std::span<const float> interleavedStereo, int frames, std::int64_t samplePosition) = 0;

    // Marks the inputs finished, drains the encoder and closes the file; gives the final
    // status (completed, or failed with error()). A movie that failed (now or before) is
    // left readable up to its last whole fragment: whatever a failed write tore is cut
    // off. Harmless to call twice.
    virtual Status finish() = 0;

    // After finish(): how many pictures the movie's file holds, repeats included. Every
    // picture appended for a completed movie; for a failed one only those before its
    // last whole fragment (0 when none, and then the file holds no picture).
    virtual std::int64_t picturesInFile() const = 0;
};

} // namespace kb
