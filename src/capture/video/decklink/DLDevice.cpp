/*
 * Sets up a card's identity, from given values or by asking the driver, and shuts both directions
 * down at the end of its life. A card made without a driver object keeps a null deckLink_, which
 * supportsPlayback() uses to choose its answer.
 */
#include "capture/video/decklink/DLDevice.h"

#include "capture/video/decklink/DeckLinkInputCallback.h"
#include "capture/video/decklink/DeckLinkRuntime.h"
#include "capture/video/decklink/UyvyOutputConverter.h"
#include "platform/PixelBufferPool.h"

#include <cstdlib>

namespace kb {

DLDevice::DLDevice(QString displayName, std::int64_t persistentID)
    : displayName_(std::move(displayName)), persistentID_(persistentID)
{
}

DLDevice::DLDevice(std::shared_ptr<const DeckLinkRuntime> runtime, dl::IDeckLink* card)
    : runtime_(std::move(runtime)), deckLink_(dl::Ref<dl::IDeckLink>::retain(card))
{
    const char* name = nullptr;
    if (!card || card->GetDisplayName(&name) != dl::kOK) {
        displayName_ = QStringLiteral("DeckLink");
    } else if (name) {
        displayName_ = QString::fromUtf8(name);
        // The driver allocates the name and leaves it to the caller to free.
        std::free(const_cast<char*>(name));
    }
    if (const auto attributes = dl::query<dl::IDeckLinkProfileAttributes>(card, dl::kIIDProfileAttributes)) {
        std::int64_t id = 0;
        if (attributes->GetInt(dl::kAttributePersistentID, &id) == dl::kOK)
            persistentID_ = id;
    }
}

DLDevice::~DLDevice()
{
    // Capture has to end before the members go, because the input callback holds a plain pointer
    // to this object.
    stopCapture();
    stopOutput();
}

QString DLDevice::resultHex(dl::Result result)
{
    // The cast keeps a negative result at eight digits: -1 shows as 0xffffffff.
    return QStringLiteral("0x%1").arg(std::uint32_t(result), 8, 16, QLatin1Char('0'));
}

bool DLDevice::supportsPlayback() const
{
    if (!deckLink_)
        return playbackListed_;
    const auto attributes = dl::query<dl::IDeckLinkProfileAttributes>(deckLink_.get(), dl::kIIDProfileAttributes);
    std::int64_t support = 0;
    return attributes && attributes->GetInt(dl::kAttributeVideoIOSupport, &support) == dl::kOK
           && (support & dl::kVideoIOSupportsPlayback) != 0;
}

} // namespace kb
