// FFmpegMediaPlayer: the demuxing thread. It opens the movie and its decoders, starts
// the picture thread, then reads packets: pictures into the queue, sound decoded into the
// clock's ring. It carries out seeks (reading from the key frame before the target) and,
// once the movie is read, watches the clock for the end.

#include "playback/FFmpegMediaPlayer.h"

#include "log/Log.h"
#include "playback/AudioResampler.h"
#include "playback/MovieDemuxer.h"
#include "playback/StreamDecoder.h"

#include <cmath>

namespace kb {
namespace {

// Longest single waits: the first before looking again whether the clock has reached the end, the
// second before offering sound to a full ring again.
constexpr double kEndPollSeconds = 0.01;
constexpr double kRingPollSeconds = 0.005;

// Gives the picture length that the picture thread falls back on when a decoded picture carries no
// duration of its own.
double frameSecondsOf(const AVStream& stream)
{
    // The average rate is preferred. Inverting it gives seconds: 30000/1001 becomes 1001/30000,
    // about 0.0334 s. With neither rate usable, 0.04 s stands for 25 pictures a second.
    for (const AVRational rate : {stream.avg_frame_rate, stream.r_frame_rate})
        if (rate.num > 0 && rate.den > 0)
            return av_q2d(av_inv_q(rate));
    return 0.04;
}

} // namespace

void FFmpegMediaPlayer::runDemux(const std::filesystem::path& file)
{
    QString error;
    const std::unique_ptr<MovieDemuxer> demuxer = MovieDemuxer::open(file, &error);
    if (!demuxer)
        return reportFailure(error);

    std::unique_ptr<StreamDecoder> sound;
    // Sound is optional: if its decoder cannot be opened the movie plays without it, whereas a
    // picture decoder that cannot be opened ends in a failure report.
    if (demuxer->audioStream() && clock_->takesAudio()) {
        sound = StreamDecoder::open(*demuxer->audioStream(), 1, &error);
        if (!sound)
            qCWarning(Log::app, "Afspilning uden lyd: %s", qUtf8Printable(error));
    }
    // Clears the demuxer's audio stream, so that read() passes over sound packets nothing would
    // decode.
    if (!sound)
        demuxer->dropAudio();
    std::unique_ptr<StreamDecoder> pictures;
    if (const AVStream* video = demuxer->videoStream()) {
        const int threads = options_.decoderThreads > 0 ? options_.decoderThreads : defaultDecoderThreads();
        pictures = StreamDecoder::open(*video, threads, &error);
        if (!pictures)
            return reportFailure(error);
    }
    if (!pictures && !sound)
        return reportFailure(QStringLiteral("The movie holds nothing this player can play."));

    // Without a stated length durationSeconds_ stays negative, and readMovie() uses the latest
    // packet end it has seen.
    if (const auto length = demuxer->durationSeconds()) {
        durationSeconds_ = *length;
        post([length = *length](const Events& events) {
            if (events.durationKnown)
                events.durationKnown(length);
        });
    }
    // Made even without sound, because readMovie() resets it on each seek without asking.
    resampler_ = std::make_unique<AudioResampler>(clock_->sampleRate());
    if (pictures) {
        const AVStream& video = *demuxer->videoStream();
        const PictureTiming timing{video.time_base, demuxer->startSeconds(), frameSecondsOf(video)};
        // The picture thread takes over the decoder and gets the timing by value, so it has no
        // need of the demuxer, which stays with this thread.
        video_ = std::thread([this, decoder = std::move(pictures), timing]() mutable {
            runVideo(std::move(decoder), timing);
        });
    } else {
        // Nothing to wait for before the sound plays.
        hasVideo_ = false;
        clock_->release(clock_->generation());
    }
    readMovie(*demuxer, sound.get());
}

// Each pass carries out a new seek, polls for the end or reads one packet. The loop goes on after
// the movie is read, so that a later seek can start reading again.
void FFmpegMediaPlayer::readMovie(MovieDemuxer& demuxer, StreamDecoder* sound)
{
    const AVStream* video = demuxer.videoStream();
    ffmpeg::PacketPtr packet(av_packet_alloc());
    SoundPlacement placement;
    bool readToEnd = false;
    double lastEnd = 0;
    bool loggedReadError = false;
    while (!quit_ && packet) {
        SeekRequest request;
        {
            // Copied under the lock so that generation and target belong to the same seek. Of
            // several seeks made during one pass, only the latest is carried out.
            std::lock_guard lock(wakeMutex_);
            request = request_;
        }
        if (request.generation != placement.request.generation) {
            if (!demuxer.seekToKeyFrame(request.targetSeconds))
                qCWarning(Log::app, "Afspilning: kunne ikke søge til %.3f s", request.targetSeconds);
            // Old pictures go first, then the flush entry announces the generation and target of
            // the packets that follow. A flush does not count against the queue's limits, so this
            // push does not wait for room.
            pictures_.clear();
            pictures_.push({QueuedPacket::Kind::flush, nullptr, request.generation, request.targetSeconds}, {});
            if (sound)
                sound->flush();
            resampler_->reset();
            placement = {request, false, 0};
            readToEnd = false;
            continue;
        }
        if (readToEnd) {
            const double length = durationSeconds_;
            watchForEnd(request.generation, length >= 0 ? length : lastEnd);
            continue;
        }

        QString error;
        const MovieDemuxer::Read read = demuxer.read(*packet, &error);
        if (read == MovieDemuxer::Read::packet) {
            const AVStream& stream = *(video && packet->stream_index == video->index ? video : demuxer.audioStream());
            // Keeps the latest end, since packets come in decoding order and from two streams.
            // With a time base of 1/600 and a start of 0 s, pts 1200 and duration 24 end at 2.04
            // s.
            if (const auto start = demuxer.seconds(stream, packet->pts))
                lastEnd = std::max(lastEnd, *start + double(packet->duration) * av_q2d(stream.time_base));
            if (&stream == video) {
                ffmpeg::PacketPtr queued(av_packet_alloc());
                if (!queued)
                    break;
                av_packet_move_ref(queued.get(), packet.get());
                const std::uint64_t generation = request.generation;
                // Waits while the queue is full. When a seek makes the generation stale, the
                // packet is dropped and the next pass finds the new request.
                pictures_.push({QueuedPacket::Kind::packet, std::move(queued), generation, request.targetSeconds},
                               [this, generation] { return shouldAbandon(generation); });
            } else if (sound) {
                decodeSound(demuxer, *sound, packet.get(), placement);
            }
            continue;
        }
        // A read error is then handled like the end of the movie, so what was read before it still
        // plays out.
        if (read == MovieDemuxer::Read::error && !loggedReadError) {
            loggedReadError = true;
            qCWarning(Log::app, "Afspilning: filmen kunne ikke læses længere: %s", qUtf8Printable(error));
        }
        // The end of what can be read: the sound held in the decoder, then the pictures'.
        if (sound)
            decodeSound(demuxer, *sound, nullptr, placement);
        pictures_.push({QueuedPacket::Kind::end, nullptr, request.generation, request.targetSeconds}, {});
        readToEnd = true;
    }
}

void FFmpegMediaPlayer::decodeSound(MovieDemuxer& demuxer, StreamDecoder& sound, const AVPacket* packet,
                                    SoundPlacement& placement)
{
    if (sound.send(packet) < 0)
        return;
    ffmpeg::FramePtr frame(av_frame_alloc());
    const std::uint64_t generation = placement.request.generation;
    while (frame && sound.receive(*frame) == 0) {
        if (!resampler_->convert(*frame) || resampler_->frames() == 0)
            continue;
        if (!placement.placed) {
            const auto start = demuxer.seconds(*demuxer.audioStream(), frame->best_effort_timestamp);
            const double offset = start.value_or(placement.request.targetSeconds) - placement.request.targetSeconds;
            // Frames are numbered from the seek's target as 0. With a target of 10 s, a first
            // sound at 9.5 s and 48000 Hz, numbering starts at -24000. Without a timestamp it
            // starts at 0.
            placement.nextFrame = std::llround(offset * resampler_->outputRate());
            placement.placed = true;
        }
        const float* left = resampler_->left();
        const float* right = resampler_->right();
        int frames = resampler_->frames();
        std::int64_t at = placement.nextFrame;
        // Later sound is placed by counting converted frames, not by timestamps, so consecutive
        // blocks join exactly.
        placement.nextFrame += frames;
        while (frames > 0) {
            // The clock may take only a part: if it takes 600 of 1024 frames, the next round
            // offers the other 424, 600 frames further on.
            const int taken = clock_->write(generation, at, left, right, frames);
            at += taken;
            left += taken;
            right += taken;
            frames -= taken;
            if (taken > 0)
                continue;
            if (shouldAbandon(generation))
                return;
            // The ring is full: a bounded wait for the output to play some of it.
            waitFor(kRingPollSeconds);
        }
    }
}

// Polls once; readMovie() calls it again until a seek or quitting. A paused clock does not end the
// movie, even at its length.
void FFmpegMediaPlayer::watchForEnd(std::uint64_t generation, double endSeconds)
{
    {
        std::unique_lock lock(wakeMutex_);
        wake_.wait_for(lock, std::chrono::duration<double>(kEndPollSeconds),
                       [&] { return quit_ || request_.generation != generation; });
    }
    if (quit_ || !clock_->isRunning() || clock_->position() < endSeconds)
        return;
    if (clock_->finish(generation, endSeconds))
        post([](const Events& events) {
            if (events.playedToEnd)
                events.playedToEnd();
        });
}

} // namespace kb
