#pragma once

#include "capture/video/CaptureDevice.h"

#include <memory>
#include <vector>

namespace kb {

// The cameras of this computer: lists them and makes the device object a camera source
// drives. The real provider looks at V4L2 device nodes; tests use a fake.
class CaptureDeviceProvider {
public:
    virtual ~CaptureDeviceProvider() = default;

    // The cameras present now, in a stable order; empty when there are none. May block
    // briefly on device queries; call it off the real-time paths.
    virtual std::vector<CaptureDeviceInfo> devices() const = 0;
    // A device object for a listed camera; nothing is opened yet.
    virtual std::unique_ptr<CaptureDevice> makeDevice(const CaptureDeviceInfo& info) const = 0;
};

} // namespace kb
