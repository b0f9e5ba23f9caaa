#pragma once

#include "capture/video/TestPatternPainter.h"
#include "capture/video/VideoSource.h"
#include "platform/PixelBufferPool.h"
#include "platform/RepeatingTimer.h"
#include "platform/SerialQueue.h"

#include <cstdint>
#include <memory>

namespace kb {

// A generated picture source: seven colour bars, a white square sliding along the bottom
// and a dark band with the source number and a running clock of picture time. Draws and
// delivers on its own serial queue "testpattern.<n>", one picture per 1/fps seconds,
// stamped with the time its slot was due (GeneratedPictureClock); each picture goes into
// a fresh pool buffer, where only what changed since the buffer's last picture is redrawn
// (TestPatternPainter).
class TestPatternSource final : public VideoSource {
public:
    TestPatternSource(std::int64_t sourceNumber, int width, int height, double fps);
    ~TestPatternSource() override;

    QString displayName() const override;
    VideoSourceKind kind() const override { return VideoSourceKind::testPattern; }
    std::optional<double> nominalFPS() const override { return fps_; }

    // Fails with domain "TestPatternSource", the pool status as code and "Could not create
    // pixel buffer pool" when no buffers of the size can be made. Reports active on success.
    std::optional<Error> start() override;
    // Cancels the timer and drops the pool on the source's queue, so a tick under way
    // finishes first; no tick runs after stop() returns.
    void stop() override;

    std::int64_t sourceNumber() const { return sourceNumber_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The band text of picture `frameIndex`: "<n>  ·  HH:MM:SS" of picture time.
    static QString labelText(std::int64_t sourceNumber, std::int64_t frameIndex, double fps);
    // Left edge of the moving square, in pixels, for picture `frameIndex`.
    static double squareLeft(std::int64_t frameIndex, double fps, int width);
    // Draws the whole of picture `frameIndex` into `buffer`; false when no painter could
    // be made.
    static bool drawPicture(PixelBuffer& buffer, std::int64_t sourceNumber, std::int64_t frameIndex, double fps);

private:
    void tick(double hostSeconds); // on queue_, for the slot due at hostSeconds

    const std::int64_t sourceNumber_;
    const int width_;
    const int height_;
    const double fps_;
    TestPatternPainter painter_; // queue_ only
    SerialQueue queue_;
    // Touched only on queue_ (start and stop hand them over through queue_.sync).
    std::unique_ptr<PixelBufferPool> pool_;
    std::unique_ptr<RepeatingTimer> timer_;
    std::int64_t frameIndex_ = 0;
};

} // namespace kb
