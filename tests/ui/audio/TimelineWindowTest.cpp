// The scale the lanes and the ruler share: the 300-second window, the ruler's ticks and
// labels, and the level envelope's outline.

#include "ui/audio/EnvelopePath.h"
#include "ui/audio/TimelineWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kb {
namespace {

// Pins down the arithmetic of the audio timeline on a lane 600 pixels wide, where the 300-second
// window makes two pixels per second. TimelineWindow::of turns a total duration into a start and a
// drawn width, and both the mark positions and the ruler's ticks are read from that window. The
// envelope tests stand apart from it: they hand levels and a box to envelopePath and judge the
// outline by its bounding rectangle.
constexpr double kWindowLaneWidth = 600;

TEST(TimelineWindowTest, HistoryGrowsForFiveMinutesThenScrolls)
{
    struct Case {
        double total;
        double start;
        double drawWidth;
        std::int64_t points;
        double fraction;
    };
    // The start is the total less 300, never below 0: 450 gives 150, and the fraction is 150 /
    // 450. Up to 300 seconds the width grows by two pixels a second, so 10 gives 20. An idle
    // window keeps 0.002 pixels, a thousandth of a second, instead of a zero width.
    const Case cases[] = {
        {0, 0, kWindowLaneWidth * 0.001 / 300, 0, 0},
        {10, 0, 20, 20, 0},
        {150, 0, 300, 300, 0},
        {300, 0, 600, 600, 0},
        {450, 150, 600, 600, 150.0 / 450},
        {4000, 3700, 600, 600, 3700.0 / 4000},
        // A total that is not a number (or not finite) is an idle window.
        {std::numeric_limits<double>::quiet_NaN(), 0, kWindowLaneWidth * 0.001 / 300, 0, 0},
        {std::numeric_limits<double>::infinity(), 0, kWindowLaneWidth * 0.001 / 300, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        const TimelineWindow window = TimelineWindow::of(c.total, kWindowLaneWidth);
        EXPECT_DOUBLE_EQ(window.startSeconds, c.start);
        EXPECT_NEAR(window.drawWidth, c.drawWidth, 1e-9);
        EXPECT_EQ(window.historyPoints(), c.points);
        // With a total of 0 or NaN the fraction must still be 0; a plain division would give NaN,
        // which no tolerance accepts.
        EXPECT_NEAR(TimelineWindow::historyFraction(window.startSeconds, c.total), c.fraction, 1e-12);
    }
}

TEST(TimelineWindowTest, MarksBeforeTheWindowAreNotShownAndOthersSitOnTheScale)
{
    const TimelineWindow window = TimelineWindow::of(450, kWindowLaneWidth);
    EXPECT_FALSE(window.shows(100));
    EXPECT_TRUE(window.shows(150));
    EXPECT_TRUE(window.shows(200));
    // (200 - 150) seconds at two pixels each are 100, a sixth of the lane.
    EXPECT_DOUBLE_EQ(window.x(200), kWindowLaneWidth / 6);
    EXPECT_DOUBLE_EQ(window.x(450), kWindowLaneWidth);
}

TEST(TimelineWindowTest, RulerTicksEveryThirtySecondsWithUnwrappedMinutes)
{
    EXPECT_EQ(RulerTicks::step(), 30);
    EXPECT_EQ(RulerTicks::step(10), 1);
    EXPECT_EQ(RulerTicks::step(100000), 3600);

    const auto early = RulerTicks::ticks(TimelineWindow::of(10, kWindowLaneWidth));
    // 300 / 30 is ten steps, and both ends carry a tick, hence eleven.
    ASSERT_EQ(early.size(), 11u);
    EXPECT_EQ(early.front().label, QStringLiteral("0:00"));
    EXPECT_EQ(early[1].label, QStringLiteral("0:30"));
    EXPECT_EQ(early.back().label, QStringLiteral("5:00"));
    EXPECT_DOUBLE_EQ(early.back().x, kWindowLaneWidth);

    const auto later = RulerTicks::ticks(TimelineWindow::of(450, kWindowLaneWidth));
    ASSERT_EQ(later.size(), 11u);
    EXPECT_EQ(later.front().label, QStringLiteral("2:30"));
    EXPECT_DOUBLE_EQ(later.front().x, 0);
    EXPECT_EQ(later.back().label, QStringLiteral("7:30"));

    const auto long_ = RulerTicks::ticks(TimelineWindow::of(4000, kWindowLaneWidth));
    ASSERT_FALSE(long_.empty());
    // This window starts at 3700, which is no multiple of 30, so the first tick is the next one,
    // 124 * 30 = 3720.
    EXPECT_EQ(long_.front().seconds, 3720);
    EXPECT_EQ(long_.front().label, QStringLiteral("62:00"));
    EXPECT_EQ(RulerTicks::label(3 * 3600 + 5), QStringLiteral("180:05"));
}

TEST(EnvelopePathTest, OutlineOfNoneOneAndManyValues)
{
    const QSizeF box(200, 40);
    EXPECT_TRUE(envelopePath({}, box).isEmpty());

    // One value: a full-width bar; silence still 1.5 high.
    const std::vector<float> one{0.5f};
    // The level 0.5 reaches 0.5 * 0.92 * 20 = 9.2 to either side of the middle at 20.
    EXPECT_EQ(envelopePath(one, box).boundingRect(), QRectF(0, 20 - 9.2, 200, 18.4));
    const std::vector<float> quiet{0.0f};
    EXPECT_NEAR(envelopePath(quiet, box).boundingRect().height(), 1.5, 1e-9);

    // Many: from x = 0 to the width; full scale (and beyond) reaches 92 % of the half.
    const std::vector<float> loud{0.0f, 2.0f, 1.0f};
    const QRectF bounds = envelopePath(loud, box).boundingRect();
    EXPECT_DOUBLE_EQ(bounds.left(), 0);
    EXPECT_DOUBLE_EQ(bounds.right(), 200);
    EXPECT_NEAR(bounds.top(), 20 - 20 * 0.92, 1e-9);
    EXPECT_NEAR(bounds.bottom(), 20 + 20 * 0.92, 1e-9);
    const std::vector<float> silence(5, 0.0f);
    EXPECT_NEAR(envelopePath(silence, box).boundingRect().height(), 1.5, 1e-9);
}

TEST(EnvelopePathTest, LevelsThatAreNotNumbersDrawAsSilence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A negative level is mixed in with the NaNs; neither may pull the outline beyond the minimum
    // height.
    const std::vector<float> glitch{nan, -1.0f, nan};
    const QRectF bounds = envelopePath(glitch, QSizeF(100, 40)).boundingRect();
    EXPECT_TRUE(std::isfinite(bounds.top()) && std::isfinite(bounds.bottom()));
    EXPECT_NEAR(bounds.height(), 1.5, 1e-9);
}

} // namespace
} // namespace kb
