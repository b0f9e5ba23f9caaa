/*
 * Maps marker colours to their text and back; the reverse lookup searches with rawValue itself, so
 * both directions share one table.
 */
#include "project/MarkerColor.h"

namespace kb {

std::string_view rawValue(MarkerColor color)
{
    switch (color) {
    case MarkerColor::green:
        return "green";
    case MarkerColor::yellow:
        return "yellow";
    case MarkerColor::red:
        return "red";
    case MarkerColor::blue:
        return "blue";
    case MarkerColor::purple:
        return "purple";
    case MarkerColor::orange:
        return "orange";
    }
    // Reached only when `color` holds none of the enumerators, for example after a cast.
    return "blue";
}

std::optional<MarkerColor> markerColorFromRawValue(std::string_view raw)
{
    for (MarkerColor color : kAllMarkerColors)
        if (rawValue(color) == raw)
            return color;
    return std::nullopt;
}

} // namespace kb
