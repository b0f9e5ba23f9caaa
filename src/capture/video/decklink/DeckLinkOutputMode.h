#pragma once

#include "capture/video/decklink/DeckLinkAPI.h"

#include <optional>
#include <vector>

namespace kb::DeckLinkOutputMode {

// One display mode a card's output offers, as its mode iterator describes it.
struct Offer {
    dl::FourCC mode = 0;
    long width = 0;
    long height = 0;
    bool rateKnown = false;
    dl::TimeValue frameDuration = 0;
    dl::TimeScale timeScale = 0;
};

// The mode of exactly `width` × `height` whose rate (timeScale / frameDuration) lies
// nearest `fps`; of equally near modes the first offered wins. None when no mode of that
// size has a known, positive rate.
std::optional<dl::FourCC> choose(const std::vector<Offer>& offers, int width, int height, double fps);

// Every mode `output` offers, in its order; empty when it gives no iterator.
std::vector<Offer> offered(dl::IDeckLinkOutput& output);

} // namespace kb::DeckLinkOutputMode
