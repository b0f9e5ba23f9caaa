#pragma once

#include "capture/video/decklink/DLDevice.h"
#include "capture/video/decklink/DLDeviceManager.h"
#include "FakeDeckLink.h"

#include <mutex>
#include <string>
#include <vector>

namespace kb::test {

// What a card reports to its delegate, kept for the test to read.
struct DeviceEvents final : DLDeviceDelegate {
    struct Format {
        int width, height;
        double fps;
    };
    void deviceDidReceiveFrame(DLDevice&, const PixelBufferRef& picture, double hostSeconds) override
    {
        std::lock_guard lock(mutex);
        pictures.push_back(picture);
        stamps.push_back(hostSeconds);
    }
    void deviceSignalDidChange(DLDevice&, bool hasSignal) override
    {
        std::lock_guard lock(mutex);
        signalChanges.push_back(hasSignal);
    }
    void deviceFormatDidChange(DLDevice&, int width, int height, double fps) override
    {
        std::lock_guard lock(mutex);
        formats.push_back({width, height, fps});
    }

    std::mutex mutex;
    std::vector<PixelBufferRef> pictures;
    std::vector<double> stamps;
    std::vector<bool> signalChanges;
    std::vector<Format> formats;
};

// The first card of a script, found through the iterator (no discovery thread).
inline std::shared_ptr<DLDevice> firstCard(FakeDeckLink& fake, const std::string& cardJson)
{
    fake.configure(R"({"discovery":false,"cards":[)" + cardJson + "]}");
    DLDeviceManager manager(fake.runtime);
    manager.startDiscovery();
    const auto devices = manager.devices();
    return devices.empty() ? nullptr : devices.front();
}

} // namespace kb::test
