/*
 * A main-thread timer pulls pictures from the frame provider and feeds them to a video track.
 * Pictures already at the return height go straight to the capturer; the others pass through a
 * serial worker that scales and then captures them. start() comes first, since it creates the
 * track and the timer. An empty track_ marks the return as ended: a tick then does nothing, and a
 * delayed publish only calls its callback.
 */
#include "call/CallProgramPublisher.h"

#include "call/MainThreadContinuation.h"
#include "log/Log.h"

#include <QTimer>

#include <cmath>

namespace kb {

// The comparison also turns a NaN rate into 1, so the interval division stays finite.
CallProgramPublisher::CallProgramPublisher(std::shared_ptr<MediaRoom> room, double fps,
                                           std::function<PixelBufferRef()> frameProvider)
    : room_(std::move(room))
    , frameProvider_(std::move(frameProvider))
    , fps_(fps > 1 ? fps : 1)
{
}

CallProgramPublisher::~CallProgramPublisher() = default;

int CallProgramPublisher::tickIntervalMilliseconds() const
{
    // Fractions are cut, so 60 fps gives 16 ms rather than 16.67, slightly faster than asked; 50
    // fps gives exactly 20.
    return int(1000.0 / fps_);
}

int CallProgramPublisher::returnWidth(int width, int height)
{
    // Example: 1366 × 768 gives 1280.625, rounded to 1281; the odd remainder goes and 1280 is
    // left.
    const auto rounded = static_cast<long long>(std::llround(double(width) / double(height) * kReturnHeight));
    return int(rounded - rounded % 2);
}

void CallProgramPublisher::start(std::function<void()> done)
{
    track_ = room_->createBufferVideoTrack(BufferVideoTrackOptions{QStringLiteral("program"), 1920, 1080, 15});
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(tickIntervalMilliseconds());
    connect(timer_, &QTimer::timeout, this, &CallProgramPublisher::tick);
    timer_->start();
    // With this object as context, the delayed call is dropped if the publisher is destroyed
    // first, and `done` then never runs.
    QTimer::singleShot(kPublishDelayMilliseconds, this, [this, done = std::move(done)]() mutable {
        publish(std::move(done));
    });
}

void CallProgramPublisher::publish(std::function<void()> done)
{
    // stop() within the delay has already emptied track_, so there is nothing to publish, but the
    // caller of start() still gets its completion.
    if (!track_) {
        done();
        return;
    }
    room_->localParticipant().publish(
        track_, continueOnMainThread(this, [this, done = std::move(done)](PublishOutcome outcome) {
            if (outcome.error) {
                qCWarning(Log::app, "Call: program-retur kunne ikke publiceres: %s",
                          qUtf8Printable(outcome.error->description()));
                delete timer_;
                timer_ = nullptr;
                track_.reset();
            } else {
                qCInfo(Log::app, "Call: program-retur publiceret (720p)");
            }
            done();
        }));
}

void CallProgramPublisher::tick()
{
    VideoBufferCapturer* capturer = track_ ? track_->capturer() : nullptr;
    if (!capturer || !frameProvider_)
        return;
    PixelBufferRef picture = frameProvider_();
    if (!picture || picture->height() <= 0 || picture->width() <= 0)
        return;
    if (picture->height() == kReturnHeight) {
        capturer->capture(picture, room_->currentTimestampNanoseconds(), 0);
        return;
    }
    // exchange() returns the old value, so true means the worker still owns a picture. Only the
    // task clears the flag: a return added between here and async() would make every later tick
    // skip.
    if (scaling_->exchange(true)) {
        ++skippedTicks_;
        return;
    }
    const int width = returnWidth(picture->width(), picture->height());
    if (!scaler_ || scaler_->width() != width)
        scaler_ = std::make_shared<const FrameScaler>(width, kReturnHeight);
    if (!worker_)
        worker_ = std::make_unique<SerialQueue>("callreturn");
    // The task holds what it uses: the track may be unpublished meanwhile.
    worker_->async([track = track_, room = room_, scaler = scaler_, scaling = scaling_, picture]() mutable {
        // When scaling yields nothing, the picture goes out at its original size.
        if (WritablePixelBuffer scaled = scaler->scale(*picture))
            picture = scaled;
        if (VideoBufferCapturer* trackCapturer = track->capturer())
            trackCapturer->capture(picture, room->currentTimestampNanoseconds(), 0);
        scaling->store(false);
    });
}

void CallProgramPublisher::stop(std::function<void()> done)
{
    delete timer_;
    timer_ = nullptr;
    // The publication is found by comparing tracks, so this search must come before track_ is
    // reset.
    std::shared_ptr<LocalTrackPublication> publication;
    for (const auto& candidate : room_->localParticipant().publications())
        if (track_ && candidate && candidate->track == track_)
            publication = candidate;
    track_.reset();
    scaler_.reset();
    if (!publication) {
        done();
        return;
    }
    room_->localParticipant().unpublish(publication, true,
                                        continueOnMainThread(this, [done = std::move(done)](std::optional<Error>) {
                                            done();
                                        }));
}

} // namespace kb
