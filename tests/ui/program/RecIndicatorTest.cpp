// The REC badge: the elapsed time it shows, the dot that dims every other half second,
// and its timer, which runs only while the badge is shown.

#include "StudioFixture.h"
#include "support/TestSupport.h"

#include "ui/program/RecIndicator.h"

#include <gtest/gtest.h>

#include <atomic>

namespace kb {
namespace {

using namespace std::chrono_literals;
using TimePoint = RecIndicator::TimePoint;

// A moment whose half-second count since 1970 is even: the dot is bright there.
const TimePoint kEven = TimePoint(std::chrono::seconds(1'750'000'000));

TimePoint at(TimePoint start, double seconds)
{
    return start + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds));
}

TEST(RecIndicatorTest, ElapsedTimeIsTruncatedAndHoursAreNotWrapped)
{
    struct Case {
        std::optional<TimePoint> start;
        double secondsAfter;
        const char* expected;
    };
    const Case cases[] = {
        {std::nullopt, 0, "00:00:00"},
        // The second before the recording's zero, and the one after it.
        {kEven, -0.9, "00:00:00"},
        {kEven, 0.999, "00:00:00"},
        {kEven, 1.0, "00:00:01"},
        {kEven, 3661.9, "01:01:01"},
        {kEven, 360000, "100:00:00"},
        // A clock set back further never shows a negative time.
        {kEven, -5, "00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondsAfter);
        EXPECT_EQ(RecIndicator::elapsedString(c.start, at(kEven, c.secondsAfter)), QString::fromLatin1(c.expected));
    }
}

TEST(RecIndicatorTest, DotDimsOnOddHalfSeconds)
{
    EXPECT_FALSE(RecIndicator::isDotDimmed(kEven));
    EXPECT_FALSE(RecIndicator::isDotDimmed(at(kEven, 0.499)));
    EXPECT_TRUE(RecIndicator::isDotDimmed(at(kEven, 0.5)));
    EXPECT_TRUE(RecIndicator::isDotDimmed(at(kEven, 0.999)));
    EXPECT_FALSE(RecIndicator::isDotDimmed(at(kEven, 1.0)));
}

TEST(RecIndicatorTest, TicksWhileShownWithItsClock)
{
    std::atomic<double> now{1.0};
    RecIndicator badge(kEven, [&now] { return at(kEven, now.load()); });
    EXPECT_FALSE(badge.isTicking());

    QImage bright = test::StudioFixture::grab(badge, badge.sizeHint());
    EXPECT_TRUE(badge.isTicking());
    EXPECT_EQ(badge.text(), QStringLiteral("REC 00:00:01"));
    EXPECT_FALSE(badge.dotDimmed());

    // The next tick reads the clock again: half a second on, the dot is dimmed.
    now = 1.5;
    ASSERT_TRUE(test::waitUntil([&] { return badge.dotDimmed(); }, 10s));
    const QImage dimmed = test::StudioFixture::grab(badge, badge.sizeHint());
    const QPoint dot(RecIndicator::kPaddingX + RecIndicator::kDotSize / 2, badge.height() / 2);
    EXPECT_GT(qRed(bright.pixel(dot)), qRed(dimmed.pixel(dot)) + 80);

    now = 3661.9;
    ASSERT_TRUE(test::waitUntil([&] { return badge.text() == QStringLiteral("REC 01:01:01"); }, 10s));
    badge.hide();
    EXPECT_FALSE(badge.isTicking());
}

} // namespace
} // namespace kb
