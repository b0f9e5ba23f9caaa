#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

namespace kb {

class NDIRuntime;
class RepeatingTimer;
class SerialQueue;

// Receives the finder's "the list of names changed" notice, on the main thread.
class NDIFinderDelegate {
public:
    virtual ~NDIFinderDelegate() = default;
    virtual void ndiSourceListDidChange() = 0;
};

// The NDI sources on the local network, by name, and a one-line runtime status.
//
// startDiscovery() creates the runtime's finder and polls it every 2 seconds (first at
// once) on a utility queue of its own; each poll that finds another list (compared name
// by name, after sorting) replaces the names, logs the new count and tells the delegate
// on the main thread. Without the runtime nothing is polled and the list stays empty.
//
// Threads: the names are replaced and read under the finder's lock; the delegate and
// sourcesFound() are main-thread only. A finder is made and destroyed on the main thread;
// destroying it stops the polling first.
class NDIFinder {
public:
    static constexpr const char* kVendorAddress = "https://ndi.video/tools/";

    // The process's finder over the process's runtime, made on first use.
    static NDIFinder& shared();

    // A finder over the process's runtime (loaded when first needed), or over `runtime`,
    // which must outlive the finder (tests).
    NDIFinder();
    explicit NDIFinder(NDIRuntime& runtime);
    ~NDIFinder();
    NDIFinder(const NDIFinder&) = delete;
    NDIFinder& operator=(const NDIFinder&) = delete;

    // Starts polling once; later calls do nothing. Without the runtime it returns quietly
    // (a later call tries again; the runtime itself is loaded only once).
    void startDiscovery();
    // Whether startDiscovery() has been called.
    bool isDiscoveryStarted() const;
    // Whether the poll runs.
    bool isPolling() const;

    // The names found, sorted case-insensitively; empty before the first poll.
    QStringList sourceNames() const;
    // What a discovery found, reported like a poll's result but on the main thread and with
    // the delegate told at once: tests and the UI fixture stand in for the network with it.
    void sourcesFound(QStringList names);

    // "NDI active – <n> source(s) on the network." or the not-installed text.
    QString statusDescription() const;

    // Whether the NDI runtime is loaded; the NDI output is offered only then. Any thread.
    bool available() const;
    // Replaces what available() says (tests and the UI fixture stand in for the runtime).
    void setAvailable(bool available);

    // Non-owning; the delegate clears itself before it goes. Main thread.
    void setDelegate(NDIFinderDelegate* delegate) { delegate_ = delegate; }
    NDIFinderDelegate* delegate() const { return delegate_; }

    // The names sorted the way the finder lists them: locale-aware and case-insensitive,
    // names that compare equal kept in a fixed order.
    static QStringList sorted(QStringList names);

private:
    NDIRuntime& runtime() const;
    void poll(); // queue_
    // Stores `names` (sorted) when they differ from the list; true when they did.
    bool replaceNames(const QStringList& names);

    NDIRuntime* runtime_ = nullptr; // null: the process's, looked up when first needed
    mutable std::mutex mutex_;
    QStringList sourceNames_;
    bool started_ = false;
    std::optional<bool> availableOverride_;
    void* finder_ = nullptr; // the runtime's finder instance; queue_ only once polling
    NDIFinderDelegate* delegate_ = nullptr;
    // Delegate notices go through this object, so that notices still queued when the
    // finder goes are dropped.
    std::unique_ptr<QObject> mainContext_;
    std::unique_ptr<SerialQueue> queue_;
    std::unique_ptr<RepeatingTimer> timer_;
};

} // namespace kb
