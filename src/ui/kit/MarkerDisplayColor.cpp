/*
 * Maps each named marker colour to the design system's colour through a switch with no default, so
 * a value outside the named cases leaves it and comes back gray.
 */
#include "ui/kit/MarkerDisplayColor.h"

#include "ui/kit/DesignSystem.h"

namespace kb {

QColor markerDisplayColor(MarkerColor color)
{
    switch (color) {
    case MarkerColor::green:
        return DesignSystem::green();
    case MarkerColor::yellow:
        return DesignSystem::yellow();
    case MarkerColor::red:
        return DesignSystem::red();
    case MarkerColor::blue:
        return DesignSystem::blue();
    case MarkerColor::purple:
        return DesignSystem::purple();
    case MarkerColor::orange:
        return DesignSystem::orange();
    }
    return DesignSystem::gray();
}

} // namespace kb
