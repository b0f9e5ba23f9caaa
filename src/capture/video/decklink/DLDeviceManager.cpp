#include "capture/video/decklink/DLDeviceManager.h"

#include "platform/MainThread.h"

#include <algorithm>

namespace kb {

DLDeviceManager& DLDeviceManager::shared()
{
    static DLDeviceManager manager;
    return manager;
}

void DLDeviceManager::startDiscovery()
{
    std::lock_guard lock(mutex_);
    // No driver bridge in this build: nothing to enumerate and nothing will notify.
    started_ = true;
}

bool DLDeviceManager::isDiscoveryStarted() const
{
    std::lock_guard lock(mutex_);
    return started_;
}

std::vector<std::shared_ptr<DLDevice>> DLDeviceManager::devices() const
{
    std::lock_guard lock(mutex_);
    return devices_;
}

QString DLDeviceManager::statusDescription() const
{
    return QString::fromUtf8(kDriverMissingStatus);
}

void DLDeviceManager::setDelegate(DLDeviceManagerDelegate* delegate)
{
    delegate_ = delegate;
}

void DLDeviceManager::deviceArrived(std::shared_ptr<DLDevice> device)
{
    if (!device)
        return;
    {
        std::lock_guard lock(mutex_);
        devices_.push_back(std::move(device));
    }
    notifyDelegate();
}

void DLDeviceManager::deviceRemoved(const DLDevice* device)
{
    {
        std::lock_guard lock(mutex_);
        const auto found = std::find_if(devices_.begin(), devices_.end(),
                                        [&](const auto& d) { return d.get() == device; });
        if (found != devices_.end())
            devices_.erase(found);
    }
    notifyDelegate();
}

void DLDeviceManager::notifyDelegate()
{
    // The delegate is read when the call runs, so one that has cleared itself is not told.
    runOnMainThread([this] {
        if (delegate_)
            delegate_->deviceListDidChange();
    });
}

} // namespace kb
