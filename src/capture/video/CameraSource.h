#pragma once

#include "capture/video/CaptureDevice.h"
#include "capture/video/VideoSource.h"
#include "platform/FrameScaler.h"
#include "platform/SerialQueue.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace kb {

// A camera of this computer as a picture source: 1280 × 720 BGRA pictures delivered on
// the source's own queue "camera.<unique id>", each stamped with the host clock when it
// is handed over. Late pictures are not queued: while one is being delivered, a newer
// one replaces any that waits. A camera without a 1280 × 720 mode delivers at the size
// it settled on; its pictures are fitted, aspect kept, onto a black 1280 × 720 canvas,
// so every camera's recording and format text have the same size.
//
// Every start() opens and configures the camera afresh and stop() closes it, so a reload
// (stop, then start) reopens the device rather than reusing a half-configured one.
class CameraSource final : public VideoSource {
public:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;

    explicit CameraSource(std::unique_ptr<CaptureDevice> device);
    ~CameraSource() override;

    // The camera's name as the system gives it.
    QString displayName() const override { return info_.localizedName; }
    VideoSourceKind kind() const override { return VideoSourceKind::camera; }
    // The rate of the format chosen at the last start, when the camera states one.
    std::optional<double> nominalFPS() const override;

    // Main thread. Errors: the system's own error when the camera cannot be opened;
    // domain "CameraSource", code 1, "Cannot add camera input: <name>" when it offers no
    // usable format; code 2, "Cannot add video output: <name>" when its buffers cannot be
    // set up. On success streaming begins shortly after on the queue (a failure there is
    // logged, not reported) and active is reported from inside start().
    std::optional<Error> start() override;
    // Main thread. Stops streaming and closes the camera; no picture is delivered after
    // it returns.
    void stop() override;

    const CaptureDeviceInfo& deviceInfo() const { return info_; }
    const std::string& queueLabel() const { return outputQueue_.label(); }

private:
    void pictureArrived(WritablePixelBuffer picture); // device thread
    void deliverPending();                             // outputQueue_

    const CaptureDeviceInfo info_;
    // Opened and configured on the main thread, streamed and closed on outputQueue_;
    // start() and stop() hand it over with queue tasks, so one thread uses it at a time.
    const std::unique_ptr<CaptureDevice> device_;
    std::atomic<double> nominalFPS_{0.0}; // 0: unknown

    std::mutex pendingMutex_;
    WritablePixelBuffer pending_; // the newest picture not yet delivered
    bool deliveryQueued_ = false;
    bool delivering_ = false; // outputQueue_ only: pictures are passed on between start and stop
    const FrameScaler canvas_{kWidth, kHeight}; // outputQueue_ only: fits pictures of other sizes

    SerialQueue outputQueue_; // last: destroyed first, while the fields above still exist
};

} // namespace kb
