#pragma once

#include "capture/video/ndi/NDIApi.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace kb {

// The NDI runtime library, opened at run time: the process loads it once (shared()) and
// never unloads it; without it NDI is simply unavailable (the finder lists nothing,
// receivers fail with code -1, the sender does not start).
//
// Loading tries each candidate in order and keeps the first that opens (lazy binding,
// symbols kept local), then asks its "NDIlib_v5_load" for the runtime table and calls the
// table's initialise entry. The operations themselves are looked up by exported name, each
// once, when first needed; a missing one is logged once and gives null, which the callers
// treat as described where they use it.
//
// Threads: construction (and so the first shared()) may happen on any thread and is
// guarded; available(), loadedFrom() and operation() are safe from any thread afterwards.
class NDIRuntime {
public:
    enum class Operation {
        findCreateV2,
        findGetCurrentSources,
        recvCreateV3,
        recvCaptureV3,
        recvFreeVideoV2,
        recvFreeAudioV3,
        recvGetNoConnections,
        recvDestroy,
        sendCreate,
        sendDestroy,
        sendSendVideoV2,
    };
    static constexpr std::size_t kOperationCount = 11;
    static const char* symbolName(Operation operation);

    // The process's runtime, loaded from defaultSearchOrder() on the first call.
    static NDIRuntime& shared();

    // Where the process looks, first to last: "libndi.so.5", then "libndi.so", in the
    // application's own "lib" folder beside the executable, then in "/usr/local/lib",
    // then by bare name through the system's default library search. Never the current
    // directory.
    static std::vector<std::string> defaultSearchOrder();
    // The two library names in each folder, in the order given.
    static std::vector<std::string> candidatesIn(const std::vector<std::filesystem::path>& folders);
    // "<folder of the running executable>/lib"; empty when it cannot be found.
    static std::filesystem::path ownLibraryFolder();

    // Loads from `candidates` now (absolute paths or bare names). Tests make runtimes of
    // their own this way; the program uses shared().
    explicit NDIRuntime(const std::vector<std::string>& candidates);
    NDIRuntime(const NDIRuntime&) = delete;
    NDIRuntime& operator=(const NDIRuntime&) = delete;

    // The library opened and its initialise entry succeeded.
    bool available() const { return table_ != nullptr; }
    // The candidate that opened; empty when none did.
    const std::string& loadedFrom() const { return loadedFrom_; }

    // The operation's address as the function type F, or null when the runtime is not
    // available or does not export it.
    template <class F>
    F operation(Operation op) const
    {
        return reinterpret_cast<F>(address(op));
    }

private:
    void load(const std::vector<std::string>& candidates);
    void* address(Operation op) const;

    void* handle_ = nullptr;
    const ndi::V5Table* table_ = nullptr;
    std::string loadedFrom_;
    // Written once each, on first use; a lookup that finds nothing stores kMissing.
    mutable std::array<std::atomic<void*>, kOperationCount> cache_{};
};

} // namespace kb
