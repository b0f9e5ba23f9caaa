/*
 * Works out the grid from plain numbers, keeping no state. columnRange() turns the pane's height,
 * the tile count and the setting into limits for the column width; place() turns those and the
 * available width into columns, and tileRect() maps the result to single tiles.
 */
#include "ui/sources/SourceGridLayout.h"

#include <algorithm>
#include <cmath>

namespace kb::SourceGridLayout {
namespace {

double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0;
}

} // namespace

ColumnRange columnRange(double paneHeight, int sourceCount, double minimumTileWidth)
{
    const double height = finiteOrZero(paneHeight);
    const double setting = std::max(0.0, finiteOrZero(minimumTileWidth));
    const int k = std::max(sourceCount, 1);
    // The width at which k tiles in one column fill the height: 600 high with 4 tiles leaves (600
    // - 16 - 24) / 4 = 140 each, less 34 is 106, so about 188 wide. With a setting of 240 both
    // limits become 188.
    double fit = ((height - 2 * kPadding - kSpacing * (k - 1)) / k - kCaptionAllowance) * 16.0 / 9.0;
    fit = std::max(fit, kSmallestFit);
    const double minimum = std::min(fit, setting);
    const double maximum = std::max(minimum, std::min(fit, kGrowthLimit * setting));
    return {minimum, maximum};
}

double tileHeight(double width)
{
    return std::round(width * 9.0 / 16.0) + kCaptionAllowance;
}

Placement place(double availableWidth, int count, ColumnRange range)
{
    Placement placement;
    const double inner = std::max(1.0, finiteOrZero(availableWidth) - 2 * kPadding);
    const double minimum = std::max(1.0, range.minimum);
    const double maximum = std::max(minimum, range.maximum);
    // The last column has no gap after it, hence the spacing added on both sides: 784 inside at a
    // minimum of 200 gives 792 / 208, so 3 columns, which share (784 - 16) / 3 = 256 each.
    placement.columns = std::max(1, int(std::floor((inner + kSpacing) / (minimum + kSpacing))));
    const double shared = (inner - kSpacing * (placement.columns - 1)) / placement.columns;
    placement.columnWidth = std::floor(std::min(maximum, shared));
    const double gridWidth = placement.columns * placement.columnWidth + kSpacing * (placement.columns - 1);
    placement.left = kPadding + std::floor((inner - gridWidth) / 2);
    placement.tileHeight = tileHeight(placement.columnWidth);
    const int rows = count <= 0 ? 0 : (count + placement.columns - 1) / placement.columns;
    placement.contentHeight =
        2 * kPadding + rows * placement.tileHeight + std::max(0, rows - 1) * kSpacing;
    return placement;
}

QRect tileRect(const Placement& placement, int index)
{
    // The division relies on place() keeping columns at 1 or more.
    const int row = index / placement.columns;
    const int column = index % placement.columns;
    const double x = placement.left + column * (placement.columnWidth + kSpacing);
    const double y = kPadding + row * (placement.tileHeight + kSpacing);
    return QRect(int(x), int(y), int(placement.columnWidth), int(placement.tileHeight));
}

} // namespace kb::SourceGridLayout
