#pragma once

#include "platform/PixelBuffer.h"

#include <QString>

namespace kb {

// Draws the picture that stands in for a source delivering nothing: dimmed colour bars,
// a dark band across the middle, a large title ("NO SIGNAL" or "SOURCE ERROR") and the
// source's name below it. Keeps no state; any thread.
namespace NoSignalFrameRenderer {

// Title and subtitle texts are drawn as given (no case change, no shortening); an empty
// subtitle is left out. A new buffer on every call, or null when the picture cannot be
// made (invalid size, no memory, no QGuiApplication to draw text with).
WritablePixelBuffer render(const QString& title, const QString& subtitle, int width, int height);

} // namespace NoSignalFrameRenderer
} // namespace kb
