/*
 * Opens the NDI library once, in the constructor, and finds its functions by name when they are
 * first asked for. load() takes the first candidate that opens, then calls its table function and
 * the initialise entry; table_ is set only when all of this has worked. address() keeps each
 * result in an atomic slot, so threads can share lookups without a lock.
 */
#include "capture/video/ndi/NDIRuntime.h"

#include "log/Log.h"

#include <dlfcn.h>

#include <cstdint>
#include <system_error>

namespace kb {

namespace {

// Indexed by the Operation value, so the order must be that of the enumeration. Too few names
// would still compile and leave null entries at the end.
constexpr std::array<const char*, NDIRuntime::kOperationCount> kSymbolNames{
    "NDIlib_find_create_v2",  "NDIlib_find_get_current_sources", "NDIlib_recv_create_v3",
    "NDIlib_recv_capture_v3", "NDIlib_recv_free_video_v2",       "NDIlib_recv_free_audio_v3",
    "NDIlib_recv_get_no_connections", "NDIlib_recv_destroy",     "NDIlib_send_create",
    "NDIlib_send_destroy",    "NDIlib_send_send_video_v2",
};
// The versioned name comes first, so it wins over the plain one within a folder.
constexpr std::array<const char*, 2> kLibraryNames{"libndi.so.5", "libndi.so"};
constexpr const char* kSystemFolder = "/usr/local/lib";

// Marks an operation looked up without success, so that it is looked up (and logged) once.
void* const kMissing = reinterpret_cast<void*>(std::uintptr_t(1));

} // namespace

const char* NDIRuntime::symbolName(Operation operation)
{
    return kSymbolNames[static_cast<std::size_t>(operation)];
}

NDIRuntime& NDIRuntime::shared()
{
    static NDIRuntime runtime(defaultSearchOrder());
    return runtime;
}

std::vector<std::string> NDIRuntime::candidatesIn(const std::vector<std::filesystem::path>& folders)
{
    std::vector<std::string> candidates;
    for (const auto& folder : folders)
        for (const char* name : kLibraryNames)
            candidates.push_back((folder / name).string());
    return candidates;
}

std::vector<std::string> NDIRuntime::defaultSearchOrder()
{
    // For a program at /opt/kb/bin/app the order is /opt/kb/bin/lib, then /usr/local/lib, each
    // with both names, and last the bare names, which leave the search to the loader.
    std::vector<std::filesystem::path> folders;
    if (auto own = ownLibraryFolder(); !own.empty())
        folders.push_back(std::move(own));
    folders.emplace_back(kSystemFolder);
    auto candidates = candidatesIn(folders);
    candidates.insert(candidates.end(), kLibraryNames.begin(), kLibraryNames.end());
    return candidates;
}

std::filesystem::path NDIRuntime::ownLibraryFolder()
{
    std::error_code error;
    // The kernel's link names the running binary whatever the current directory is. On failure the
    // empty result makes defaultSearchOrder() leave this folder out.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || executable.empty() || !executable.is_absolute())
        return {};
    return executable.parent_path() / "lib";
}

NDIRuntime::NDIRuntime(const std::vector<std::string>& candidates)
{
    for (auto& slot : cache_)
        slot.store(nullptr, std::memory_order_relaxed);
    load(candidates);
}

void NDIRuntime::load(const std::vector<std::string>& candidates)
{
    for (const auto& candidate : candidates) {
        // A bare name goes through the default search; anything else must be a full path,
        // so a relative entry can never pick a library up from the current directory.
        const bool bare = candidate.find('/') == std::string::npos;
        if (!bare && !std::filesystem::path(candidate).is_absolute())
            continue;
        // The first library that opens ends the search, even if its setup fails below. RTLD_LOCAL
        // keeps its symbols out of the global scope, so they are looked up through handle_.
        if ((handle_ = ::dlopen(candidate.c_str(), RTLD_LAZY | RTLD_LOCAL))) {
            loadedFrom_ = candidate;
            break;
        }
    }
    if (!handle_) {
        qCInfo(Log::ndi, "libndi.so.5 ikke fundet \u2013 NDI-kilder utilgængelige");
        return;
    }
    const auto loadTable = reinterpret_cast<ndi::LoadFn>(::dlsym(handle_, ndi::kLoadSymbol));
    if (!loadTable) {
        qCWarning(Log::ndi, "NDIlib_v5_load mangler i libndi.so.5");
        return;
    }
    const ndi::V5Table* table = loadTable();
    // The tests run in this order because each needs the one before. A failure leaves table_ null
    // although handle_ is set.
    if (!table || !table->initialize || !table->initialize()) {
        qCWarning(Log::ndi, "NDI initialize() fejlede (CPU ikke understøttet?)");
        return;
    }
    table_ = table;
    qCInfo(Log::ndi, "NDI-runtime indlæst");
}

void* NDIRuntime::address(Operation op) const
{
    if (!available())
        return nullptr;
    auto& slot = cache_[static_cast<std::size_t>(op)];
    void* found = slot.load(std::memory_order_acquire);
    if (!found) {
        found = ::dlsym(handle_, symbolName(op));
        if (!found)
            qCWarning(Log::ndi, "NDI-symbol mangler i libndi.so.5: %s", symbolName(op));
        // Two threads may search for one symbol at once, but only the first result is stored. The
        // other thread's exchange fails and puts the stored value in expected, so both return the
        // same. That value can be kMissing, which the return turns into null.
        void* expected = nullptr;
        if (!slot.compare_exchange_strong(expected, found ? found : kMissing, std::memory_order_acq_rel))
            found = expected; // another thread looked it up first
    }
    return found == kMissing ? nullptr : found;
}

} // namespace kb
