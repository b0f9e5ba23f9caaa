// The multiview's grid: columns, rows and the one tile size for each count, which bound
// wins, the centred short last row, the soundboard tile as the last cell, and the
// smallest tile.

#include "ui/multiview/MultiviewLayout.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

constexpr double kMultiviewSpacing = 6;
constexpr double kLayoutTolerance = 0.01;

TEST(MultiviewLayoutTest, ColumnsRowsAndTileSize)
{
    struct Case {
        const char* what;
        double width;
        double height;
        int sources;
        bool soundboard;
        int columns;
        int rows;
        double tileWidth;
    };
    // The areas are given with the 8-pixel padding around them.
    const Case cases[] = {
        {"six sources, width-bound", 1600, 900, 6, false, 3, 2, 524},
        {"three sources, height-bound", 1200, 550, 3, false, 2, 2, (534.0 - 6) / 2 * 16 / 9},
        {"one source fills the area at 16:9", 1000, 1000, 1, false, 1, 1, 984},
        {"two sources", 1000, 600, 2, false, 2, 1, (984.0 - 6) / 2},
        {"four sources", 1000, 500, 4, false, 2, 2, (484.0 - 6) / 2 * 16 / 9},
        {"four and the soundboard count as five", 1600, 900, 4, true, 3, 2, 524},
        {"five sources", 1600, 900, 5, false, 3, 2, 524},
        {"sixteen sources", 1600, 900, 16, false, 3, 6, (884.0 - 5 * 6) / 6 * 16 / 9},
        {"a tiny area still gives 40-wide tiles", 30, 20, 6, false, 3, 2, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MultiviewLayout layout = multiviewLayout(c.width, c.height, c.sources, c.soundboard, kMultiviewSpacing);
        EXPECT_EQ(layout.columns, c.columns);
        EXPECT_EQ(layout.rows, c.rows);
        EXPECT_NEAR(layout.tileWidth, c.tileWidth, kLayoutTolerance);
        EXPECT_NEAR(layout.tileHeight, c.tileWidth * 9 / 16, kLayoutTolerance);
        ASSERT_EQ(layout.cells.size(), std::size_t(c.sources + (c.soundboard ? 1 : 0)));
        for (const QRectF& cell : layout.cells) {
            EXPECT_NEAR(cell.width(), layout.tileWidth, kLayoutTolerance);
            EXPECT_NEAR(cell.height(), layout.tileHeight, kLayoutTolerance);
        }
    }
}

TEST(MultiviewLayoutTest, WorkedFiguresAndPlacement)
{
    // Six in 1584 × 884 (1600 × 900 less the padding): 3 × 2 tiles of 524 × 294.75, the
    // block centred: 8 + (884 − 595.5) / 2 from the top.
    const MultiviewLayout six = multiviewLayout(1600, 900, 6, false, kMultiviewSpacing);
    EXPECT_DOUBLE_EQ(six.tileWidth, 524);
    EXPECT_DOUBLE_EQ(six.tileHeight, 294.75);
    EXPECT_DOUBLE_EQ(six.cells[0].left(), 8);
    EXPECT_DOUBLE_EQ(six.cells[0].top(), 8 + (884 - 595.5) / 2);
    EXPECT_DOUBLE_EQ(six.cells[2].left(), 8 + 2 * (524 + 6));
    EXPECT_DOUBLE_EQ(six.cells[3].top(), six.cells[0].top() + 294.75 + 6);

    // Three in 1184 × 534: 469.33 × 264, the third alone in the second row and centred.
    const MultiviewLayout three = multiviewLayout(1200, 550, 3, false, kMultiviewSpacing);
    EXPECT_NEAR(three.tileWidth, 469.33, kLayoutTolerance);
    EXPECT_DOUBLE_EQ(three.tileHeight, 264);
    EXPECT_DOUBLE_EQ(three.cells[2].center().x(), 600);
    EXPECT_DOUBLE_EQ(three.cells[0].top(), 8);
    EXPECT_DOUBLE_EQ(three.cells[2].top(), 8 + 264 + 6);
    EXPECT_DOUBLE_EQ(three.cells[0].center().x() + three.cells[1].center().x(), 1200);

    // Four and the soundboard: the soundboard is the fifth cell, second in row 2, and
    // that row of two sits in the middle.
    const MultiviewLayout withSoundboard = multiviewLayout(1600, 900, 4, true, kMultiviewSpacing);
    const QRectF soundboard = withSoundboard.cells[4];
    EXPECT_DOUBLE_EQ(soundboard.top(), withSoundboard.cells[3].top());
    EXPECT_GT(soundboard.top(), withSoundboard.cells[0].top());
    EXPECT_DOUBLE_EQ(withSoundboard.cells[3].center().x() + soundboard.center().x(), 1600);

    // A tiny area: 40 × 22.5, overflowing it.
    const MultiviewLayout tiny = multiviewLayout(30, 20, 6, true, kMultiviewSpacing);
    EXPECT_DOUBLE_EQ(tiny.tileWidth, 40);
    EXPECT_DOUBLE_EQ(tiny.tileHeight, 22.5);
}

TEST(MultiviewLayoutTest, NoSourcesNoTilesNotEvenTheSoundboard)
{
    const MultiviewLayout none = multiviewLayout(1600, 900, 0, true, kMultiviewSpacing);
    EXPECT_TRUE(none.cells.empty());
    EXPECT_EQ(none.columns, 0);
}

} // namespace
} // namespace kb
