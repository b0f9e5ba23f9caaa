// FFmpegMediaPlayer: the picture thread. It decodes the queued pictures, drops those
// before a seek's target, waits for the clock to reach each picture and puts it into the
// frame store as BGRA, dropping pictures it is late for.

#include "playback/FFmpegMediaPlayer.h"

#include "log/Log.h"
#include "platform/HostClock.h"
#include "playback/StreamDecoder.h"
#include "playback/VideoFrameConverter.h"

#include <cmath>
#include <limits>

namespace kb {
namespace {

constexpr auto kPopWait = std::chrono::milliseconds(50);
// A picture is due when the clock is this close to it.
constexpr double kDueSlackSeconds = 0.001;
constexpr double kMaxClockWaitSeconds = 0.01;
// Pictures that end within this of a seek's target count as before it.
constexpr double kTargetSlackSeconds = 1e-6;
// However late the pictures come, one is shown at least this often.
constexpr double kMaxUnshownSeconds = 0.25;

// The state of the picture thread for the generation it works on.
struct PictureRun {
    std::uint64_t generation = 0;
    double targetSeconds = 0;
    // A picture of this generation has been shown (and the clock released).
    bool shown = false;
    // The last picture before the target, shown if nothing at or after it comes.
    ffmpeg::FramePtr candidate{av_frame_alloc()};
    bool hasCandidate = false;
    double nextSeconds = 0;
    double lastShownHost = -std::numeric_limits<double>::infinity();
    bool loggedDecodeError = false;
    bool loggedConversionError = false;
};

} // namespace

bool FFmpegMediaPlayer::waitForClock(double seconds, std::uint64_t generation) const
{
    for (;;) {
        if (shouldAbandon(generation))
            return false;
        const double ahead = seconds - clock_->position();
        if (ahead <= kDueSlackSeconds)
            return true;
        waitFor(std::min(ahead, kMaxClockWaitSeconds));
    }
}

void FFmpegMediaPlayer::runVideo(std::unique_ptr<StreamDecoder> decoder, PictureTiming timing)
{
    VideoFrameConverter converter;
    ffmpeg::FramePtr frame(av_frame_alloc());
    PictureRun run;
    if (!frame || !run.candidate)
        return;

    const auto show = [&](const AVFrame& picture) {
        if (PixelBufferRef buffer = converter.convert(picture)) {
            run.lastShownHost = HostClock::now();
            store_->setLatest(VideoFrame{std::move(buffer), run.lastShownHost});
            ++shownPictures_;
        } else if (!run.loggedConversionError) {
            run.loggedConversionError = true;
            qCWarning(Log::app, "Afspilning: et billede på %dx%d (format %d) kunne ikke vises", picture.width,
                      picture.height, picture.format);
        }
        if (!run.shown) {
            run.shown = true;
            clock_->release(run.generation);
        }
    };
    const auto handle = [&](AVFrame& picture) {
        if (shouldAbandon(run.generation))
            return;
        const std::int64_t stamp = picture.best_effort_timestamp;
        const double start = stamp == AV_NOPTS_VALUE ? run.nextSeconds
                                                     : double(stamp) * av_q2d(timing.timeBase) - timing.startSeconds;
        const double length =
            picture.pkt_duration > 0 ? double(picture.pkt_duration) * av_q2d(timing.timeBase) : timing.frameSeconds;
        run.nextSeconds = start + length;
        if (!run.shown && start + length <= run.targetSeconds + kTargetSlackSeconds) {
            av_frame_unref(run.candidate.get());
            av_frame_move_ref(run.candidate.get(), &picture);
            run.hasCandidate = true;
            return;
        }
        if (run.shown) {
            if (!waitForClock(start, run.generation))
                return;
            const bool late = clock_->position() - start > kLateFrames * length;
            if (late && HostClock::now() - run.lastShownHost < kMaxUnshownSeconds) {
                ++droppedPictures_;
                return;
            }
        }
        show(picture);
    };
    const auto drain = [&] {
        for (;;) {
            const int received = decoder->receive(*frame);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            if (received < 0) {
                if (!run.loggedDecodeError) {
                    run.loggedDecodeError = true;
                    qCWarning(Log::app, "Afspilning: et billede kunne ikke afkodes: %s",
                              qUtf8Printable(ffmpeg::errorText(received)));
                }
                return;
            }
            handle(*frame);
            av_frame_unref(frame.get());
        }
    };

    while (!quit_) {
        std::optional<QueuedPacket> entry = pictures_.pop(kPopWait);
        if (!entry)
            continue;
        if (entry->kind == QueuedPacket::Kind::flush) {
            decoder->flush();
            av_frame_unref(run.candidate.get());
            run.generation = entry->generation;
            run.targetSeconds = entry->targetSeconds;
            run.shown = false;
            run.hasCandidate = false;
            continue;
        }
        if (entry->generation != run.generation)
            continue;
        if (entry->kind == QueuedPacket::Kind::packet) {
            int sent = decoder->send(entry->packet.get());
            while (sent == AVERROR(EAGAIN)) {
                drain();
                sent = decoder->send(entry->packet.get());
            }
            if (sent < 0 && !run.loggedDecodeError) {
                run.loggedDecodeError = true;
                qCWarning(Log::app, "Afspilning: et billede kunne ikke afkodes: %s",
                          qUtf8Printable(ffmpeg::errorText(sent)));
            }
            drain();
            continue;
        }
        // The end of the pictures: what the decoder holds, then, when nothing at or after
        // the target came, the last picture before it.
        decoder->send(nullptr);
        drain();
        if (!run.shown && run.hasCandidate && !shouldAbandon(run.generation))
            show(*run.candidate);
        if (!run.shown) {
            run.shown = true;
            clock_->release(run.generation);
        }
    }
}

} // namespace kb
