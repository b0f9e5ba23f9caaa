#pragma once

#include "capture/video/decklink/DLDevice.h"

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace kb {

class DeckLinkRuntime;
class DeckLinkDiscoveryCallback;

// Receives the device manager's "the card list changed" notice, on the main thread.
class DLDeviceManagerDelegate {
public:
    virtual ~DLDeviceManagerDelegate() = default;
    virtual void deviceListDidChange() = 0;
};

// The DeckLink cards of this computer and a one-line driver status.
//
// Discovery uses the driver's notification service, which reports the cards present and
// every later arrival and removal on a thread of its own; a driver without that service
// is asked once, through its iterator, for the cards present then. Without a driver the
// list stays empty and the status says the driver is not responding.
//
// Threads: the list is guarded by the manager's lock and changes on the driver's thread;
// the delegate is told on the main thread, once per arrival or removal (also for a
// removal of a card it never listed), and reads the list again.
class DLDeviceManager {
public:
    static constexpr const char* kNotRespondingStatus =
        "DeckLink SDK compiled in, but the Desktop Video driver is not responding.";

    // The process's manager over the process's driver, made on first use.
    static DLDeviceManager& shared();

    // A manager without a driver (tests stand in cards through deviceArrived()).
    DLDeviceManager();
    // A manager over `runtime` (tests with the fake driver). Notices it posted to the main
    // thread and that have not run when it goes are dropped.
    explicit DLDeviceManager(std::shared_ptr<const DeckLinkRuntime> runtime);
    ~DLDeviceManager();
    DLDeviceManager(const DLDeviceManager&) = delete;
    DLDeviceManager& operator=(const DLDeviceManager&) = delete;

    // Whether the driver answers (an iterator can be made).
    bool apiAvailable() const;

    // Starts watching for cards once; later calls do nothing.
    void startDiscovery();
    bool isDiscoveryStarted() const;

    // The cards present, in order of arrival (a copy taken under the lock).
    std::vector<std::shared_ptr<DLDevice>> devices() const;

    // The driver status line shown in the add-source view and the status bar.
    QString statusDescription() const;

    // Non-owning; the delegate clears itself before it goes. Main thread.
    void setDelegate(DLDeviceManagerDelegate* delegate);
    DLDeviceManagerDelegate* delegate() const { return delegate_; }

    // A card arrived or left (the driver's thread): the list changes under the lock, and
    // the delegate is told on the main thread afterwards. A removed card stops capturing;
    // its object lives on while sources or outputs hold it.
    void deviceArrived(dl::IDeckLink* card);
    void deviceRemoved(dl::IDeckLink* card);
    // The same for cards made without a driver (tests, fixtures); removal matches the
    // object.
    void deviceArrived(std::shared_ptr<DLDevice> device);
    void deviceRemoved(const DLDevice* device);

private:
    void enumerateOnce();
    void notifyDelegate();

    std::shared_ptr<const DeckLinkRuntime> runtime_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<DLDevice>> devices_;
    bool started_ = false;
    dl::Ref<dl::IDeckLinkDiscovery> discovery_;
    dl::Ref<DeckLinkDiscoveryCallback> discoveryCallback_;
    DLDeviceManagerDelegate* delegate_ = nullptr; // main thread only
    // Lifetime token of the notices posted to the main thread: they run only while it lives.
    const std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

} // namespace kb
