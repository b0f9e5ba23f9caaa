/*
 * Keeps the list of DeckLink cards in step with the driver and has a delegate told when it
 * changes. startDiscovery() installs a callback object with the driver's discovery service; its
 * notices reach deviceArrived() and deviceRemoved(), which edit the list under the manager's lock
 * and then post the delegate call to the main thread. If the service cannot be used, one pass
 * through the iterator feeds the same deviceArrived(). The callback has a lock of its own, taken
 * before the manager's, so code holding the manager's lock must not call detach().
 */
#include "capture/video/decklink/DLDeviceManager.h"

#include "capture/video/decklink/DeckLinkRuntime.h"
#include "platform/MainThread.h"

#include <algorithm>
#include <atomic>

namespace kb {

// The device-notification receiver installed on the driver's discovery service. It holds
// its manager without owning it; a manager that goes detaches it first, and late notices
// then do nothing.
class DeckLinkDiscoveryCallback final : public dl::IDeckLinkDeviceNotificationCallback {
public:
    explicit DeckLinkDiscoveryCallback(DLDeviceManager* manager) : manager_(manager) {}

    // Waits for a notice in progress, because both notice methods hold this lock while they call
    // the manager. Once it returns, no driver thread is inside the manager through this object.
    void detach()
    {
        std::lock_guard lock(mutex_);
        manager_ = nullptr;
    }

    dl::Result QueryInterface(dl::InterfaceID, void** object) override
    {
        if (object)
            *object = nullptr;
        return dl::kNoInterface;
    }
    std::uint32_t AddRef() override { return references_.fetch_add(1) + 1; }
    std::uint32_t Release() override
    {
        // fetch_sub() returns the count before the subtraction, so the last holder gets 1 - 1 = 0
        // and deletes the object.
        const std::uint32_t left = references_.fetch_sub(1) - 1;
        if (left == 0)
            delete this;
        return left;
    }

    dl::Result DeckLinkDeviceArrived(dl::IDeckLink* card) override
    {
        std::lock_guard lock(mutex_);
        if (manager_ && card)
            manager_->deviceArrived(card);
        return dl::kOK;
    }
    dl::Result DeckLinkDeviceRemoved(dl::IDeckLink* card) override
    {
        std::lock_guard lock(mutex_);
        if (manager_)
            manager_->deviceRemoved(card);
        return dl::kOK;
    }

private:
    ~DeckLinkDiscoveryCallback() = default;

    // Starts at 1 for the creator; startDiscovery() hands that reference to adopt().
    std::atomic<std::uint32_t> references_{1};
    std::mutex mutex_;
    DLDeviceManager* manager_;
};

DLDeviceManager& DLDeviceManager::shared()
{
    // Never destroyed: the driver's threads may report cards until the process ends.
    static auto* manager = new DLDeviceManager(DeckLinkRuntime::shared());
    return *manager;
}

DLDeviceManager::DLDeviceManager() = default;

DLDeviceManager::DLDeviceManager(std::shared_ptr<const DeckLinkRuntime> runtime)
    : runtime_(std::move(runtime))
{
}

DLDeviceManager::~DLDeviceManager()
{
    // Uninstalling comes first so that the driver is asked to stop before the link is cut. The
    // callback is reference counted and can outlive the manager, so it must also forget its
    // pointer.
    if (discovery_)
        discovery_->UninstallDeviceNotifications();
    if (discoveryCallback_)
        discoveryCallback_->detach();
}

bool DLDeviceManager::apiAvailable() const
{
    return runtime_ && runtime_->createIterator();
}

void DLDeviceManager::startDiscovery()
{
    {
        std::lock_guard lock(mutex_);
        if (started_)
            return;
        // Set before the driver is asked, so a second caller returns even while the first is still
        // at work. It stays set when there is no driver, and discovery is not tried again.
        started_ = true;
    }
    // The lock is released by now: arrivals take it themselves, and enumerateOnce() reports them
    // on this very thread.
    if (!runtime_)
        return;
    discovery_ = runtime_->createDiscovery();
    if (discovery_) {
        discoveryCallback_ = dl::Ref<DeckLinkDiscoveryCallback>::adopt(new DeckLinkDiscoveryCallback(this));
        if (discovery_->InstallDeviceNotifications(discoveryCallback_.get()) == dl::kOK)
            return;
        // Clearing both members returns to the state without a service, so the destructor does not
        // uninstall something that was never installed.
        discoveryCallback_->detach();
        discoveryCallback_.reset();
        discovery_.reset();
    }
    enumerateOnce();
}

// Without the notification service: the cards present now, once; later changes are not
// noticed.
void DLDeviceManager::enumerateOnce()
{
    const auto iterator = runtime_->createIterator();
    if (!iterator)
        return;
    dl::Ref<dl::IDeckLink> card;
    while (iterator->Next(card.put()) == dl::kOK && card)
        deviceArrived(card.get());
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
    // Has to come first: it is also false for a null runtime_, which the lines below dereference.
    if (!apiAvailable())
        return QString::fromUtf8(kNotRespondingStatus);
    if (runtime_->driverIsOutdated())
        return QStringLiteral("Desktop Video %1 is too old for capture \u2013 update to at least %2 via Blackmagic "
                              "Desktop Video Setup.")
            .arg(runtime_->driverVersionString(), QString::fromLatin1(DeckLinkRuntime::kMinimumVersionText));
    std::size_t count = 0;
    {
        std::lock_guard lock(mutex_);
        count = devices_.size();
    }
    return QStringLiteral("DeckLink active \u2013 %1 device(s) found.").arg(count);
}

void DLDeviceManager::setDelegate(DLDeviceManagerDelegate* delegate)
{
    delegate_ = delegate;
}

void DLDeviceManager::deviceArrived(dl::IDeckLink* card)
{
    if (card)
        deviceArrived(std::make_shared<DLDevice>(runtime_, card));
}

void DLDeviceManager::deviceRemoved(dl::IDeckLink* card)
{
    {
        std::lock_guard lock(mutex_);
        // Matches by interface pointer. Testing `card` first keeps a null card from matching an
        // entry whose deckLink() is null; such a call removes nothing but still notifies.
        const auto found = std::find_if(devices_.begin(), devices_.end(),
                                        [&](const auto& d) { return card && d->deckLink() == card; });
        if (found != devices_.end()) {
            (*found)->stopCapture();
            devices_.erase(found);
        }
    }
    notifyDelegate();
}

void DLDeviceManager::deviceArrived(std::shared_ptr<DLDevice> device)
{
    if (!device)
        return;
    {
        std::lock_guard lock(mutex_);
        // Appending keeps the order of arrival that devices() hands out.
        devices_.push_back(std::move(device));
    }
    notifyDelegate();
}

// Matches the object itself and only drops the list's reference; unlike the overload for driver
// cards it does not call stopCapture().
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
    // The delegate is read when the call runs, so one that has cleared itself is not told;
    // a manager destroyed meanwhile (on the main thread) is not touched.
    runOnMainThread([this, alive = std::weak_ptr<const bool>(alive_)] {
        if (alive.lock() && delegate_)
            delegate_->deviceListDidChange();
    });
}

} // namespace kb
