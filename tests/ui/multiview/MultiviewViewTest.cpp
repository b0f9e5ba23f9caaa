// The multiview over the studio fixture's real state: its tiles and their numbering,
// when the soundboard tile shows, the empty state, cutting by click (and that the arm
// toggle never cuts), the RECORD and REC badges during a recording, and names that are
// never markup.

#include "StudioFixture.h"
#include "ViewTestSupport.h"
#include "support/TestSupport.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/AudioTrack.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/FrameView.h"
#include "ui/multiview/DotBadge.h"
#include "ui/multiview/MultiviewTileView.h"
#include "ui/multiview/MultiviewView.h"
#include "ui/multiview/SoundboardTileView.h"
#include "ui/sources/SourceArmButton.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace kb {
namespace {

using namespace std::chrono_literals;

// Builds the multiview over the fixture's live state, then changes sources, settings, the program
// source or the recording and reads the tiles back. The view must follow these changes
// synchronously, since the tests inspect it without waiting. A tile pointer stays usable only
// while its tile exists, so tests fetch it again after the tile has been taken away.
class MultiviewViewTest : public testing::Test {
protected:
    AppState& state() { return fixture.state(); }

    // Grabbing gives the view its size and layout before a test reads any geometry. With the
    // default size and a gap of 6, three columns are (1600 − 16 − 2 × 6) / 3 = 524 wide.
    std::unique_ptr<MultiviewView> grabbedView(QSize size = {1600, 900})
    {
        auto view = std::make_unique<MultiviewView>(state(), 6);
        test::StudioFixture::grab(*view, size);
        return view;
    }

    void removeSoundboardTracks()
    {
        // The ids are collected first because removing a track changes the list that the loop
        // walks through.
        std::vector<QUuid> ids;
        for (const auto& track : state().audioEngine().tracks())
            if (track->isSoundboard())
                ids.push_back(track->id());
        for (const QUuid& id : ids)
            state().audioEngine().removeTrack(id);
    }

    test::StudioFixture fixture;
};

TEST_F(MultiviewViewTest, OneTilePerSourceNumberedInListOrderAndAllTheSameSize)
{
    ASSERT_TRUE(fixture.useSources(6, 20s));
    // A soundboard tile would be a seventh cell and force a third row. Tiles would then be (884 −
    // 2 × 6) / 3 = 290.67 high and about 516.7 wide, not the 524 expected below.
    state().settings().setSoundboardTileInMultiview(false);
    const auto view = grabbedView();
    ASSERT_EQ(view->tiles().size(), 6u);
    for (std::size_t k = 0; k < 6; ++k) {
        MultiviewTileView* tile = view->tiles()[k];
        EXPECT_EQ(tile->source(), state().sources()[k]);
        // Badge numbers start at 1 and follow the position in the source list, so index 0 reads
        // CAM 1.
        EXPECT_EQ(tile->cameraBadge().text(),
                  QStringLiteral("CAM %1 \u2013 %2").arg(k + 1).arg(state().sources()[k]->name()));
        // 524 × 294.75 rounded from the cell's edges.
        EXPECT_NEAR(tile->width(), 524, 1);
        EXPECT_NEAR(tile->height(), 294.75, 1);
        EXPECT_EQ(tile->preview().preferredFPS(), 50);
        EXPECT_TRUE(tile->preview().isTicking());
    }

    // Removing a source renumbers the rest and keeps their tiles.
    MultiviewTileView* third = view->tiles()[2];
    state().removeSource(state().sources()[0]->id());
    ASSERT_EQ(view->tiles().size(), 5u);
    EXPECT_EQ(view->tiles()[1], third);
    // The tile at index 2, which read CAM 3, is now at index 1 and must read CAM 2.
    EXPECT_TRUE(third->cameraBadge().text().startsWith(QStringLiteral("CAM 2 \u2013 ")));
}

TEST_F(MultiviewViewTest, TheSoundboardTileNeedsBothTheTrackAndTheSetting)
{
    ASSERT_TRUE(fixture.useSources(4, 20s));
    // Removed before the view is built, so that the setting is the one condition fulfilled at
    // first.
    removeSoundboardTracks();
    state().settings().setSoundboardTileInMultiview(true);
    const auto view = grabbedView();
    EXPECT_EQ(view->soundboardTile(), nullptr) << "the setting without a soundboard track";
    // Four cells make two columns and a fifth makes three, so the column count shows whether the
    // soundboard takes part in the grid and not merely whether its tile exists.
    EXPECT_EQ(view->currentLayout().columns, 2);

    state().audioEngine().addSoundboardTrack();
    ASSERT_TRUE(state().hasSoundboardTrack());
    ASSERT_NE(view->soundboardTile(), nullptr);
    EXPECT_EQ(view->currentLayout().columns, 3);
    // The fifth cell, in the second row beside the fourth source.
    EXPECT_EQ(view->soundboardTile()->geometry().top(), view->tiles()[3]->geometry().top());
    EXPECT_GT(view->soundboardTile()->geometry().left(), view->tiles()[3]->geometry().left());
    EXPECT_EQ(view->soundboardTile()->size(), view->tiles()[0]->size());

    state().settings().setSoundboardTileInMultiview(false);
    EXPECT_EQ(view->soundboardTile(), nullptr) << "a soundboard track without the setting";
    EXPECT_EQ(view->currentLayout().columns, 2);

    // Nothing plays: "–", a gray dot, no progress.
    state().settings().setSoundboardTileInMultiview(true);
    // Fetched anew, because the earlier tile was gone while the setting was off.
    SoundboardTileView* tile = view->soundboardTile();
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->titleLabel().text(), QStringLiteral("\u2013"));
    EXPECT_EQ(tile->badge().text(), QStringLiteral("SOUNDBOARD"));
    EXPECT_EQ(tile->badge().dotColor(), DesignSystem::gray());
    EXPECT_EQ(tile->progressView(), nullptr);
}

TEST_F(MultiviewViewTest, WithoutSourcesOnlyThePlaceholder)
{
    ASSERT_TRUE(fixture.useSources(0, 20s));
    // Track and setting are both in place, so the missing soundboard tile can only be due to the
    // missing sources.
    state().audioEngine().addSoundboardTrack();
    state().settings().setSoundboardTileInMultiview(true);
    const auto view = grabbedView({800, 450});
    EXPECT_TRUE(view->isEmptyStateShown());
    EXPECT_TRUE(view->tiles().empty());
    EXPECT_EQ(view->soundboardTile(), nullptr);
    const auto* title = view->emptyState()->findChild<QLabel*>(QStringLiteral("noSourcesTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("No video sources"));
    const auto* detail = view->emptyState()->findChild<QLabel*>(QStringLiteral("noSourcesDetail"));
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->text(), state().deckLinkStatus());
    // The status text is shown literally, so any markup characters in it are not interpreted.
    EXPECT_EQ(detail->textFormat(), Qt::PlainText);

    // The first source ends the empty state and also brings in the soundboard tile, whose two
    // conditions were already met.
    state().addTestPatternSource(1280, 720, 25);
    EXPECT_FALSE(view->isEmptyStateShown());
    EXPECT_EQ(view->tiles().size(), 1u);
    EXPECT_NE(view->soundboardTile(), nullptr);
}

TEST_F(MultiviewViewTest, AClickCutsExceptOnTheOnAirTileAndTheArmToggleNeverCuts)
{
    ASSERT_TRUE(fixture.useSources(3, 20s));
    state().cut(state().sources()[0]->id());
    const auto view = grabbedView();
    MultiviewTileView* onAir = view->tiles()[0];
    MultiviewTileView* other = view->tiles()[1];
    ASSERT_TRUE(onAir->isOnAir());

    // The spy starts after the opening cut, so a count of 0 means that the click on the on-air
    // tile emitted nothing.
    QSignalSpy programChanges(&state(), &AppState::programSourceIDChanged);
    QTest::mouseClick(onAir, Qt::LeftButton, {}, onAir->rect().center());
    EXPECT_EQ(programChanges.count(), 0);

    SourceArmButton& arm = other->armButton();
    // The state before the click is kept, because the test asks for a change and does not assume
    // which way the toggle starts.
    const bool armed = other->source()->isArmedForRecording();
    // The button lies on a tile that cuts when clicked, so it must keep the click to itself.
    // Otherwise arming a source during a show would also put it on air.
    QTest::mouseClick(&arm, Qt::LeftButton, {}, arm.rect().center());
    EXPECT_NE(other->source()->isArmedForRecording(), armed);
    EXPECT_EQ(state().programSourceID(), onAir->source()->id());

    QTest::mouseClick(other, Qt::LeftButton, {}, other->rect().center());
    EXPECT_EQ(state().programSourceID(), other->source()->id());
    EXPECT_TRUE(other->isOnAir());
    EXPECT_FALSE(onAir->isOnAir());

    // The red frame and dot moved at once.
    const QImage picture = test::StudioFixture::grab(*view, view->size());
    // One pixel below the tile's top edge, halfway along it, lies within the frame. Tile geometry
    // is relative to the view, so the point fits the picture of the whole view.
    const QPoint edge = other->geometry().topLeft() + QPoint(other->width() / 2, 1);
    EXPECT_TRUE(test::near(picture.pixel(edge), DesignSystem::red(), 2));
    EXPECT_EQ(other->cameraBadge().dotColor(), DesignSystem::red());
    EXPECT_EQ(onAir->cameraBadge().dotColor(), DesignSystem::gray());
}

TEST_F(MultiviewViewTest, RecordBadgesOnArmedTilesAndRecOnTheOnAirTileOnlyWhileRecording)
{
    ASSERT_TRUE(fixture.useSources(3, 20s));
    state().cut(state().sources()[0]->id());
    // With the first source on air and the third disarmed, the three tiles cover armed and on air,
    // armed only, and neither.
    state().sources()[2]->setArmedForRecording(false);
    const auto view = grabbedView();
    for (MultiviewTileView* tile : view->tiles()) {
        EXPECT_FALSE(tile->isRecordBadgeShown());
        EXPECT_FALSE(tile->isRecIndicatorShown());
    }

    ASSERT_TRUE(fixture.setRecording(true));
    const auto& tiles = view->tiles();
    EXPECT_TRUE(tiles[0]->isRecordBadgeShown() && tiles[0]->isRecIndicatorShown()) << "armed and on air";
    EXPECT_TRUE(tiles[1]->isRecordBadgeShown() && !tiles[1]->isRecIndicatorShown()) << "armed";
    EXPECT_FALSE(tiles[2]->isRecordBadgeShown() || tiles[2]->isRecIndicatorShown()) << "not armed";

    // The disarmed source on air gets REC but still no RECORD.
    state().cut(state().sources()[2]->id());
    EXPECT_TRUE(tiles[2]->isRecIndicatorShown());
    EXPECT_FALSE(tiles[2]->isRecordBadgeShown());
    EXPECT_FALSE(tiles[0]->isRecIndicatorShown());

    ASSERT_TRUE(fixture.setRecording(false));
    // Arming and the program source have not changed since the last check, so the badges disappear
    // because the recording ended.
    for (MultiviewTileView* tile : tiles) {
        EXPECT_FALSE(tile->isRecordBadgeShown());
        EXPECT_FALSE(tile->isRecIndicatorShown());
    }
}

TEST_F(MultiviewViewTest, SourceNamesArePlainText)
{
    ASSERT_TRUE(fixture.useSources(1, 20s));
    state().renameSource(state().sources()[0]->id(), QStringLiteral("<b>x"));
    const auto view = grabbedView({640, 400});
    // shownText() is the text after any shortening, so the view is made wide enough for the full
    // name to fit.
    EXPECT_EQ(view->tiles()[0]->cameraBadge().shownText(), QStringLiteral("CAM 1 \u2013 <b>x"));
}

} // namespace
} // namespace kb
