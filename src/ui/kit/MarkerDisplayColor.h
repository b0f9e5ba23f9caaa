#pragma once

#include "project/MarkerColor.h"

#include <QColor>

namespace kb {

// The display colour of a marker colour: the desktop's colour of that name. Shared by the
// marker settings, the first-run assistant, the audio timeline and the player's scrubber;
// each picks its own colour for a name that is not a marker colour. Any thread.
QColor markerDisplayColor(MarkerColor color);

} // namespace kb
