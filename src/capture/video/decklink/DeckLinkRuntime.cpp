/*
 * Opens the driver library, looks up its entry points and wraps the objects they create in owning
 * references. load() fills in the handle and function pointers before handing the runtime out; the
 * const methods afterwards only read them. A failed load still yields a runtime, whose null entry
 * points make the create methods return null and the version queries fall back to their defaults.
 */
#include "capture/video/decklink/DeckLinkRuntime.h"

#include "capture/video/decklink/DeckLinkSymbols.h"
#include "log/Log.h"

#include <dlfcn.h>

#include <cstdlib>

namespace kb {

namespace {

template <class Function>
void resolve(void* handle, const char* name, Function& into)
{
    into = reinterpret_cast<Function>(::dlsym(handle, name));
    if (!into)
        qCInfo(Log::video, "DeckLink-driveren mangler %s", name);
}

} // namespace

std::shared_ptr<DeckLinkRuntime> DeckLinkRuntime::shared()
{
    // Static initialisation runs load() once even when several threads arrive together; a failed
    // load is kept too, not retried.
    static const std::shared_ptr<DeckLinkRuntime> runtime = load(kDefaultLibrary);
    return runtime;
}

std::shared_ptr<DeckLinkRuntime> DeckLinkRuntime::load(const std::string& library)
{
    // The constructor is private, which rules out make_shared.
    std::shared_ptr<DeckLinkRuntime> runtime(new DeckLinkRuntime);
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
    // driver's symbols out of later lookups by other libraries.
    runtime->handle_ = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!runtime->handle_) {
        const char* reason = ::dlerror();
        qCInfo(Log::video, "DeckLink-driver ikke indlæst: %s", reason ? reason : library.c_str());
        return runtime;
    }
    resolve(runtime->handle_, DeckLinkSymbols::kCreateIterator, runtime->createIterator_);
    resolve(runtime->handle_, DeckLinkSymbols::kCreateDiscovery, runtime->createDiscovery_);
    resolve(runtime->handle_, DeckLinkSymbols::kCreateAPIInformation, runtime->createAPIInformation_);
    resolve(runtime->handle_, DeckLinkSymbols::kCreateVideoConversion, runtime->createVideoConversion_);
    return runtime;
}

dl::Ref<dl::IDeckLinkIterator> DeckLinkRuntime::createIterator() const
{
    return createIterator_ ? dl::Ref<dl::IDeckLinkIterator>::adopt(createIterator_()) : nullptr;
}

dl::Ref<dl::IDeckLinkDiscovery> DeckLinkRuntime::createDiscovery() const
{
    return createDiscovery_ ? dl::Ref<dl::IDeckLinkDiscovery>::adopt(createDiscovery_()) : nullptr;
}

dl::Ref<dl::IDeckLinkAPIInformation> DeckLinkRuntime::createAPIInformation() const
{
    return createAPIInformation_ ? dl::Ref<dl::IDeckLinkAPIInformation>::adopt(createAPIInformation_()) : nullptr;
}

bool DeckLinkRuntime::driverIsOutdated() const
{
    const auto information = createAPIInformation();
    if (!information)
        return false;
    std::int64_t version = 0;
    if (information->GetInt(dl::kAttributeAPIVersion, &version) != dl::kOK)
        version = 0;
    // Version 15.0 is 0x0f000000 and counts as outdated, 0x10000000 does not. Going unsigned makes
    // a top byte of 0x80 or more a large version, not a negative one.
    const auto value = std::uint64_t(version);
    return value >= 1 && value < std::uint64_t(kMinimumVersion);
}

QString DeckLinkRuntime::driverVersionString() const
{
    const auto information = createAPIInformation();
    const char* text = nullptr;
    if (!information || information->GetString(dl::kAttributeAPIVersion, &text) != dl::kOK || !text)
        return QString::fromLatin1(kUnknownVersionText);
    QString version = QString::fromUtf8(text);
    // The caller owns the returned text; fromUtf8 has already copied it.
    std::free(const_cast<char*>(text));
    return version;
}

} // namespace kb
