/*
 * Runs the test pattern: a timer on the source's queue calls tick(), which takes a pool buffer,
 * has the painter fill it and passes it to the delegate. The label and the square's position are
 * pure functions of picture number and rate, so a given picture can be drawn again identically.
 * The pool, timer and picture counter are changed only on the queue, which is why start() and
 * stop() go through queue_.sync.
 */
#include "capture/video/TestPatternSource.h"

#include "capture/video/GeneratedPictureClock.h"

#include <QCoreApplication>

#include <cmath>

namespace kb {
namespace {
constexpr double kSquareSpeedPixelsPerSecond = 120.0;
// Has to equal the size the painter draws, or the square would jump at the picture's edges.
constexpr double kSquareSize = 40.0;
} // namespace

TestPatternSource::TestPatternSource(std::int64_t sourceNumber, int width, int height, double fps)
    : sourceNumber_(sourceNumber)
    , width_(width)
    , height_(height)
    , fps_(fps)
    , painter_(sourceNumber, fps)
    , queue_("testpattern." + std::to_string(sourceNumber), SerialQueue::Priority::userInitiated)
{
}

TestPatternSource::~TestPatternSource()
{
    stop();
}

QString TestPatternSource::displayName() const
{
    return QCoreApplication::translate("TestPatternSource", "Test Source %1").arg(sourceNumber_);
}

std::optional<Error> TestPatternSource::start()
{
    // Ends an earlier run first, so calling start() again restarts from picture 0, and a failure
    // to make the pool leaves the source stopped.
    stop();
    int status = kPixelBufferOK;
    auto pool = PixelBufferPool::create(width_, height_, PixelBufferPool::retainedBuffersFor(fps_), &status);
    if (!pool)
        return Error{QStringLiteral("TestPatternSource"), status, QStringLiteral("Could not create pixel buffer pool")};

    queue_.sync([&] {
        pool_ = std::move(pool);
        frameIndex_ = 0;
        timer_ = GeneratedPictureClock::makeTimer(queue_, fps_, [this](double hostSeconds) { tick(hostSeconds); });
        timer_->start();
    });
    reportSignalState(VideoSignalState::active());
    return std::nullopt;
}

void TestPatternSource::stop()
{
    queue_.sync([this] {
        timer_.reset();
        pool_.reset();
    });
}

QString TestPatternSource::labelText(std::int64_t sourceNumber, std::int64_t frameIndex, double fps)
{
    const double t = fps > 0 ? static_cast<double>(frameIndex) / fps : 0.0;
    const auto s = static_cast<std::int64_t>(t);
    const std::int64_t hours = s / 3600;
    // With s = 3661, hours is 1, minutes is 61 - 60 = 1 and seconds is 1, giving 01:01:01.
    const std::int64_t minutes = s / 60 - hours * 60;
    const std::int64_t seconds = s % 60;
    return QString::asprintf("%lld  \u00b7  %02lld:%02lld:%02lld", static_cast<long long>(sourceNumber),
                             static_cast<long long>(hours), static_cast<long long>(minutes),
                             static_cast<long long>(seconds));
}

double TestPatternSource::squareLeft(std::int64_t frameIndex, double fps, int width)
{
    const double t = fps > 0 ? static_cast<double>(frameIndex) / fps : 0.0;
    // The path is one square wider than the picture at each end, so the square slides fully out
    // before it returns. At width 1920 it wraps every 2000 px; after 10 s it stands at 1200 - 40 =
    // 1160.
    return std::fmod(t * kSquareSpeedPixelsPerSecond, width + 2 * kSquareSize) - kSquareSize;
}

bool TestPatternSource::drawPicture(PixelBuffer& buffer, std::int64_t sourceNumber, std::int64_t frameIndex, double fps)
{
    return TestPatternPainter::drawWhole(buffer, sourceNumber, frameIndex, fps);
}

void TestPatternSource::tick(double hostSeconds)
{
    if (!pool_)
        return;
    WritablePixelBuffer buffer = pool_->acquire();
    if (!buffer)
        return;
    if (!painter_.draw(*buffer, frameIndex_))
        return;
    // Advances only for a picture that was drawn, so a tick without a free buffer holds the label
    // and square back instead of skipping ahead.
    frameIndex_ += 1;
    deliverFrame(VideoFrame{std::move(buffer), hostSeconds});
}

} // namespace kb
