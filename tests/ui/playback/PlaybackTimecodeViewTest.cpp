// The playback timecodes: the text for every kind of time and rate, and the views
// following the player.

#include "ScriptedPlayback.h"

#include "ui/kit/DesignSystem.h"
#include "ui/playback/PlaybackTimecodeView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kb {
namespace {

// Runs one table through the static text function, so no player or widget is needed. The rows fall
// into three groups: ordinary times, times cut or clamped to zero, and times or rates without a
// usable frame count, which print zero too.
TEST(PlaybackTimecodeViewTest, TextForEveryTimeAndRate)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds, fps;
        const char* text;
    };
    // The time is first turned into whole frames, then split. 61.5 s at 25 gives 1537.5, cut to
    // 1537; 61 full seconds take 1525 of them, leaving frame 12. At the upper end 3.7e17 s passes
    // the signed 64-bit limit of about 9.22e18 frames, while the 3.6e17 s checked after the loop
    // makes 9.0e18 and stays below it.
    const Case cases[] = {
        {61.5, 25, "00:01:01:12"},
        {3600, 30, "01:00:00:00"},
        {59.99, 29.97, "00:00:59:27"}, // 1797 whole frames counted at 30
        {0.039, 25, "00:00:00:00"},    // cut toward zero
        {0, 25, "00:00:00:00"},
        {-3, 25, "00:00:00:00"},
        {nan, 25, "00:00:00:00"},
        {inf, 25, "00:00:00:00"},
        {-inf, 25, "00:00:00:00"},
        {10, nan, "00:00:00:00"},
        {10, inf, "00:00:00:00"},
        {10, -25, "00:00:00:00"},
        {1e300, 25, "00:00:00:00"},    // beyond a 64-bit frame count
        {3.7e17, 25, "00:00:00:00"},   // 9.25e18 frames: just beyond
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seconds << " s at " << c.fps);
        EXPECT_EQ(PlaybackTimecodeView::timecodeText(c.seconds, c.fps), QString::fromLatin1(c.text));
    }
    // The largest count that fits still prints.
    EXPECT_NE(PlaybackTimecodeView::timecodeText(3.6e17, 25), QStringLiteral("00:00:00:00"));
}

TEST(PlaybackTimecodeViewTest, PositionAndLengthFollowThePlayer)
{
    test::ScriptedPlayback player;
    player.load(754.2, 25, {}, {});
    // The flag picks what is shown, false for the current time and true for the duration; the last
    // argument is the font's pixel size.
    PlaybackTimecodeView position(player, false, 15);
    PlaybackTimecodeView length(player, true, 12);
    EXPECT_EQ(position.text(), QStringLiteral("00:00:00:00"));
    EXPECT_EQ(length.text(), QStringLiteral("00:12:34:05"));

    player.setCurrentSeconds(61.5);
    EXPECT_EQ(position.text(), QStringLiteral("00:01:01:12"));
    // A new rate alone must refresh both texts, with no change of time. Half a second is 12 whole
    // frames at 25 but 25 at 50, and the 0.2 s at the end of the length goes from 5 frames to 10.
    player.setTimelineFPS(50);
    EXPECT_EQ(position.text(), QStringLiteral("00:01:01:25"));
    EXPECT_EQ(length.text(), QStringLiteral("00:12:34:10"));
    player.setDurationSeconds(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(length.text(), QStringLiteral("00:00:00:00"));

    EXPECT_EQ(position.palette().color(QPalette::WindowText), DesignSystem::playbackAccent());
    EXPECT_EQ(length.palette().color(QPalette::WindowText), DesignSystem::secondaryText());
    EXPECT_EQ(position.font().pixelSize(), 15);
    EXPECT_TRUE(position.font().bold());
    EXPECT_EQ(position.font().family(), QStringLiteral("DejaVu Sans Mono"));
}

} // namespace
} // namespace kb
