#pragma once

#include "capture/video/decklink/DeckLinkAPI.h"
#include "capture/video/decklink/DeckLinkRef.h"

#include <QString>

#include <memory>
#include <string>

namespace kb {

// The DeckLink driver ("Desktop Video"), loaded at run time.
//
// The driver library is opened with dlopen by its bare name, so the dynamic linker's
// default search (LD_LIBRARY_PATH, the cache, the system folders) finds it and the
// current directory never does. Its entry points come from one table (DeckLinkSymbols);
// each may be missing, which is logged once and then reads as "not available". The
// library stays loaded for the life of the process: driver threads may still call into
// callbacks of ours after the last object is released.
//
// Thread-safe: the entry points are resolved once, when the runtime is made.
class DeckLinkRuntime {
public:
    static constexpr const char* kDefaultLibrary = "libDeckLinkAPI.so";
    // The oldest driver capture works with, as the driver encodes versions (major number
    // in the top byte), and as text.
    static constexpr std::int64_t kMinimumVersion = 0x10000000;
    static constexpr const char* kMinimumVersionText = "16.0";
    static constexpr const char* kUnknownVersionText = "ukendt";

    // The process's runtime: kDefaultLibrary, loaded on first use.
    static std::shared_ptr<DeckLinkRuntime> shared();
    // A runtime over the library at `library` (a path, or a bare name for the default
    // search). Never null; isLoaded() says whether the library opened.
    static std::shared_ptr<DeckLinkRuntime> load(const std::string& library);

    DeckLinkRuntime(const DeckLinkRuntime&) = delete;
    DeckLinkRuntime& operator=(const DeckLinkRuntime&) = delete;

    bool isLoaded() const { return handle_ != nullptr; }

    // New objects with one reference each, or null when the driver or its entry point
    // is missing or gives none.
    dl::Ref<dl::IDeckLinkIterator> createIterator() const;
    dl::Ref<dl::IDeckLinkDiscovery> createDiscovery() const;
    dl::Ref<dl::IDeckLinkAPIInformation> createAPIInformation() const;

    // True when the installed driver reports a version older than kMinimumVersion; a
    // driver that reports none (0), or no driver, is not outdated.
    bool driverIsOutdated() const;
    // The driver's version text, or kUnknownVersionText.
    QString driverVersionString() const;

private:
    DeckLinkRuntime() = default;

    void* handle_ = nullptr;
    dl::CreateIteratorFunction createIterator_ = nullptr;
    dl::CreateDiscoveryFunction createDiscovery_ = nullptr;
    dl::CreateAPIInformationFunction createAPIInformation_ = nullptr;
    dl::CreateVideoConversionFunction createVideoConversion_ = nullptr;
};

} // namespace kb
