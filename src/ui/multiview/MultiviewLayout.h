#pragma once

#include <QRectF>

#include <vector>

namespace kb {

// Where the multiview puts its tiles: every tile of one size at 16:9, in 1, 2 or 3
// columns (for 1, up to 4, and 5 or more tiles), rows `spacing` apart, each row centred
// on its own (so a short last row sits in the middle) and the block of rows centred in
// the view less 8 pixels of padding on every side.
//
// Sizes are logical pixels and kept fractional; the view rounds them when it places
// widgets. The width is the smaller of what the height and the width allow, but never
// below 40, so a tiny view gets 40 × 22.5 tiles that may overflow it.
struct MultiviewLayout {
    static constexpr double kPadding = 8;
    static constexpr double kMinimumTileWidth = 40;

    int columns = 0;
    int rows = 0;
    double tileWidth = 0;
    double tileHeight = 0;
    // One rectangle per tile, in the view's coordinates: the `sourceCount` sources in
    // list order, then the soundboard tile when asked for.
    std::vector<QRectF> cells;
};

// The layout of `sourceCount` source tiles, and the soundboard tile after them when
// `soundboardTile`, in a view of `viewWidth` × `viewHeight`. No sources: no tiles at all
// (the view shows its empty state), also no soundboard tile.
MultiviewLayout multiviewLayout(double viewWidth, double viewHeight, int sourceCount, bool soundboardTile,
                                double spacing);

} // namespace kb
