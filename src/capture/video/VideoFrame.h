#pragma once

#include "platform/PixelBuffer.h"

namespace kb {

// One picture as it crosses every boundary: a shared, read-only BGRA buffer and the host
// clock time of the picture in seconds. Copying a frame shares the picture, never the
// pixels, so frames cross threads without copies.
struct VideoFrame {
    PixelBufferRef pixelBuffer;
    double hostSeconds = 0.0;
};

} // namespace kb
