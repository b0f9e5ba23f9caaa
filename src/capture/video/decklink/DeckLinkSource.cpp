#include "capture/video/decklink/DeckLinkSource.h"

namespace kb {

DeckLinkSource::DeckLinkSource(std::shared_ptr<DLDevice> device)
    : device_(std::move(device))
{
}

std::optional<Error> DeckLinkSource::start()
{
    return Error{QString::fromLatin1(kErrorDomain), 1,
                 QStringLiteral("DeckLink capture is not available: the Blackmagic Desktop Video driver is not "
                                "installed.")};
}

} // namespace kb
