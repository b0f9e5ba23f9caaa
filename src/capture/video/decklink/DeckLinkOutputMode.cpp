/*
 * Lists an output's display modes as plain Offer values and picks one for a picture size and rate.
 * Since choose() works only on those values, it needs no card.
 */
#include "capture/video/decklink/DeckLinkOutputMode.h"

#include "capture/video/decklink/DeckLinkRef.h"

#include <cmath>

namespace kb::DeckLinkOutputMode {

std::optional<dl::FourCC> choose(const std::vector<Offer>& offers, int width, int height, double fps)
{
    std::optional<dl::FourCC> best;
    double bestDifference = 1e9;
    for (const Offer& offer : offers) {
        if (offer.width != width || offer.height != height || !offer.rateKnown || offer.frameDuration <= 0)
            continue;
        // With timeScale 60000 and frameDuration 1001 the rate is 59.94, 0.06 from a wanted 60. No
        // tolerance applies: a lone 25 fps mode of the right size is chosen for 60 too.
        const double difference = std::abs(double(offer.timeScale) / double(offer.frameDuration) - fps);
        if (difference < bestDifference) {
            bestDifference = difference;
            best = offer.mode;
        }
    }
    return best;
}

std::vector<Offer> offered(dl::IDeckLinkOutput& output)
{
    std::vector<Offer> offers;
    dl::Ref<dl::IDeckLinkDisplayModeIterator> iterator;
    if (output.GetDisplayModeIterator(iterator.put()) != dl::kOK || !iterator)
        return offers;
    dl::Ref<dl::IDeckLinkDisplayMode> mode;
    // put() releases the previous mode before Next() fills the slot again.
    while (iterator->Next(mode.put()) == dl::kOK && mode) {
        Offer offer;
        offer.mode = mode->GetDisplayMode();
        offer.width = mode->GetWidth();
        offer.height = mode->GetHeight();
        offer.rateKnown = mode->GetFrameRate(&offer.frameDuration, &offer.timeScale) == dl::kOK;
        offers.push_back(offer);
    }
    return offers;
}

} // namespace kb::DeckLinkOutputMode
