/*
 * Computes the tile grid from its arguments alone: first columns and rows, then the largest tile
 * that fits both ways, then one rectangle per tile.
 */
#include "ui/multiview/MultiviewLayout.h"

#include <algorithm>

namespace kb {

MultiviewLayout multiviewLayout(double viewWidth, double viewHeight, int sourceCount, bool soundboardTile,
                                double spacing)
{
    MultiviewLayout layout;
    if (sourceCount <= 0)
        return layout;
    const int count = sourceCount + (soundboardTile ? 1 : 0);
    const double width = viewWidth - 2 * MultiviewLayout::kPadding;
    const double height = viewHeight - 2 * MultiviewLayout::kPadding;

    layout.columns = count == 1 ? 1 : count <= 4 ? 2 : 3;
    // Integer division rounded up: 7 tiles in 3 columns give (7 + 2) / 3 = 3 rows.
    layout.rows = std::max(1, (count + layout.columns - 1) / layout.columns);
    // For 4 tiles in a 656 × 376 view with spacing 8, the height allows (360 - 8) / 2 × 16 / 9 ≈
    // 312.9 and the width (640 - 8) / 2 = 316, so tiles are about 312.9 × 176.
    const double heightBound = (height - spacing * (layout.rows - 1)) / layout.rows * 16.0 / 9.0;
    const double widthBound = (width - spacing * (layout.columns - 1)) / layout.columns;
    layout.tileWidth = std::max(MultiviewLayout::kMinimumTileWidth, std::min(heightBound, widthBound));
    layout.tileHeight = layout.tileWidth * 9.0 / 16.0;

    const double blockHeight = layout.rows * layout.tileHeight + (layout.rows - 1) * spacing;
    const double top = MultiviewLayout::kPadding + (height - blockHeight) / 2;
    for (int k = 0; k < count; ++k) {
        const int row = k / layout.columns;
        // The last row may be short: with 5 tiles in 3 columns, row 1 holds min(3, 5 - 3) = 2.
        const int inRow = std::min(layout.columns, count - row * layout.columns);
        const double rowWidth = inRow * layout.tileWidth + (inRow - 1) * spacing;
        const double left = MultiviewLayout::kPadding + (width - rowWidth) / 2;
        const int column = k % layout.columns;
        layout.cells.emplace_back(left + column * (layout.tileWidth + spacing),
                                  top + row * (layout.tileHeight + spacing), layout.tileWidth, layout.tileHeight);
    }
    return layout;
}

} // namespace kb
