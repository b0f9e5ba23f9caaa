#pragma once

#include "recording/FFmpegHandles.h"
#include "recording/MovieFileOutput.h"
#include "recording/MovieSink.h"
#include "recording/PictureConverter.h"

#include <atomic>
#include <limits>
#include <memory>
#include <vector>

namespace kb {

// A movie written by FFmpeg: libavformat's QuickTime muxer, fragmented every few seconds
// while recording (so a crash or a kill leaves a playable movie up to the last fragment),
// over a MovieFileOutput. Video is encoded by FFmpeg's "prores" encoder, libx264 or
// libx265 (tagged "hvc1") in BT.709; sound is stored as 24-bit little-endian PCM.
// Pictures come as BGRA, converted here (PictureConverter), or already converted on
// admission into this encoder's frames.
//
// H.264 and HEVC are encoded without B-frames, so every picture's decode time is its
// presentation time and a movie starts exactly at its first picture.
//
// start() opens the encoder, which pictures from before the movie may then warm up
// (prime); the file is made and its header written only at startSession(), the movie's
// first picture. A movie that never gets a picture of its own leaves no file.
//
// Each fragment is marked whole in the file output once the muxer has handed it over,
// so a failed write (a full disk) costs only the fragment it tore: finish() cuts the
// file back to the last fragment that reached the disk whole. A failed write is noticed
// at the next append, not only at the next fragment.
//
// Thread: as MovieSink (one writer queue); status() and isReadyFor…() may be read from
// any thread.
class FFmpegMovieSink final : public MovieSink {
public:
    FFmpegMovieSink();
    ~FFmpegMovieSink() override;

    std::optional<StartFailure> start(const MovieSinkSettings& settings) override;
    Status status() const override { return status_.load(std::memory_order_acquire); }
    std::optional<Error> error() const override { return error_; }
    void startSession(std::int64_t slot) override;
    bool isReadyForVideo() const override { return status() == Status::writing; }
    bool isReadyForAudio() const override { return status() == Status::writing && audioStream_ != nullptr; }
    bool appendVideo(const MoviePicture& picture, std::int64_t slot) override;
    void prime(const MoviePicture& picture, std::int64_t slot) override;
    bool appendAudio(std::span<const float> interleavedStereo, int frames, std::int64_t samplePosition) override;
    Status finish() override;
    std::int64_t picturesInFile() const override { return picturesInFile_; }

    // The x264 / x265 speed preset used for live recording.
    static const char* livePreset(const QString& encoderName);

private:
    std::optional<StartFailure> openVideoEncoder(const MovieSinkSettings& settings);
    // Makes the file and writes the movie's header (at the session start).
    std::optional<Error> openMovie();
    // The encoder frame for a picture: its own when it was converted on admission (null
    // when for another encoder), else converted now (a repeat of the last one reuses its
    // conversion).
    ffmpeg::FramePtr frameOf(const MoviePicture& picture);
    ffmpeg::FramePtr converted(const PixelBufferRef& picture);
    bool sendToEncoder(const AVFrame* frame);
    bool writePacket(AVPacket* packet);
    // One packet of `frames` stereo frames at `pts` (samples from the movie's start);
    // silence when `interleavedStereo` is null.
    bool writeAudioPacket(const float* interleavedStereo, int frames, std::int64_t pts);
    void fail(Error error);
    // Fails the sink when the file output's disk thread has met a write error; true then.
    bool failedOnDisk();
    // Flushes the pictures the muxer holds as one fragment and marks the file whole there.
    bool flushFragment();
    // The file's own write error when there is one (its reason is the useful one), else
    // FFmpeg's reason for `code`.
    Error writeFailure(const QString& what, int code) const;
    void releaseEncoders();

    std::atomic<Status> status_{Status::unknown};
    std::optional<Error> error_;
    MovieSinkSettings settings_;
    MovieFileOutput output_;
    ffmpeg::OutputContextPtr muxer_;
    ffmpeg::CodecContextPtr encoder_;
    ffmpeg::PacketPtr packet_;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    std::unique_ptr<PictureConverter> converter_; // made for the first BGRA picture

    // Pictures encoded before the movie starts, only to warm the encoder up: about the
    // recorder's second of pictures before its zero, so that every writer is already
    // working at its steady pace when the recording begins.
    static constexpr int kPrimingFrames = 120;
    // Silence that fills time without sound goes out in packets of at most this many frames.
    static constexpr int kSilencePacketFrames = 4800;

    bool sessionStarted_ = false;
    std::int64_t sessionSlot_ = 0;
    int primedFrames_ = 0;
    bool keyFrameDue_ = false; // the next picture sent must be a key frame
    std::int64_t lastEncodedSlot_ = std::numeric_limits<std::int64_t>::min();
    std::int64_t encoderBaseSlot_ = 0; // the encoder counts slots from the first it was given
    std::int64_t sessionSample_ = 0; // the session start in audio samples from the zero
    std::int64_t nextAudioPts_ = 0;
    std::int64_t picturesToMuxer_ = 0; // video packets handed to the muxer
    std::int64_t picturesInFile_ = 0;  // set by finish()
    std::int64_t fragmentSlots_ = 0;   // slots per fragment
    std::int64_t nextFragmentPts_ = 0; // the first picture of the next fragment
    PixelBufferRef lastPicture_;     // the picture last converted …
    ffmpeg::FramePtr lastFrame_;     // … and its frame, for repeats
};

} // namespace kb
