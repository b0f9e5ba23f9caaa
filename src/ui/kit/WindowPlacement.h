#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace kb::WindowPlacement {

// Where a window of `size` goes to stand centred over `anchor` (a window's frame, in
// screen coordinates), moved back inside `area` (the screen's available part) where it
// would stick out; a window larger than the area keeps its top-left corner in it.
QPoint centredOver(const QRect& anchor, QSize size, const QRect& area);

// Moves the top-level `window` so that it stands centred over `anchor`'s window, inside
// the available area of that window's screen. Until the anchor's window stands where the
// desktop put it, the window is placed again: when the anchor's window is shown (a dialog
// opened while the main window is still being built) and when a window manager moves it
// to its place after showing it (a dialog opened as the main window appears).
// Main thread only.
void centreOver(QWidget& window, QWidget& anchor);

} // namespace kb::WindowPlacement
