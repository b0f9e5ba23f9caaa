#pragma once

#include "recording/WavFileWriter.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kb {

// Records one audio track to a 24-bit WAV file: cuts the track's one or two channels out
// of every widened engine block (all device channels, then the ring sources' channels)
// and writes them unscaled. The file starts at the recording's zero for a track that
// records from the start, or at its first block for a track that joins later.
//
// Created on the main thread or the recorder's audio queue; write() runs only on the
// recorder's audio queue; firstBufferOffset() and failed() may be read from any thread.
// A write error marks the writer failed (logged once, and the failure observer hears of
// it at once) and every later block is ignored; it never reaches the caller as an
// exception. The file keeps the whole frames written before the error, with a header
// that says so.
class AudioFileWriter {
public:
    // Fails with domain "AudioFileWriter", code 1 and "Invalid audio format (<rate> Hz)"
    // for an unusable rate, or with the operating system's reason when the file cannot be
    // created. A channel count below 2 records mono, anything else stereo.
    static std::unique_ptr<AudioFileWriter> create(int channelIndex, QString channelName, QString filePath,
                                                   double sampleRate, int channelCount, Error* error = nullptr);
    ~AudioFileWriter();

    int channelIndex() const { return channelIndex_; }
    int channelCount() const { return channelCount_; }
    const QString& channelName() const { return channelName_; }
    const QString& filePath() const { return filePath_; }

    // One block of the widened input: `channels` planar channels of `frames` samples and
    // the block's start in seconds from the recording's zero (negative before it).
    void write(const float* const* channels, int channelCount, int frames, double offsetSeconds);

    // Finishes the file (sizes, flush). Blocks that arrive afterwards are ignored.
    void close();

    // Seconds from the recording's zero of the file's first sample, once the first block came.
    std::optional<double> firstBufferOffset() const;
    // Whether any audio reached the file (a recording stopped before its zero leaves the
    // file empty, although its first block, before the zero, set firstBufferOffset()).
    bool holdsAudio() const { return holdsAudio_.load(std::memory_order_acquire); }
    bool failed() const;
    // After close(), on the thread that closed it: seconds of audio the file holds.
    double heldSeconds() const { return file_.seconds(); }
    // Called once, on the thread that meets the failure (at once when the writer has
    // failed already). Set before the writer is in use.
    void setFailureObserver(std::function<void()> observer);

private:
    AudioFileWriter(int channelIndex, QString channelName, QString filePath, double sampleRate, int channelCount);
    void markFailed(const Error& error);

    const int channelIndex_;
    const int channelCount_;
    const QString channelName_;
    const QString filePath_;
    const double sampleRate_;

    mutable std::mutex statsMutex_; // guards the four fields below
    std::optional<double> firstBufferOffset_;
    bool failed_ = false;
    long long samplesToDrop_ = -1;
    std::function<void()> failureObserver_;

    std::atomic<bool> holdsAudio_{false};

    // Audio queue only.
    WavFileWriter file_;
    bool closed_ = false;
    std::vector<std::uint8_t> scratch_; // converted frames, grown once to the block size
};

} // namespace kb
