#pragma once

#include <QRect>
#include <QSize>

#include <vector>

namespace kb::SourceGridLayout {

// Where the source grid puts its tiles: pure arithmetic, in logical pixels.
//
// Each tile is its 16:9 picture plus kCaptionAllowance under it (4 of spacing and the
// caption row). The grid is padded 8 on every side, with 8 between columns and rows.

inline constexpr double kPadding = 8;
inline constexpr double kSpacing = 8;
inline constexpr double kCaptionAllowance = 34;
inline constexpr double kSmallestFit = 120;
inline constexpr double kGrowthLimit = 1.8;

struct ColumnRange {
    double minimum = 0;
    double maximum = 0;
};

// The range of a column's width for a pane `paneHeight` high with `sourceCount` tiles
// and the tile-width setting `minimumTileWidth`: tiles shrink below the setting (never
// below 120) so that all of them fit the height in one column, and grow to at most 1.8
// times the setting. Heights and settings that are not finite count as 0.
ColumnRange columnRange(double paneHeight, int sourceCount, double minimumTileWidth);

struct Placement {
    int columns = 1;
    double columnWidth = 0;
    // The left edge of the first column: the columns are centred in the width.
    double left = kPadding;
    // The height of one tile and of the whole grid, padding included.
    double tileHeight = 0;
    double contentHeight = 0;
};

// The height of a tile `width` wide.
double tileHeight(double width);

// How `count` tiles lie in a width of `availableWidth` (the whole scrolling width):
// as many columns as fit at the minimum width, sharing the width equally but none wider
// than the maximum. When even one column does not fit at the minimum, it takes what
// there is.
Placement place(double availableWidth, int count, ColumnRange range);

// The rectangle of tile `index` (0-based, in list order, row by row).
QRect tileRect(const Placement& placement, int index);

} // namespace kb::SourceGridLayout
