#pragma once

#include "project/SessionManifest.h"

#include <QColor>

#include <string>
#include <vector>

namespace kb {

// What the audio timeline's lanes and ruler draw at one redraw: whether a recording runs,
// how long it has run (seconds since its zero; 0 while idle, at least 1 once recording)
// and its markers and sync points so far. A plain value, so the timeline (every half
// second) or a test can hand in any moment.
struct TimelineMoment {
    bool isRecording = false;
    double totalSeconds = 0;
    std::vector<SessionManifest::Marker> markers;
    std::vector<double> syncOffsets;

    // Markers and sync points are drawn only while recording and T > 0 (finite).
    bool showsRecording() const;

    bool operator==(const TimelineMoment&) const = default;
};

// A marker's colour in the lanes and on the ruler: the six marker colour names map to
// the desktop's colours of that name; any other name (a session from elsewhere) is white.
QColor timelineMarkerColor(const std::string& name);

} // namespace kb
