// The soundboard tile and its progress over a model the test sets: what plays, the
// accent, the progress from the renderer's snapshot (another sound's counts as none),
// the 2-pixel stub at 0, and the remaining-time text.

#include "StudioFixture.h"
#include "ViewTestSupport.h"

#include "ui/kit/DesignSystem.h"
#include "ui/kit/SoundRemainingLabel.h"
#include "ui/multiview/DotBadge.h"
#include "ui/multiview/SoundboardTileProgressView.h"
#include "ui/multiview/SoundboardTileView.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace kb {
namespace {

using Snapshot = SoundboardRenderer::PlayingSnapshot;

// Checks the remaining-time text on its own, then the soundboard tile and its progress bar over
// values held by the test. The tile and the bar read their data through callbacks, so a test
// changes the values first and then refreshes, grabs or queries the view.
TEST(SoundRemainingLabelTest, Cases)
{
    const QUuid sound = QUuid::createUuid();
    struct Case {
        const char* what;
        std::optional<Snapshot> snapshot;
        const char* expected;
    };
    // The text is the frames left divided by the rate, rounded up to whole seconds and never below
    // zero. (1440000 − 240000) / 48000 gives 25 s; 59 frames at a rate of 2 give 29.5, shown as
    // 30; 90 frames at a rate of 0 count as 90 s, or 1:30; and 3725 s become 62 minutes and 5
    // seconds, with no hours.
    const Case cases[] = {
        {"nothing plays", std::nullopt, "\u2013:\u2013\u2013"},
        {"25 s left", Snapshot{sound, 240000, 1440000, 48000, false}, "-0:25"},
        {"past the end of a loop", Snapshot{sound, 1500000, 1440000, 48000, true}, "-0:00"},
        {"a rate of 0 counts as 1", Snapshot{sound, 10, 100, 0, false}, "-1:30"},
        {"29.5 s rounds up", Snapshot{sound, 0, 59, 2, false}, "-0:30"},
        {"minutes are not wrapped", Snapshot{sound, 0, 48000 * 3725, 48000, false}, "-62:05"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(soundRemainingLabel(c.snapshot), QString::fromUtf8(c.expected)) << c.what;
}

class SoundboardTileViewTest : public testing::Test {
protected:
    // The fonts are registered before any tile is built, because text widths decide where a badge
    // is shortened.
    SoundboardTileViewTest() { DesignSystem::registerFonts(); }

    // Both callbacks read the fixture's members when called, so changing content or snapshot
    // affects a tile that already exists. The tiles are locals of the test body and so never
    // outlive the fixture.
    SoundboardTileModel model()
    {
        return {[this] { return content; }, [this] { return snapshot; }};
    }

    const QUuid sound = QUuid::createUuid();
    SoundboardTileContent content{std::nullopt, DesignSystem::trackColor(2)};
    std::optional<Snapshot> snapshot;
};

TEST_F(SoundboardTileViewTest, APlayingLoopShowsItsNameProgressAndAccent)
{
    content.playing = SoundboardTileContent::Sound{sound, QStringLiteral("<b>Jingle"), true};
    snapshot = Snapshot{sound, 240000, 1440000, 48000, true};
    SoundboardTileView tile(model());
    test::StudioFixture::grab(tile, {524, 295});

    EXPECT_EQ(tile.titleLabel().text(), QStringLiteral("<b>Jingle"));
    EXPECT_EQ(tile.titleLabel().textFormat(), Qt::PlainText);
    EXPECT_EQ(tile.badge().dotColor(), DesignSystem::trackColor(2));
    SoundboardTileProgressView* progress = tile.progressView();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isLooping());
    // The tile is 524 wide, enough for the bar to reach its maximum width, where it stops growing.
    EXPECT_EQ(progress->width(), SoundboardTileView::kMaximumProgressWidth);
    EXPECT_DOUBLE_EQ(progress->currentProgress(), 240000.0 / 1440000.0);
    EXPECT_EQ(progress->remainingText(), QStringLiteral("-0:25"));
    EXPECT_TRUE(progress->isTicking());

    // The sound ends: the tile goes back to "–" and a gray dot at its next reading.
    content.playing.reset();
    snapshot.reset();
    // Takes the next reading at once, so the test need not wait for a tick.
    tile.refresh();
    EXPECT_EQ(tile.titleLabel().text(), QStringLiteral("\u2013"));
    EXPECT_EQ(tile.progressView(), nullptr);
    EXPECT_EQ(tile.badge().dotColor(), DesignSystem::gray());
}

TEST_F(SoundboardTileViewTest, OnASmallTileTheBadgeEndsInAnEllipsisInsideTheTile)
{
    SoundboardTileView tile(model());
    // At this size the whole word fits, which shows that the ellipsis further down comes from the
    // small tile and not from the text.
    test::StudioFixture::grab(tile, {524, 295});
    EXPECT_EQ(tile.badge().shownText(), QStringLiteral("SOUNDBOARD"));
    // A multiview of sixteen sources in the smallest window.
    test::StudioFixture::grab(tile, {74, 42});
    EXPECT_TRUE(tile.badge().shownText().endsWith(QChar(0x2026))) << qPrintable(tile.badge().shownText());
    // QRect::right() is the last column inside the rectangle, so the largest value still within
    // the tile is its width minus 1.
    EXPECT_LE(tile.badge().geometry().right(), tile.width() - 1);
}

TEST_F(SoundboardTileViewTest, ProgressFromTheSnapshotOfItsOwnSoundOnly)
{
    struct Case {
        const char* what;
        std::optional<Snapshot> snapshot;
        double progress;
    };
    const QUuid other = QUuid::createUuid();
    // Progress is the position divided by the length, capped at 1: 500 of 1000 gives 0.5 and 1500
    // of 1000 gives 1. A length of 0 yields 0 and is never used as a divisor.
    const Case cases[] = {
        {"half", Snapshot{sound, 500, 1000, 48000, false}, 0.5},
        {"past the end stays full", Snapshot{sound, 1500, 1000, 48000, true}, 1},
        {"no length", Snapshot{sound, 500, 0, 48000, false}, 0},
        {"another sound's snapshot", Snapshot{other, 500, 1000, 48000, false}, 0},
        {"no snapshot", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        snapshot = c.snapshot;
        // The view is bound to one sound's id, so a snapshot with another id counts as no progress
        // even though its numbers alone would give 0.5.
        SoundboardTileProgressView progress(sound, Qt::red, false, [this] { return snapshot; });
        EXPECT_DOUBLE_EQ(progress.currentProgress(), c.progress);
    }
}

TEST_F(SoundboardTileViewTest, ProgressZeroStillDrawsATwoPixelStub)
{
    snapshot = Snapshot{sound, 0, 1000, 48000, false};
    // Magenta has strong red and blue and no green. The pixel test below asks for just that, so a
    // neutral gray fails it at any brightness.
    const QColor accent(255, 0, 255);
    SoundboardTileProgressView progress(sound, accent, false, [this] { return snapshot; });
    const QImage picture = test::StudioFixture::grab(progress, {200, progress.sizeHint().height()});
    EXPECT_DOUBLE_EQ(progress.fillWidth(), 2);
    // The bar's middle row: accent in the first two pixels (the capsule's ends are
    // rounded, so the test looks at the middle row), none beyond.
    const int row = picture.height() - SoundboardTileProgressView::kBarHeight / 2 - 1;
    int accentPixels = 0;
    for (int x = 0; x < picture.width(); ++x)
        if (qRed(picture.pixel(x, row)) > 120 && qBlue(picture.pixel(x, row)) > 120 && qGreen(picture.pixel(x, row)) < 90)
            ++accentPixels;
    // The rounded end may blend one of the two pixels until it misses the thresholds, so one match
    // is enough. More than two would mean that the fill is wider than the stub.
    EXPECT_GE(accentPixels, 1);
    EXPECT_LE(accentPixels, 2);
}

} // namespace
} // namespace kb
