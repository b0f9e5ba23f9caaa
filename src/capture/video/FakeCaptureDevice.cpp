/*
 * A camera without hardware: the caller sets what each step answers and pushes the pictures
 * itself, while the device enforces the order open, configureInput, startStreaming. Two locks
 * split the state. mutex_ guards the settings, flags and counters, and deliveryMutex_ guards the
 * handler and stays held while it runs, so a stop waits for a running picture. No method here
 * takes deliveryMutex_ while holding mutex_, which lets a handler query the counters. The provider
 * keeps plain pointers to the devices it hands out, through which a test reaches them.
 */
#include "capture/video/FakeCaptureDevice.h"

#include <stdexcept>

namespace kb {

FakeCaptureDevice::FakeCaptureDevice(CaptureDeviceInfo info)
    : info_(std::move(info))
{
}

std::optional<Error> FakeCaptureDevice::open()
{
    std::lock_guard lock(mutex_);
    // A refused open leaves the flag and the counter untouched, so opens counts successes only.
    if (behaviour_.openError)
        return behaviour_.openError;
    open_ = true;
    counts_.opens += 1;
    return std::nullopt;
}

bool FakeCaptureDevice::configureInput(int width, int height)
{
    std::lock_guard lock(mutex_);
    // The size is recorded even when the format is then refused, so a test can see what was asked
    // for.
    requestedWidth_ = width;
    requestedHeight_ = height;
    configured_ = open_ && behaviour_.inputAccepted;
    return configured_;
}

bool FakeCaptureDevice::configureOutput()
{
    std::lock_guard lock(mutex_);
    return configured_ && behaviour_.outputAccepted;
}

std::optional<double> FakeCaptureDevice::activeFrameRate() const
{
    std::lock_guard lock(mutex_);
    return behaviour_.frameRate;
}

void FakeCaptureDevice::startStreaming(FrameHandler handler)
{
    {
        std::lock_guard lock(mutex_);
        if (!open_ || !configured_)
            throw std::logic_error("stream started on a camera that is not set up");
        if (behaviour_.startThrows)
            throw std::runtime_error("the camera refused to stream");
        // Reached only when no check above threw, so a refused start is not counted and leaves any
        // earlier handler in place.
        counts_.streamStarts += 1;
    }
    std::lock_guard delivery(deliveryMutex_);
    handler_ = std::move(handler);
    streaming_ = true;
}

bool FakeCaptureDevice::isStreaming() const
{
    return streaming_;
}

void FakeCaptureDevice::stopStreaming()
{
    {
        std::lock_guard delivery(deliveryMutex_); // waits for a handler call under way
        // The handler goes before the throw below, so even a failed stop ends delivery.
        handler_ = nullptr;
        streaming_ = false;
    }
    std::lock_guard lock(mutex_);
    counts_.streamStops += 1;
    if (behaviour_.stopThrows)
        throw std::runtime_error("the camera did not stop cleanly");
}

void FakeCaptureDevice::close()
{
    // Must come before mutex_ is taken: stopStreaming() locks it too, and a std::mutex cannot be
    // locked twice by one thread.
    if (streaming_) {
        try {
            stopStreaming();
        } catch (...) { // close() never fails; the caller has already logged a failed stop
        }
    }
    std::lock_guard lock(mutex_);
    if (open_)
        counts_.closes += 1;
    open_ = false;
    configured_ = false;
}

void FakeCaptureDevice::setBehaviour(const Behaviour& behaviour)
{
    std::lock_guard lock(mutex_);
    behaviour_ = behaviour;
}

bool FakeCaptureDevice::deliver(WritablePixelBuffer picture)
{
    std::lock_guard delivery(deliveryMutex_);
    if (!handler_)
        return false;
    // Runs under deliveryMutex_, so a handler must not start, stop or close this same device: it
    // would wait for itself.
    handler_(std::move(picture));
    return true;
}

FakeCaptureDevice::Counts FakeCaptureDevice::counts() const
{
    std::lock_guard lock(mutex_);
    return counts_;
}

bool FakeCaptureDevice::isOpen() const
{
    std::lock_guard lock(mutex_);
    return open_;
}

int FakeCaptureDevice::requestedWidth() const
{
    std::lock_guard lock(mutex_);
    return requestedWidth_;
}

int FakeCaptureDevice::requestedHeight() const
{
    std::lock_guard lock(mutex_);
    return requestedHeight_;
}

std::vector<CaptureDeviceInfo> FakeCaptureDeviceProvider::devices() const
{
    std::lock_guard lock(mutex_);
    return devices_;
}

void FakeCaptureDeviceProvider::setDevices(std::vector<CaptureDeviceInfo> devices)
{
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
}

std::unique_ptr<CaptureDevice> FakeCaptureDeviceProvider::makeDevice(const CaptureDeviceInfo& info) const
{
    auto device = std::make_unique<FakeCaptureDevice>(info);
    std::lock_guard lock(mutex_);
    // Recorded without ownership; the returned unique_ptr alone decides how long the device lives.
    made_.push_back(device.get());
    return device;
}

std::vector<FakeCaptureDevice*> FakeCaptureDeviceProvider::made() const
{
    std::lock_guard lock(mutex_);
    return made_;
}

} // namespace kb
