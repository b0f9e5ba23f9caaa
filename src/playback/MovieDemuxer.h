#pragma once

#include "recording/FFmpegHandles.h"

#include <QString>

#include <filesystem>
#include <memory>
#include <optional>

namespace kb {

// One QuickTime movie opened for reading its packets: the first video and the first
// audio stream (every other stream is skipped), the movie's length and exact-seek
// positioning.
//
// Only a regular file is opened, through FFmpeg's "file" protocol alone and its QuickTime
// demuxer alone, so that a movie can neither block the reader (a FIFO in its place) nor
// make FFmpeg open anything else (other protocols, playlists, references to other files).
//
// Movie time: seconds from the movie's start (the container's start time is 0 s).
// Used on one thread at a time.
class MovieDemuxer {
public:
    enum class Read { packet, end, error };

    // Gives the reason (English, with FFmpeg's words) when the movie cannot be opened or
    // has neither picture nor sound.
    static std::unique_ptr<MovieDemuxer> open(const std::filesystem::path& file, QString* error);

    // The streams read, or null.
    const AVStream* videoStream() const { return video_; }
    const AVStream* audioStream() const { return audio_; }
    // Stops reading the audio stream (a player without sound output).
    void dropAudio();

    // The container's length, when it states a positive one.
    std::optional<double> durationSeconds() const;
    // The container's start in stream seconds: movie time 0.
    double startSeconds() const { return startSeconds_; }
    // Movie time of `timestamp` in `stream`'s time base; none for AV_NOPTS_VALUE.
    std::optional<double> seconds(const AVStream& stream, std::int64_t timestamp) const;

    // The next packet of the video or audio stream into `packet` (unreferenced first).
    // `error` gets FFmpeg's reason on Read::error.
    Read read(AVPacket& packet, QString* error = nullptr);

    // Positions reading on the last key frame of the video stream at or before `seconds`
    // (of the audio stream for a movie without pictures), or at the start when there is
    // none. False, with reading left where it was, when the demuxer refuses.
    bool seekToKeyFrame(double seconds);

private:
    explicit MovieDemuxer(ffmpeg::InputContextPtr context);

    ffmpeg::InputContextPtr context_;
    const AVStream* video_ = nullptr;
    const AVStream* audio_ = nullptr;
    double startSeconds_ = 0;
};

} // namespace kb
