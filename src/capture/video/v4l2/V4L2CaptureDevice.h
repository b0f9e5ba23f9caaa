#pragma once

#include "capture/video/CaptureDevice.h"
#include "platform/PixelBufferPool.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace kb {

// A camera through Video4Linux2: memory-mapped capture buffers in YUYV, NV12 or Motion-JPEG,
// converted to BGRA with libyuv on the device's reader thread. When several pictures are
// ready at once, only the newest is converted and handed on; the others go straight back
// to the driver.
//
// Errors: open() reports the system's refusal with domain "V4L2" and the errno as code.
// startStreaming() and stopStreaming() throw std::system_error when the driver refuses.
// A picture the driver marks as damaged, or a Motion-JPEG picture that does not decode
// at the negotiated size, is dropped.
class V4L2CaptureDevice final : public CaptureDevice {
public:
    explicit V4L2CaptureDevice(CaptureDeviceInfo info);
    ~V4L2CaptureDevice() override;
    V4L2CaptureDevice(const V4L2CaptureDevice&) = delete;
    V4L2CaptureDevice& operator=(const V4L2CaptureDevice&) = delete;

    const CaptureDeviceInfo& info() const override { return info_; }
    std::optional<Error> open() override;
    // Prefers the exact size, then the higher rate at that size, then YUYV, then NV12,
    // then Motion-JPEG (cheapest to convert first); the driver may settle on a nearby size.
    bool configureInput(int width, int height) override;
    bool configureOutput() override;
    std::optional<double> activeFrameRate() const override { return frameRate_; }
    void startStreaming(FrameHandler handler) override;
    bool isStreaming() const override { return streaming_.load(); }
    void stopStreaming() override;
    void close() override;

    // The negotiated picture (after configureInput): size and FourCC ("YUYV", "MJPG").
    int width() const { return width_; }
    int height() const { return height_; }
    QString pixelFormatName() const;

private:
    struct MappedBuffer {
        void* start = nullptr;
        std::size_t length = 0;
    };

    void readLoop(const FrameHandler& handler); // reader thread
    WritablePixelBuffer convert(std::uint32_t index, std::uint32_t bytesUsed);
    void requeue(std::uint32_t index);
    void unmapBuffers();

    const CaptureDeviceInfo info_;
    int fd_ = -1;
    std::uint32_t pixelFormat_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::uint32_t bytesPerLine_ = 0;
    std::optional<double> frameRate_;
    std::vector<MappedBuffer> buffers_;
    std::unique_ptr<PixelBufferPool> pool_;
    int wakeFd_ = -1; // eventfd that ends the reader's wait
    std::thread reader_;
    std::atomic<bool> streaming_{false};
};

} // namespace kb
