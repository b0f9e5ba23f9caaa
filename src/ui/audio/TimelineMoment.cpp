#include "ui/audio/TimelineMoment.h"

#include "project/MarkerColor.h"
#include "ui/kit/DesignSystem.h"

#include <cmath>

namespace kb {

bool TimelineMoment::showsRecording() const
{
    return isRecording && std::isfinite(totalSeconds) && totalSeconds > 0;
}

QColor timelineMarkerColor(const std::string& name)
{
    const std::optional<MarkerColor> colour = markerColorFromRawValue(name);
    if (!colour)
        return Qt::white;
    switch (*colour) {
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
    return Qt::white;
}

} // namespace kb
