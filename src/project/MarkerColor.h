#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kb {

// The six marker colours. A colour is stored and sent as its text ("green" ...); the
// exporters and views map it to colours of their own, so it carries no display colour.
enum class MarkerColor { green, yellow, red, blue, purple, orange };

// Every colour, in the order the settings and the first-run assistant offer them.
inline constexpr std::array<MarkerColor, 6> kAllMarkerColors = {
    MarkerColor::green, MarkerColor::yellow, MarkerColor::red,
    MarkerColor::blue,  MarkerColor::purple, MarkerColor::orange,
};

// The colour's text: "green", "yellow", "red", "blue", "purple" or "orange".
std::string_view rawValue(MarkerColor color);

// The colour whose text is exactly `raw` (case-sensitive, no trimming), else none.
std::optional<MarkerColor> markerColorFromRawValue(std::string_view raw);

} // namespace kb
