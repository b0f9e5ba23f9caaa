#pragma once

#include "playback/MediaPlayer.h"
#include "playback/PacketQueue.h"
#include "playback/PlaybackClock.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kb {

class AudioResampler;
class AudioStream;
class AudioSystem;
class MovieDemuxer;
class StreamDecoder;

// The MediaPlayer over libavformat and libavcodec.
//
// Two threads per movie: the demuxing thread opens the movie (MovieDemuxer), reads its
// packets, decodes the sound and writes it to the clock's ring, and queues the compressed
// pictures (PacketQueue, a few seconds ahead); the picture thread decodes them with frame
// threads, converts the pictures it shows to BGRA (VideoFrameConverter) and puts each into
// the FrameStore when the clock reaches it, dropping pictures it is more than two frames
// late for. The stereo sound plays through an AudioSystem output stream, whose played
// frames are the clock (PlaybackClock); without an output device, or once the output
// fails, the host clock stands in.
//
// An exact seek repositions reading on the key frame at or before the target, decodes
// from there and drops the pictures that end before the target (and the sound before it);
// the clock waits at the target until its picture is shown. At the end of the movie the
// player pauses at its length and says so.
//
// Failures: a movie that cannot be opened, or whose pictures have no decoder, is logged
// and reported failed; pictures that fail to decode are skipped (the first failure is
// logged). Nothing throws.
//
// Threads: see MediaPlayer. Destruction stops the output, then ends and joins both
// threads (each finishes at most the picture it is decoding).
class FFmpegMediaPlayer final : public MediaPlayer {
public:
    struct Options {
        // The audio layer (null: AudioSystem::shared()).
        std::shared_ptr<AudioSystem> audioSystem;
        // The output device by UID; empty or absent: the system's default output.
        QString outputDeviceUID;
        // Frame threads of the picture decoder; 0: chosen from the machine's cores.
        int decoderThreads = 0;
    };

    static constexpr int kMaxQueuedPackets = 250;
    static constexpr std::size_t kMaxQueuedBytes = 96u << 20;
    // How far behind the clock a picture may be before it is dropped, in frames.
    static constexpr double kLateFrames = 2;

    FFmpegMediaPlayer(std::shared_ptr<FrameStore> store, Options options);
    ~FFmpegMediaPlayer() override;

    // Players on the output device that `outputDeviceUID` names when asked (null, or an
    // empty or unknown UID: the default output).
    static MediaPlayerFactory factory(std::function<QString()> outputDeviceUID = {});
    // The frame threads a picture decoder gets on this machine.
    static int defaultDecoderThreads();

    void open(const std::filesystem::path& file, Events events) override;
    void play() override;
    void pause() override;
    void seek(double seconds) override;
    double position() const override;
    std::optional<double> duration() const override;
    const std::shared_ptr<FrameStore>& frameStore() const override { return store_; }

    // Pictures put into the store, and pictures dropped for coming too late, so far. Any
    // thread.
    std::uint64_t shownPictures() const { return shownPictures_; }
    std::uint64_t droppedPictures() const { return droppedPictures_; }

private:
    struct SeekRequest {
        std::uint64_t generation = 0;
        double targetSeconds = 0;
    };
    // What the picture thread needs to place its pictures in movie time.
    struct PictureTiming {
        AVRational timeBase{1, 1};
        double startSeconds = 0;
        double frameSeconds = 0.04;
    };
    // The sound of one generation as the demuxing thread writes it.
    struct SoundPlacement {
        SeekRequest request;
        bool placed = false;
        std::int64_t nextFrame = 0;
    };

    void openOutput();
    void post(std::function<void(const Events&)> event);
    void reportFailure(const QString& reason);
    // A seek has made `generation` stale, or the player is ending.
    bool shouldAbandon(std::uint64_t generation) const;
    // Waits up to `seconds`, or less when a seek or the end of the player wakes it.
    void waitFor(double seconds) const;

    // The demuxing thread (FFmpegMediaPlayerDemux.cpp).
    void runDemux(const std::filesystem::path& file);
    void readMovie(MovieDemuxer& demuxer, StreamDecoder* sound);
    void decodeSound(MovieDemuxer& demuxer, StreamDecoder& sound, const AVPacket* packet, SoundPlacement& placement);
    void watchForEnd(std::uint64_t generation, double endSeconds);
    // The picture thread (FFmpegMediaPlayerVideo.cpp).
    void runVideo(std::unique_ptr<StreamDecoder> decoder, PictureTiming timing);
    bool waitForClock(double seconds, std::uint64_t generation) const;

    const std::shared_ptr<FrameStore> store_;
    const Options options_;
    Events events_;
    // The target of queued events, on the main thread; dropped with the player.
    std::unique_ptr<QObject> context_;
    std::unique_ptr<AudioStream> output_;
    std::shared_ptr<PlaybackClock> clock_;
    // The demuxing thread's.
    std::unique_ptr<AudioResampler> resampler_;
    PacketQueue pictures_{kMaxQueuedPackets, kMaxQueuedBytes};

    std::atomic<bool> quit_{false};
    std::atomic<std::uint64_t> shownPictures_{0};
    std::atomic<std::uint64_t> droppedPictures_{0};
    std::atomic<bool> hasVideo_{true};
    // The movie's length; negative until known.
    std::atomic<double> durationSeconds_{-1};
    mutable std::mutex wakeMutex_;
    mutable std::condition_variable wake_;
    SeekRequest request_; // under wakeMutex_

    std::thread demux_;
    std::thread video_;
};

} // namespace kb
