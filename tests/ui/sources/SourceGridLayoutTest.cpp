// The source grid's arithmetic: the column range from the pane's height, the number of
// sources and the tile-width setting, and where the tiles lie in a width.

#include "ui/sources/SourceGridLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kb {
namespace {

namespace Grid = SourceGridLayout;

TEST(SourceGridLayoutTest, ColumnRangeFollowsHeightCountAndSetting)
{
    struct Case {
        double height;
        int count;
        double setting;
        double minimum, maximum;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        // One source in a short pane: the setting, growing to 1.8 times it.
        {400, 1, 170, 170, 306},
        // No sources count as one.
        {400, 0, 170, 170, 306},
        // Eight sources: the fit falls below 120 and is raised to it.
        {400, 8, 170, 120, 120},
        // Three sources: the fit (about 187) caps the growth.
        {450, 3, 170, 170, (((450.0 - 16 - 16) / 3) - 34) * 16 / 9},
        // A small setting grows to 1.8 times itself.
        {1000, 2, 100, 100, 180},
        // A height that is no number leaves the smallest fit.
        {nan, 1, 170, 120, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " " << c.count << " " << c.setting);
        const Grid::ColumnRange range = Grid::columnRange(c.height, c.count, c.setting);
        EXPECT_NEAR(range.minimum, c.minimum, 1e-9);
        EXPECT_NEAR(range.maximum, c.maximum, 1e-9);
    }
}

TEST(SourceGridLayoutTest, ColumnsShareTheWidthUpToTheMaximumAndAreCentred)
{
    struct Case {
        double width;
        int count;
        Grid::ColumnRange range;
        int columns;
        double columnWidth;
        double left;
    };
    const Case cases[] = {
        {400, 1, {170, 306}, 2, 188, 8},
        {1000, 3, {170, 306}, 5, 190, 9},
        // Capped at the maximum: the narrower grid is centred.
        {1000, 3, {300, 306}, 3, 306, 8 + (984 - (3 * 306 + 16)) / 2},
        // Too narrow for one column at the minimum: it takes what there is.
        {100, 1, {170, 306}, 1, 84, 8},
        {420, 8, {120, 120}, 3, 120, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.range.minimum);
        const Grid::Placement placed = Grid::place(c.width, c.count, c.range);
        EXPECT_EQ(placed.columns, c.columns);
        EXPECT_DOUBLE_EQ(placed.columnWidth, c.columnWidth);
        EXPECT_DOUBLE_EQ(placed.left, std::floor(c.left));
    }
}

TEST(SourceGridLayoutTest, TilesRowByRow)
{
    // Eight 120-wide tiles in three columns: 68 of picture and 34 of caption each.
    const Grid::Placement placed = Grid::place(420, 8, {120, 120});
    EXPECT_DOUBLE_EQ(placed.tileHeight, 102);
    EXPECT_DOUBLE_EQ(placed.contentHeight, 8 + 3 * 102 + 2 * 8 + 8);
    EXPECT_EQ(Grid::tileRect(placed, 0), QRect(22, 8, 120, 102));
    EXPECT_EQ(Grid::tileRect(placed, 4), QRect(150, 118, 120, 102));
    EXPECT_EQ(Grid::tileRect(placed, 7), QRect(150, 228, 120, 102));
    EXPECT_DOUBLE_EQ(Grid::place(420, 0, {120, 120}).contentHeight, 16);
}

} // namespace
} // namespace kb
