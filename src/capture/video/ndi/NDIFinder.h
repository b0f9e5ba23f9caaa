#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

namespace kb {

// Receives the finder's "the list of names changed" notice, on the main thread.
class NDIFinderDelegate {
public:
    virtual ~NDIFinderDelegate() = default;
    virtual void ndiSourceListDidChange() = 0;
};

// The NDI sources on the local network, by name, and a one-line runtime status.
//
// This build does not load the NDI runtime: discovery logs once that the runtime is not
// installed and finds nothing, so sourceNames() stays empty and the delegate is never told.
// The runtime loader and the 2-second poll replace startDiscovery() when they exist.
//
// Threads: the names are guarded by the finder's lock; the delegate is main-thread only.
class NDIFinder {
public:
    static constexpr const char* kRuntimeMissingStatus =
        "NDI is not available \u2013 the NDI runtime is not installed.";

    // The process's finder, made on first use.
    static NDIFinder& shared();

    NDIFinder() = default;
    NDIFinder(const NDIFinder&) = delete;
    NDIFinder& operator=(const NDIFinder&) = delete;

    // Starts discovery once; later calls do nothing.
    void startDiscovery();
    bool isDiscoveryStarted() const;

    // The names found, sorted case-insensitively; empty before the first poll.
    QStringList sourceNames() const;
    // What a discovery poll found: kept sorted case-insensitively, and the delegate told
    // when the list changed. The runtime's poll reports here; tests and the UI fixture
    // stand in for the network with it. Main thread.
    void sourcesFound(QStringList names);

    QString statusDescription() const;

    // Whether the NDI runtime library could be loaded; the NDI output is offered only then.
    // False in this build; the runtime loader sets it once it has loaded the library (tests
    // stand in for it). Any thread.
    bool available() const;
    void setAvailable(bool available);

    // Non-owning; the delegate clears itself before it goes. Main thread.
    void setDelegate(NDIFinderDelegate* delegate) { delegate_ = delegate; }
    NDIFinderDelegate* delegate() const { return delegate_; }

private:
    mutable std::mutex mutex_;
    QStringList sourceNames_;
    bool started_ = false;
    bool available_ = false;
    NDIFinderDelegate* delegate_ = nullptr;
};

} // namespace kb
