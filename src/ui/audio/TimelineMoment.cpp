/*
 * Decides whether a moment has a recording to draw, and turns a marker's colour name into a
 * colour.
 */
#include "ui/audio/TimelineMoment.h"

#include "project/MarkerColor.h"
#include "ui/kit/MarkerDisplayColor.h"

#include <cmath>

namespace kb {

bool TimelineMoment::showsRecording() const
{
    // Infinity would pass the comparison with zero, hence the separate finite test.
    return isRecording && std::isfinite(totalSeconds) && totalSeconds > 0;
}

QColor timelineMarkerColor(const std::string& name)
{
    const std::optional<MarkerColor> colour = markerColorFromRawValue(name);
    if (!colour)
        return Qt::white;
    return markerDisplayColor(*colour);
}

} // namespace kb
