// The mixer strip's segmented meter: how many segments a level lights, their colours,
// the clip lamp, the scale, and what a strip's meter shows on screen.

#include "AudioViewTestSupport.h"
#include "StudioFixture.h"

#include "capture/audio/AudioTrack.h"
#include "ui/audio/LogMeterView.h"
#include "ui/kit/DesignSystem.h"

#include <gtest/gtest.h>

#include <limits>

namespace kb {
namespace {

// Checks the meter in two layers: first the static functions of MeterCanvas that turn a level into
// segments, colours and positions, then the pixels a LogMeterView draws for a track. Segments
// count from 1 at the bottom to 28 at the top, over a scale from -48 to 0 dB. In the drawing tests
// a level goes in through the track's updateMeter and a grab paints it, so the update has to come
// before the grab. The geometry below is worked out for this size.
const QSize kStripMeter(34, 187);

// The lit count is the level's place on the 48 dB scale times 28: 0.5 gives 0.8745 × 28 = 24.49,
// so 24. A level of 2.0 is about +6 dB and stops at 28, but infinity counts as a glitch and lights
// nothing rather than everything.
TEST(MeterCanvasTest, LevelsLightRoundedSegmentsAndNothingForGlitches)
{
    const std::pair<float, int> cases[] = {
        {0.0f, 0},
        {-0.1f, 0},
        {0.0039f, 0}, // -48 dB
        {0.5f, 24},   // -6.02 dB: t = 0.8745
        {0.1f, 16},   // -20 dB: 28 × 28/48 = 16.33
        {1.0f, 28},
        {2.0f, 28},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 0},
        {-std::numeric_limits<float>::infinity(), 0},
    };
    for (const auto& [level, lit] : cases)
        EXPECT_EQ(MeterCanvas::litSegments(level), lit) << level;
}

TEST(MeterCanvasTest, SegmentColoursAndClipLamp)
{
    for (int i = 1; i <= MeterCanvas::kSegments; ++i) {
        SCOPED_TRACE(i);
        // Green runs from 1 to 17, yellow from 18 to 24 and red from 25 to 28.
        const QColor expected = i <= 17 ? DesignSystem::green() : i <= 24 ? DesignSystem::yellow() : DesignSystem::red();
        EXPECT_EQ(MeterCanvas::segmentColor(i), expected);
        EXPECT_EQ(MeterCanvas::isClipLamp(i), i >= 27);
        // The clip lamp is the top two segments: a clip lights them even at level 0 and adds no
        // others, while without a clip they depend on the level like the rest.
        EXPECT_EQ(MeterCanvas::isLit(i, 0, true), i >= 27);
        EXPECT_EQ(MeterCanvas::isLit(i, 24, false), i <= 24);
    }
}

// A label sits at its share of the height, so -6 dB is at 187 × 6/48 = 23.375. The two ends would
// fall on the edges, at 0 and 187, and are held 5 pixels inside, at 5 and 182.
TEST(MeterCanvasTest, ScaleLabelsStayInsideTheMeter)
{
    const double h = 187;
    EXPECT_DOUBLE_EQ(MeterCanvas::labelY(0, h), 5);
    EXPECT_DOUBLE_EQ(MeterCanvas::labelY(-48, h), h - 5);
    EXPECT_DOUBLE_EQ(MeterCanvas::labelY(-6, h), h / 8);
    EXPECT_DOUBLE_EQ(MeterCanvas::labelY(-12, h), h / 4);
    EXPECT_DOUBLE_EQ(MeterCanvas::labelY(-24, h), h / 2);
}

// The first 15 pixels of the width are left of the bar, which leaves 19 for the columns: one of 19
// for mono, or two that share 17 around the gap of 2. A segment is inset by 2 on each side, so in
// mono it starts at 17 and is 15 wide.
TEST(MeterCanvasTest, StereoColumnsSitTwoPixelsApartInTheBar)
{
    const QRectF left = MeterCanvas::columnRect(kStripMeter, 2, 0);
    const QRectF right = MeterCanvas::columnRect(kStripMeter, 2, 1);
    EXPECT_DOUBLE_EQ(left.left(), 15);
    EXPECT_DOUBLE_EQ(right.left() - left.right(), 2);
    EXPECT_DOUBLE_EQ(right.right(), kStripMeter.width());
    const QRectF mono = MeterCanvas::columnRect(kStripMeter, 1, 0);
    EXPECT_DOUBLE_EQ(mono.width(), kStripMeter.width() - 15);
    const QRectF top = MeterCanvas::segmentRect(kStripMeter, 1, 0, 28);
    EXPECT_NEAR(top.top(), 0.75, 1e-9);
    EXPECT_DOUBLE_EQ(top.left(), 17);
    EXPECT_DOUBLE_EQ(top.width(), mono.width() - 4);
}

TEST(LogMeterViewTest, ShowsEachColumnsLevelAndTheClipLampOnScreen)
{
    auto stereo = std::make_shared<AudioTrack>(QStringLiteral("Pair"), std::nullopt, 2, false, true);
    LogMeterView meter(stereo);
    meter.setFixedSize(kStripMeter);

    // The first and third values set the left and right columns: 0.5 lights 24 segments and 0.1
    // lights 16. The second and fourth do not change the count.
    stereo->updateMeter(0.5f, 0.2f, 0.1f, 0.05f);
    QImage image = test::StudioFixture::grab(meter, kStripMeter);
    EXPECT_EQ(test::litSegmentsOf(image, {}, kStripMeter, 2, 0), test::firstSegments(24));
    EXPECT_EQ(test::litSegmentsOf(image, {}, kStripMeter, 2, 1), test::firstSegments(16));
    // The top lit segment of the left column is yellow.
    const QPoint top = MeterCanvas::segmentRect(kStripMeter, 2, 0, 24).center().toPoint();
    // Yellow is strong in both green and red, so the two checks together rule out a green or a red
    // segment.
    EXPECT_GT(qGreen(image.pixel(top)), 150);
    EXPECT_GT(qRed(image.pixel(top)), 150);

    // Clipping at silence: exactly the top two of each column.
    stereo->updateMeter(1.0f, 0.5f, 1.0f, 0.5f);
    // The silent update takes the level's own segments away while the clip from the update before
    // is still held, so only the lamp is left to draw.
    stereo->updateMeter(0.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(stereo->isClipping());
    image = test::StudioFixture::grab(meter, kStripMeter);
    EXPECT_EQ(test::litSegmentsOf(image, {}, kStripMeter, 2, 0), (std::vector<int>{27, 28}));
    EXPECT_EQ(test::litSegmentsOf(image, {}, kStripMeter, 2, 1), (std::vector<int>{27, 28}));

    // A glitch lights nothing.
    auto mono = std::make_shared<AudioTrack>(QStringLiteral("Mic"), std::nullopt, 1, false, true);
    LogMeterView monoMeter(mono);
    mono->updateMeter(std::numeric_limits<float>::quiet_NaN(), 0.0f);
    image = test::StudioFixture::grab(monoMeter, kStripMeter);
    EXPECT_TRUE(test::litSegmentsOf(image, {}, kStripMeter, 1, 0).empty());
}

TEST(LogMeterViewTest, LayersAreDrawnOncePerSize)
{
    auto track = std::make_shared<AudioTrack>(QStringLiteral("Mic"), std::nullopt, 1, false, true);
    LogMeterView meter(track);
    test::StudioFixture::grab(meter, kStripMeter);
    // Read after a first grab, so the layers for this size already exist and a later rise means
    // that they were drawn again.
    const int builds = meter.canvas().layerBuilds();
    for (const float level : {0.1f, 0.3f, 0.9f}) {
        track->updateMeter(level, level);
        test::StudioFixture::grab(meter, kStripMeter);
    }
    EXPECT_EQ(meter.canvas().layerBuilds(), builds);

    // A new size draws them again: the scale and segments follow it.
    const QSize taller(34, 300);
    track->updateMeter(0.5f, 0.5f);
    const QImage image = test::StudioFixture::grab(meter, taller);
    EXPECT_EQ(meter.canvas().layerBuilds(), builds + 1);
    // The count depends on the level alone: 0.5 lights 24 segments at 300 pixels high as it does
    // at 187.
    EXPECT_EQ(test::litSegmentsOf(image, {}, taller, 1, 0), test::firstSegments(24));
}

} // namespace
} // namespace kb
