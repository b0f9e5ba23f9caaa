#pragma once

#include <QPalette>

class QApplication;

namespace kb {

// The studio's appearance: dark whatever the desktop's theme, so pictures are judged
// against a dark surround. Main thread only.
namespace DarkAppearance {

QPalette palette();
// Gives the application the studio's style (Fusion with the dark touches of StudioStyle)
// and palette(), for every window and dialog, and Qt's own dialogs in place of the
// desktop's. Safe to call again.
void apply(QApplication& application);

} // namespace DarkAppearance
} // namespace kb
