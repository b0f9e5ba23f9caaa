/*
 * Opens a camera and passes its pictures on through a single waiting place. The device's callback
 * stores the newest picture and queues a delivery task unless one is already queued; that task
 * takes the picture, scales it if its size differs, stamps it and delivers it. Streaming starts
 * and stops on the same serial queue, so neither can overlap a delivery.
 */
#include "capture/video/CameraSource.h"

#include "log/Log.h"
#include "log/PlatformException.h"
#include "platform/HostClock.h"

namespace kb {
namespace {
const QString kCameraDomain = QStringLiteral("CameraSource");
} // namespace

CameraSource::CameraSource(std::unique_ptr<CaptureDevice> device)
    : info_(device->info())
    , device_(std::move(device))
    , outputQueue_("camera." + info_.uniqueID.toStdString(), SerialQueue::Priority::userInitiated)
{
}

CameraSource::~CameraSource()
{
    // Queued tasks hold a plain `this`, so streaming must end before the members go.
    stop();
}

std::optional<double> CameraSource::nominalFPS() const
{
    const double fps = nominalFPS_.load(std::memory_order_relaxed);
    if (fps > 0)
        return fps;
    return std::nullopt;
}

std::optional<Error> CameraSource::start()
{
    stop(); // a reload: the camera is closed and opened afresh

    if (auto refused = device_->open())
        return refused;
    if (!device_->configureInput(kWidth, kHeight)) {
        device_->close();
        return Error{kCameraDomain, 1, QStringLiteral("Cannot add camera input: ") + displayName()};
    }
    if (!device_->configureOutput()) {
        device_->close();
        return Error{kCameraDomain, 2, QStringLiteral("Cannot add video output: ") + displayName()};
    }
    nominalFPS_.store(device_->activeFrameRate().value_or(0.0), std::memory_order_relaxed);

    outputQueue_.async([this] {
        // Set on the queue because deliverPending() reads it there without a lock.
        delivering_ = true;
        const auto raised = KLCatchPlatformException(
            [this] { device_->startStreaming([this](WritablePixelBuffer picture) { pictureArrived(std::move(picture)); }); });
        if (raised)
            qCWarning(Log::video, "Kamerastart fejlede: %s", raised->reasonOrUnknown().c_str());
    });
    reportSignalState(VideoSignalState::active());
    return std::nullopt;
}

void CameraSource::stop()
{
    // Waits behind a start task still queued, so that streaming cannot begin after the device is
    // closed.
    outputQueue_.sync([this] {
        delivering_ = false;
        if (device_->isStreaming()) {
            if (const auto raised = KLCatchPlatformException([this] { device_->stopStreaming(); }))
                qCWarning(Log::video, "Kamerastop fejlede: %s", raised->reasonOrUnknown().c_str());
        }
        device_->close();
        WritablePixelBuffer dropped;
        std::lock_guard lock(pendingMutex_);
        // deliveryQueued_ is left alone: a delivery task still queued finds no picture and clears
        // it.
        dropped = std::move(pending_);
    });
}

void CameraSource::pictureArrived(WritablePixelBuffer picture)
{
    WritablePixelBuffer replaced;
    bool queue = false;
    {
        std::lock_guard lock(pendingMutex_);
        replaced = std::exchange(pending_, std::move(picture));
        // If A waits and then B and C arrive, only A queues a task, and that task delivers C.
        queue = !deliveryQueued_;
        deliveryQueued_ = true;
    }
    if (queue)
        outputQueue_.async([this] { deliverPending(); });
}

void CameraSource::deliverPending()
{
    WritablePixelBuffer picture;
    {
        std::lock_guard lock(pendingMutex_);
        picture = std::move(pending_);
        // Cleared under the same lock that takes the picture, so the next arrival queues its own
        // task instead of being stranded.
        deliveryQueued_ = false;
    }
    if (!picture || !delivering_)
        return;
    if (picture->width() != kWidth || picture->height() != kHeight) {
        picture = canvas_.scale(*picture);
        if (!picture)
            return; // no canvas to be had: this picture is skipped, the next one tries again
    }
    deliverFrame(VideoFrame{std::move(picture), HostClock::now()});
}

} // namespace kb
