#pragma once

#include "capture/video/CaptureDevice.h"
#include "capture/video/CaptureDeviceProvider.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace kb {

// A camera driven by the caller, for tests and unattended runs: each step can be made to
// fail the way a real camera fails, and pictures are pushed with deliver() from any
// thread. Counts the calls it receives.
class FakeCaptureDevice final : public CaptureDevice {
public:
    // What the fake does at each step; shared with the test, which may change it between
    // starts. Read under the device's lock.
    struct Behaviour {
        std::optional<Error> openError;
        bool inputAccepted = true;
        bool outputAccepted = true;
        bool startThrows = false;
        bool stopThrows = false;
        std::optional<double> frameRate = 30.0;
    };

    explicit FakeCaptureDevice(CaptureDeviceInfo info);

    const CaptureDeviceInfo& info() const override { return info_; }
    std::optional<Error> open() override;
    bool configureInput(int width, int height) override;
    bool configureOutput() override;
    std::optional<double> activeFrameRate() const override;
    void startStreaming(FrameHandler handler) override;
    bool isStreaming() const override;
    void stopStreaming() override;
    void close() override;

    void setBehaviour(const Behaviour& behaviour);
    // Hands a BGRA picture to the streaming handler, on the calling thread; false when not
    // streaming. Calls are serialised, as a real device's thread would make them.
    bool deliver(WritablePixelBuffer picture);

    struct Counts {
        int opens = 0;
        int closes = 0;
        int streamStarts = 0;
        int streamStops = 0;
    };
    Counts counts() const;
    bool isOpen() const;
    int requestedWidth() const;
    int requestedHeight() const;

private:
    const CaptureDeviceInfo info_;
    mutable std::mutex mutex_;
    std::mutex deliveryMutex_; // held across a handler call
    Behaviour behaviour_;
    Counts counts_;
    bool open_ = false;
    bool configured_ = false;
    int requestedWidth_ = 0;
    int requestedHeight_ = 0;
    FrameHandler handler_; // guarded by deliveryMutex_
    std::atomic<bool> streaming_{false};
};

// Lists a set of fake cameras and hands out the device objects it made, so a test can
// reach the device a source drives. The set can change (a camera plugged in).
class FakeCaptureDeviceProvider final : public CaptureDeviceProvider {
public:
    explicit FakeCaptureDeviceProvider(std::vector<CaptureDeviceInfo> devices) : devices_(std::move(devices)) {}

    std::vector<CaptureDeviceInfo> devices() const override;
    void setDevices(std::vector<CaptureDeviceInfo> devices);
    std::unique_ptr<CaptureDevice> makeDevice(const CaptureDeviceInfo& info) const override;

    // The devices made so far, in order; they live as long as the sources that own them.
    std::vector<FakeCaptureDevice*> made() const;

private:
    mutable std::mutex mutex_;
    std::vector<CaptureDeviceInfo> devices_;
    mutable std::vector<FakeCaptureDevice*> made_;
};

} // namespace kb
