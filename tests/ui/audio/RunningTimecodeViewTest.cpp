// The running timecodes and the transport bar: the rate they count at, the elapsed and
// time-of-day texts (hours unwrapped, never ahead of real time, never negative), the
// frame field over one second of a fake clock, and what the bar shows live, recording
// and in playback.

#include "StudioFixture.h"

#include "app/state/AppSettings.h"
#include "app/state/AppState.h"
#include "ui/audio/RunningTimecodeView.h"
#include "ui/audio/TransportBarView.h"
#include "ui/audio/TransportRecordButton.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/SymbolButton.h"
#include "ui/playback/PlaybackTransportControls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>

namespace kb {
namespace {

using Rate = RecordingQuality::FrameRateOption;
using TimePoint = RunningTimecodeView::TimePoint;

// The cast cuts off whatever is finer than the clock's own tick, so a time built here can lie a
// fraction of a tick before the decimal value given.
TimePoint atSeconds(double seconds)
{
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds)));
}

// The frame fields the view shows over one second of its clock, stepped at `step` s.
std::set<int> framesOverOneSecond(RunningTimecodeView& view, double& now, double step)
{
    std::set<int> frames;
    // The end is fixed before the loop because `now` is the caller's variable, which the view's
    // clock also reads: adding a step to it is what moves the view's time. It is left about one
    // second on, so the next call goes on from there. The step has to be shorter than a frame or
    // numbers would be missed; 0.005 s at 50 fps samples each 20 ms frame about four times.
    const double end = now + 1;
    for (; now < end; now += step) {
        view.tick();
        frames.insert(view.text().right(2).toInt());
    }
    return frames;
}

std::set<int> range(int count)
{
    // Holds 0 to count - 1, the numbers a frame field runs through at that whole rate; comparing
    // sets catches both a skipped number and one too high.
    std::set<int> all;
    for (int i = 0; i < count; ++i)
        all.insert(i);
    return all;
}

TEST(RunningTimecodeTest, EffectiveRateFollowsTheRecordingTheSettingOrTheProgram)
{
    struct Case {
        bool recording;
        double timelineFPS;
        Rate setting;
        std::optional<double> program;
        double expected;
    };
    // While recording, the timeline's 29.97 wins over a setting of 50 and a program at 60.
    // Otherwise a fixed setting wins, as 60 does over a program at 25, and only automatic looks at
    // the program: 30 with one at 30, and 25 with none.
    const Case cases[] = {
        {true, 29.97, Rate::fps50, 60.0, 29.97}, {false, 29.97, Rate::fps25, 60.0, 25},
        {false, 25, Rate::fps30, std::nullopt, 30}, {false, 25, Rate::fps50, std::nullopt, 50},
        {false, 25, Rate::fps60, 25.0, 60},         {false, 25, Rate::automatic, 30.0, 30},
        {false, 25, Rate::automatic, std::nullopt, 25},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(RunningTimecodeView::effectiveFPS(c.recording, c.timelineFPS, c.setting, c.program), c.expected);
}

TEST(RunningTimecodeTest, ElapsedTextCountsFromTheStartUnwrappedAndNeverNegative)
{
    const TimePoint start = atSeconds(1'000'000);
    struct Case {
        double fps;
        double seconds;
        bool recording;
        bool hasStart;
        const char* expected;
    };
    // The frame field is the fraction of a second times the rate: 3605.52 s is one hour, five
    // seconds and 0.52 × 25 = 13 frames, and 1.98 s at 50 fps ends in 0.98 × 50 = 49. A day and 61
    // s reads 24:01:01, since hours do not wrap at 24.
    const Case cases[] = {
        {25, 3605.52, true, true, "01:00:05:13"},
        {25, 24 * 3600 + 61.0, true, true, "24:01:01:00"},
        {25, -0.5, true, true, "00:00:00:00"},  // the start lies in the future
        {25, 100, false, true, "00:00:00:00"},  // not recording
        {25, 100, true, false, "00:00:00:00"},  // no start
        {50, 1.98, true, true, "00:00:01:49"},
    };
    for (const Case& c : cases) {
        const auto text = RunningTimecodeView::timecodeString(
            c.fps, true, c.recording, c.hasStart ? std::optional(start) : std::nullopt,
            start + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(c.seconds)));
        EXPECT_EQ(text, QString::fromLatin1(c.expected)) << c.seconds;
    }
}

TEST(RunningTimecodeTest, At2997TheSecondsNeverRunAheadOfRealTime)
{
    const TimePoint start = atSeconds(5000);
    std::set<int> frames;
    // A frame lasts about 0.0334 s at 29.97, so this step samples each one at least twice and at
    // shifting points within it. Thirty frames take 30 / 29.97 = 1.001 s, so a plain count falls
    // behind real time by about 0.12 s in these two minutes; it must never get ahead.
    for (double t = 0; t < 120; t += 0.0137) {
        const QString text = RunningTimecodeView::timecodeString(
            29.97, true, true, start, start + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(t)));
        // The fixed positions hold only while the hours have two digits, which two minutes cannot
        // exceed.
        const int shownSeconds = text.mid(0, 2).toInt() * 3600 + text.mid(3, 2).toInt() * 60 + text.mid(6, 2).toInt();
        ASSERT_LE(shownSeconds, int(std::floor(t))) << t;
        frames.insert(text.right(2).toInt());
    }
    EXPECT_EQ(frames, range(30));
}

// Views built with `clock_` read `now_` at each call, so a test moves their time by changing that
// one field.
class RunningTimecodeViewTest : public ::testing::Test {
protected:
    RunningTimecodeViewTest()
        : fixture_(test::StudioFixture::Options{})
    {
    }

    void setRate(Rate rate)
    {
        // The quality is copied and set back whole, so the other recording settings stay as they
        // were.
        RecordingQuality quality = fixture_.state().settings().quality();
        quality.frameRate = rate;
        fixture_.state().settings().setQuality(quality);
    }

    test::StudioFixture fixture_;
    // Steps of 5 ms from .013 give .018, .023 and so on, 2 or 3 ms away from any multiple of 5 ms,
    // so rounding cannot push a sample into the neighbouring frame at 50 fps.
    double now_ = 36000.013; // ten in the morning, a little after a frame boundary
    RunningTimecodeView::Clock clock_ = [this] { return atSeconds(now_); };
};

TEST_F(RunningTimecodeViewTest, TimeOfDayCountsTheFramesOfTheEffectiveRate)
{
    RunningTimecodeView view(fixture_.state(), RunningTimecodeView::Mode::automatic, 14, clock_);
    setRate(Rate::fps50);
    // The interval is one frame in whole milliseconds: 1000 / 50 = 20 here, 40 at 25 fps, and 33
    // for 33.3 at 30 fps. It is read straight after the setting changes, so the view has to follow
    // without a tick.
    EXPECT_EQ(view.tickInterval(), 20);
    EXPECT_EQ(framesOverOneSecond(view, now_, 0.005), range(50));

    fixture_.state().setProgramSourceID(std::nullopt);
    setRate(Rate::automatic); // no program source
    EXPECT_EQ(view.tickInterval(), 40);
    EXPECT_EQ(framesOverOneSecond(view, now_, 0.01), range(25));

    fixture_.state().addTestPatternSource(1280, 720, 30);
    ASSERT_FALSE(fixture_.state().sources().empty());
    // The setting is still automatic, so making the new 30 fps source the program is what changes
    // the rate.
    fixture_.state().setProgramSourceID(fixture_.state().sources().back()->id());
    EXPECT_EQ(view.tickInterval(), 33);
    EXPECT_EQ(framesOverOneSecond(view, now_, 0.005), range(30));
    EXPECT_EQ(view.palette().color(QPalette::WindowText), DesignSystem::secondaryText());
}

TEST_F(RunningTimecodeViewTest, TransportBarLiveRecordingAndPlayback)
{
    ASSERT_TRUE(fixture_.start());
    TransportBarView bar(fixture_.state(), fixture_.playback, clock_);
    EXPECT_EQ(bar.height(), TransportBarView::kHeight);
    EXPECT_EQ(bar.elapsedClock().text(), QStringLiteral("00:00:00:00"));
    EXPECT_FALSE(bar.syncButton().isEnabled());
    EXPECT_TRUE(bar.recordButton().isEnabled());
    EXPECT_FALSE(bar.recordButton().isRecording());
    EXPECT_EQ(bar.recordButton().toolTip(), QStringLiteral("Start recording (Ctrl+R)"));
    EXPECT_EQ(bar.syncButton().toolTip(), QStringLiteral("Sync slate: 1-frame tone + white frame on every track (key M)"));

    ASSERT_TRUE(fixture_.setRecording(true));
    // The recorder stamps its start with real time, so the fake clock is moved to an hour and five
    // seconds after that stamp. The extra 0.02 s keeps a rounding loss in the double from showing
    // second 04.
    now_ = std::chrono::duration<double>(fixture_.state().recorder().recordStartDate()->time_since_epoch()).count() + 3605.02;
    bar.elapsedClock().tick();
    EXPECT_TRUE(bar.elapsedClock().text().startsWith(QStringLiteral("01:00:05:")));
    EXPECT_EQ(bar.elapsedClock().palette().color(QPalette::WindowText), DesignSystem::red());
    EXPECT_EQ(bar.timeOfDayClock().palette().color(QPalette::WindowText), DesignSystem::secondaryText());
    EXPECT_TRUE(bar.syncButton().isEnabled());
    EXPECT_TRUE(bar.recordButton().isRecording());
    EXPECT_EQ(bar.recordButton().toolTip(), QStringLiteral("Stop recording (Ctrl+R)"));
    ASSERT_TRUE(fixture_.setRecording(false));

    EXPECT_FALSE(bar.isShowingPlayback());
    fixture_.playback.load(600, 25, {}, {});
    EXPECT_TRUE(bar.isShowingPlayback());
    // The bar is never shown, so isVisible() would be false for everything in it; isVisibleTo asks
    // whether the button would appear if the bar did.
    EXPECT_FALSE(bar.recordButton().isVisibleTo(&bar));
    EXPECT_FALSE(bar.syncButton().isVisibleTo(&bar));
    EXPECT_TRUE(bar.playbackControls().isVisibleTo(&bar));
    fixture_.playback.stop();
    EXPECT_TRUE(bar.recordButton().isVisibleTo(&bar));
}

} // namespace
} // namespace kb
