#pragma once

#include "platform/PixelBufferPool.h"

#include <memory>

namespace kb {

// Fits BGRA pictures of any size into a fixed canvas: scaled as large as fits with the
// aspect ratio kept, centred, the rest opaque black. Used wherever one fixed picture
// size must come out of sources of mixed sizes (cameras without the studio's size, movie
// writers, output pumps, the call's program return); each user keeps one scaler per
// canvas size.
//
// scale() changes nothing in the scaler, so several threads may call it at once.
class FrameScaler {
public:
    // Where the fitted picture lies in the canvas, in pixels from the top-left corner.
    struct Placement {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool operator==(const Placement&) const = default;
    };

    FrameScaler(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    bool isValid() const { return pool_ != nullptr; }

    // A new canvas-sized picture that only the caller holds, or null when there is no
    // pool or no buffer. The source picture is read in place and left untouched.
    WritablePixelBuffer scale(const PixelBuffer& picture) const;

    // The fit of a w × h picture into a W × H canvas: s = min(W/w, H/h); fitted sizes are
    // the whole parts of s × w and s × h rounded down to even numbers (at most W and H);
    // offsets are half the leftover by integer division, the horizontal one made even.
    static Placement fit(int sourceWidth, int sourceHeight, int canvasWidth, int canvasHeight);

private:
    int width_;
    int height_;
    std::unique_ptr<PixelBufferPool> pool_;
};

} // namespace kb
