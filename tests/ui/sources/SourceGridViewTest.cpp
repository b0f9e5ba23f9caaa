// The source grid over a real studio: one numbered tile per source in list order, kept
// per source while the list changes (also when a tile's own menu changes it), the empty
// state, and previews that stop while scrolled out of view.

#include "StudioFixture.h"
#include "UserInput.h"
#include "support/TestSupport.h"

#include "app/state/AppState.h"
#include "ui/kit/FrameView.h"
#include "ui/sources/AddVideoSourceMenu.h"
#include "ui/sources/SourceGridView.h"
#include "ui/sources/SourceTileView.h"

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace kb {
namespace {

using namespace std::chrono_literals;

std::vector<int> numbers(const SourceGridView& grid)
{
    std::vector<int> shown;
    for (const SourceTileView* tile : grid.tiles())
        shown.push_back(tile->shortcutNumber());
    return shown;
}

TEST(SourceGridViewTest, OneNumberedTilePerSourceKeptWhileTheListChanges)
{
    test::StudioFixture fixture;
    ASSERT_TRUE(fixture.useSources(3, 20s));
    AppState& state = fixture.state();
    SourceGridView grid(state, fixture.services());
    test::StudioFixture::grab(grid, {420, 600});

    ASSERT_EQ(grid.tiles().size(), 3u);
    EXPECT_EQ(numbers(grid), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(grid.isEmptyStateShown());
    const std::vector<SourceTileView*> before = grid.tiles();
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(before[i]->source(), state.sources()[i]);

    // The second moves down: the same tiles, renumbered, in the new order.
    state.moveSource(state.sources()[1]->id(), 1);
    const std::vector<SourceTileView*> after = grid.tiles();
    EXPECT_EQ(after, (std::vector<SourceTileView*>{before[0], before[2], before[1]}));
    EXPECT_EQ(numbers(grid), (std::vector<int>{1, 2, 3}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(after[std::size_t(i)]->geometry(), SourceGridLayout::tileRect(grid.placement(), i));

    state.removeSource(state.sources()[0]->id());
    EXPECT_EQ(grid.tiles(), (std::vector<SourceTileView*>{before[2], before[1]}));
    EXPECT_EQ(numbers(grid), (std::vector<int>{1, 2}));
}

// The menu's entries change the list while the menu that belongs to the tile is still
// dispatching its click: the grid must not pull the tile (and its menu) away under it.
TEST(SourceGridViewTest, ATilesOwnMenuChangesTheListSafely)
{
    struct Case {
        const char* entry;
        std::vector<int> order; // the sources' original positions afterwards
    };
    const Case cases[] = {
        {"Remove Source", {0, 2}},
        {"Move Down (becomes 3)", {0, 2, 1}},
        {"Move Up (becomes 1)", {1, 0, 2}},
        {"Reload Source", {0, 1, 2}},
    };
    test::StudioFixture fixture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        ASSERT_TRUE(fixture.useSources(3, 20s));
        AppState& state = fixture.state();
        const auto sources = state.sources();
        SourceGridView grid(state, fixture.services());
        test::StudioFixture::grab(grid, {420, 600});
        QPointer<SourceTileView> second = grid.tiles()[1];

        QMenu* menu = test::rightClick(*second);
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(test::chooseFromMenu(*menu, QString::fromUtf8(c.entry)));
        // The next paint is where a freed tile or menu shows.
        test::StudioFixture::grab(grid, {420, 600});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        ASSERT_EQ(state.sources().size(), c.order.size());
        ASSERT_EQ(grid.tiles().size(), c.order.size());
        for (std::size_t i = 0; i < c.order.size(); ++i) {
            EXPECT_EQ(state.sources()[i], sources[std::size_t(c.order[i])]);
            EXPECT_EQ(grid.tiles()[i]->source(), state.sources()[i]);
            EXPECT_EQ(grid.tiles()[i]->shortcutNumber(), int(i) + 1);
            EXPECT_TRUE(grid.tiles()[i]->isVisible());
        }
        EXPECT_EQ(second.isNull(), c.order.size() == 2) << "a removed tile goes, a kept one stays";
    }
}

TEST(SourceGridViewTest, ColumnsFollowTheHeightTheCountAndTheSetting)
{
    test::StudioFixture fixture;
    ASSERT_TRUE(fixture.useSources(1, 20s));
    AppState& state = fixture.state();
    SourceGridView grid(state, fixture.services());
    test::StudioFixture::grab(grid, {400, 400});
    EXPECT_DOUBLE_EQ(grid.columnRange().minimum, 170);
    EXPECT_DOUBLE_EQ(grid.columnRange().maximum, 306);

    state.settings().setSourceTileMinWidth(200);
    EXPECT_DOUBLE_EQ(grid.columnRange().minimum, 200);

    ASSERT_TRUE(fixture.useSources(8, 20s));
    EXPECT_DOUBLE_EQ(grid.columnRange().minimum, 120);
    EXPECT_DOUBLE_EQ(grid.columnRange().maximum, 120);
    EXPECT_EQ(grid.tiles().front()->width(), 120);
}

TEST(SourceGridViewTest, NoSourcesShowsTheEmptyStateWithTheAddSourceMenu)
{
    test::StudioFixture fixture;
    ASSERT_TRUE(fixture.useSources(0, 20s));
    AppState& state = fixture.state();
    SourceGridView grid(state, fixture.services());
    test::StudioFixture::grab(grid, {420, 500});

    EXPECT_TRUE(grid.tiles().empty());
    ASSERT_TRUE(grid.isEmptyStateShown());
    QWidget* empty = grid.emptyState();
    EXPECT_EQ(empty->y(), SourceGridView::kEmptyStateTop);
    EXPECT_EQ(empty->findChild<QLabel*>(QStringLiteral("noSourcesTitle"))->text(), QStringLiteral("No video sources"));
    EXPECT_EQ(empty->findChild<QLabel*>(QStringLiteral("noSourcesDetail"))->text(), state.deckLinkStatus());
    EXPECT_NE(empty->findChild<AddVideoSourceMenu*>(), nullptr);

    state.addTestPatternSource(1280, 720, 25);
    EXPECT_FALSE(grid.isEmptyStateShown());
    EXPECT_EQ(grid.tiles().size(), 1u);
}

TEST(SourceGridViewTest, TilesScrolledOutOfViewStopTheirPreviews)
{
    test::StudioFixture fixture;
    ASSERT_TRUE(fixture.useSources(8, 20s));
    SourceGridView grid(fixture.state(), fixture.services());
    // Three columns of 120-wide tiles, 102 high: the third row starts below 200.
    test::StudioFixture::grab(grid, {420, 200});
    const auto tiles = grid.tiles();
    ASSERT_EQ(grid.placement().columns, 3);
    const auto ticking = [&tiles](std::size_t index) { return tiles[index]->preview().isTicking(); };
    EXPECT_TRUE(ticking(0));
    EXPECT_TRUE(ticking(5));
    EXPECT_FALSE(ticking(6));
    EXPECT_FALSE(ticking(7));

    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    EXPECT_FALSE(ticking(0));
    EXPECT_FALSE(ticking(2));
    EXPECT_TRUE(ticking(3));
    EXPECT_TRUE(ticking(7));
}

} // namespace
} // namespace kb
