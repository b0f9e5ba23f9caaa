#pragma once

#include "capture/video/decklink/DLDevice.h"

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace kb {

// Receives the device manager's "the card list changed" notice, on the main thread.
class DLDeviceManagerDelegate {
public:
    virtual ~DLDeviceManagerDelegate() = default;
    virtual void deviceListDidChange() = 0;
};

// The DeckLink cards of this computer and a one-line driver status.
//
// This build has no DeckLink driver bridge: discovery finds nothing, the status line says
// that the driver is not installed, and the list changes only through deviceArrived() and
// deviceRemoved(), the entry points the driver's notification callback will call once the
// bridge exists (tests call them to stand in for cards).
//
// Threads: the list is guarded by the manager's lock and may change on any thread; the
// delegate is told on the main thread, once per change, and reads the list again.
class DLDeviceManager {
public:
    static constexpr const char* kDriverMissingStatus =
        "DeckLink is not available \u2013 the Blackmagic Desktop Video driver is not installed.";

    // The process's manager, made on first use.
    static DLDeviceManager& shared();

    // A manager of its own (tests); it must outlive the notices it has posted.
    DLDeviceManager() = default;
    DLDeviceManager(const DLDeviceManager&) = delete;
    DLDeviceManager& operator=(const DLDeviceManager&) = delete;

    // Starts watching for cards once; later calls do nothing. Without a driver the list
    // stays empty.
    void startDiscovery();
    bool isDiscoveryStarted() const;

    // The cards present, in order of arrival (a copy taken under the lock).
    std::vector<std::shared_ptr<DLDevice>> devices() const;

    // The driver status line shown in the settings, the add-source menu and the status bar.
    QString statusDescription() const;

    // Non-owning; the delegate clears itself before it goes. Main thread.
    void setDelegate(DLDeviceManagerDelegate* delegate);
    DLDeviceManagerDelegate* delegate() const { return delegate_; }

    // A card arrived or left (any thread): the list changes under the lock, and the
    // delegate is told on the main thread afterwards (also when a removed card was not
    // listed).
    void deviceArrived(std::shared_ptr<DLDevice> device);
    void deviceRemoved(const DLDevice* device);

private:
    void notifyDelegate();

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<DLDevice>> devices_;
    bool started_ = false;
    DLDeviceManagerDelegate* delegate_ = nullptr; // main thread only
};

} // namespace kb
