// The lanes and the ruler at any moment handed in: how much of the lane the recorded
// history covers, what is asked of the history, markers and sync lines, the idle
// waveform, and the level meter of the track header.

#include "StudioFixture.h"
#include "ViewTestSupport.h"

#include "capture/audio/AudioTrack.h"
#include "ui/audio/ChannelLaneView.h"
#include "ui/audio/LevelMeterView.h"
#include "ui/audio/TimelineRulerView.h"
#include "ui/audio/TrackMeterView.h"
#include "ui/kit/DesignSystem.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace kb {
namespace {

constexpr int kLaneWidth = 600;
constexpr int kLaneHeight = 54;

std::shared_ptr<AudioTrack> laneTrack(std::int64_t historyEntries, float level = 0.8f)
{
    auto track = std::make_shared<AudioTrack>(QStringLiteral("Host"), std::nullopt, 1, false, true);
    track->setColorIndex(1);
    track->timeline().reset();
    for (std::int64_t i = 0; i < historyEntries; ++i)
        track->timeline().append(level, level / 2);
    return track;
}

TimelineMoment recordingAt(double total, std::vector<SessionManifest::Marker> markers = {},
                           std::vector<double> sync = {})
{
    return {true, total, std::move(markers), std::move(sync)};
}

// Whether a column of the lane holds envelope colour (green track) at mid-height.
bool envelopeAt(const QImage& image, int x)
{
    const QRgb p = image.pixel(x, kLaneHeight / 2 - 8);
    return qGreen(p) > qRed(p) + 40;
}

TEST(ChannelLaneViewTest, RecordedHistoryGrowsAcrossTheFirstFiveMinutes)
{
    auto track = laneTrack(7031); // 150 s of 1024-frame buffers at 48 kHz
    ChannelLaneView lane(track, recordingAt(150));
    const QImage half = test::StudioFixture::grab(lane, {kLaneWidth, kLaneHeight});
    EXPECT_EQ(lane.historyRequest(), (ChannelLaneView::HistoryRequest{300, 0}));
    EXPECT_TRUE(envelopeAt(half, 10));
    EXPECT_TRUE(envelopeAt(half, 290));
    EXPECT_FALSE(envelopeAt(half, 310));
    EXPECT_FALSE(envelopeAt(half, 590));
    // The background outside the history is the lane's own colour.
    EXPECT_TRUE(test::near(half.pixel(450, 5), ChannelLaneView::backgroundColor()));

    lane.setMoment(recordingAt(450));
    const QImage full = test::StudioFixture::grab(lane, {kLaneWidth, kLaneHeight});
    EXPECT_EQ(lane.historyRequest(), (ChannelLaneView::HistoryRequest{600, 150.0 / 450}));
    EXPECT_TRUE(envelopeAt(full, 590));
}

TEST(ChannelLaneViewTest, AsksTheHistoryForOneValuePerPixelNeverWhole)
{
    auto track = laneTrack(1'000'000);
    ChannelLaneView lane(track, recordingAt(21333));
    test::StudioFixture::grab(lane, {kLaneWidth, kLaneHeight});
    EXPECT_EQ(lane.historyRequest().points, kLaneWidth);
    EXPECT_NEAR(lane.historyRequest().fromFraction, (21333.0 - 300) / 21333, 1e-12);
    const int reads = lane.historyReads();
    EXPECT_GE(reads, 1);
    // A repaint for another reason (the clip state) reuses what was read.
    lane.update();
    test::flushEvents();
    lane.repaint();
    EXPECT_EQ(lane.historyReads(), reads);
}

TEST(ChannelLaneViewTest, MarkersInTheWindowAndDashedSyncLines)
{
    auto track = laneTrack(0);
    const std::vector<SessionManifest::Marker> markers{
        {100, "Early", "green"}, {200, "Intro", "red"}, {300, "Odd", "chartreuse"}};
    ChannelLaneView lane(track, recordingAt(450, markers, {390}));
    const QImage image = test::StudioFixture::grab(lane, {kLaneWidth, kLaneHeight});
    // 100 s lies before the window (150…450): nothing; 200 s at a sixth of the width.
    const int redX = kLaneWidth / 6;
    const QRgb red = image.pixel(redX, 10);
    EXPECT_GT(qRed(red), 150);
    EXPECT_LT(qGreen(red), 120);
    for (int x = 0; x < redX - 2; ++x)
        ASSERT_TRUE(test::near(image.pixel(x, 10), ChannelLaneView::backgroundColor(), 2)) << x;
    // An unknown colour name draws white.
    const QRgb odd = image.pixel(kLaneWidth / 2, 10);
    EXPECT_GT(qRed(odd), 150);
    EXPECT_GT(qGreen(odd), 150);
    EXPECT_GT(qBlue(odd), 150);
    // The sync line is dashed: lit and unlit runs down its column.
    const int syncX = kLaneWidth * 240 / 300;
    int lit = 0;
    for (int y = 0; y < kLaneHeight; ++y)
        lit += qBlue(image.pixel(syncX, y)) > 120 ? 1 : 0;
    EXPECT_GT(lit, kLaneHeight / 4);
    EXPECT_LT(lit, kLaneHeight * 3 / 4);
}

TEST(ChannelLaneViewTest, IdleShowsTheLiveWaveformAndNoMarks)
{
    auto track = laneTrack(0);
    for (int i = 0; i < AudioTrack::kWaveformLength; ++i)
        track->updateMeter(0.8f, 0.4f);
    const std::vector<SessionManifest::Marker> markers{{1, "Intro", "red"}};
    ChannelLaneView lane(track, {false, 0, markers, {}});
    const QImage image = test::StudioFixture::grab(lane, {kLaneWidth, kLaneHeight});
    EXPECT_TRUE(envelopeAt(image, 5));
    EXPECT_TRUE(envelopeAt(image, kLaneWidth - 5));
    EXPECT_EQ(lane.historyRequest(), ChannelLaneView::HistoryRequest{});

    // Recording without a length yet: only the mid-line.
    lane.setMoment(recordingAt(0, markers, {0.5}));
    const QImage empty = test::StudioFixture::grab(lane, {kLaneWidth, kLaneHeight});
    EXPECT_FALSE(envelopeAt(empty, 5));
    EXPECT_TRUE(test::near(empty.pixel(kLaneWidth / 2, 10), ChannelLaneView::backgroundColor()));
}

TEST(ChannelLaneViewTest, ClippingTrackDrawsBothEnvelopesRed)
{
    auto track = laneTrack(7031, 0.6f);
    track->updateMeter(1.0f, 0.5f);
    ASSERT_TRUE(track->isClipping());
    ChannelLaneView lane(track, recordingAt(150));
    const QImage image = test::StudioFixture::grab(lane, {kLaneWidth, kLaneHeight});
    const QRgb inner = image.pixel(100, kLaneHeight / 2 - 2);
    EXPECT_TRUE(test::near(inner, DesignSystem::red(), 2));
    const QRgb outer = image.pixel(100, kLaneHeight / 2 - 12);
    EXPECT_GT(qRed(outer), qGreen(outer) + 60);
}

// A lane keeps its last history read and draws through a picture all lanes share: after
// each change, what it shows is what a lane made for the new state shows.
TEST(ChannelLaneViewTest, ARedrawAfterAChangeEqualsAFreshLane)
{
    struct Case {
        const char* name;
        std::function<void(ChannelLaneView&, AudioTrack&)> change;
        TimelineMoment end;
        QSize size{kLaneWidth, kLaneHeight};
    };
    const std::vector<SessionManifest::Marker> markers{{200, "Intro", "red"}, {440, "Odd", "chartreuse"}};
    const TimelineMoment start = recordingAt(450, markers, {390});
    const auto moveTo = [](TimelineMoment moment) {
        return [moment](ChannelLaneView& lane, AudioTrack&) { lane.setMoment(moment); };
    };
    const auto append = [](AudioTrack& track, int entries) {
        for (int i = 0; i < entries; ++i)
            track.timeline().append(0.9f, 0.5f);
    };
    const Case cases[] = {
        {"half a second later, with its history", [&](ChannelLaneView& lane, AudioTrack& track) {
             append(track, 23);
             lane.setMoment(recordingAt(450.5, markers, {390}));
         }, recordingAt(450.5, markers, {390})},
        {"new history at the same moment", [&](ChannelLaneView&, AudioTrack& track) { append(track, 500); }, start},
        {"narrower", [](ChannelLaneView&, AudioTrack&) {}, start, {kLaneWidth - 170, kLaneHeight}},
        {"wider and taller", [](ChannelLaneView&, AudioTrack&) {}, start, {kLaneWidth + 230, kLaneHeight + 9}},
        {"clipping", [](ChannelLaneView&, AudioTrack& track) { track.updateMeter(1.0f, 0.5f); }, start},
        {"another colour", [](ChannelLaneView&, AudioTrack& track) { track.setColorIndex(4); }, start},
        {"after a larger lane drew", [](ChannelLaneView&, AudioTrack& track) {
             ChannelLaneView other(laneTrack(21000, 0.3f), recordingAt(450));
             test::StudioFixture::grab(other, {kLaneWidth * 2, kLaneHeight * 2});
             (void)track;
         }, start},
        {"back to the start of a recording", moveTo(recordingAt(150)), recordingAt(150)},
        {"idle again", moveTo({}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto track = laneTrack(21094); // 450 s
        ChannelLaneView lane(track, start);
        test::StudioFixture::grab(lane, {kLaneWidth, kLaneHeight});
        c.change(lane, *track);
        const QImage redrawn = test::StudioFixture::grab(lane, c.size);
        ChannelLaneView fresh(track, c.end);
        EXPECT_TRUE(redrawn == test::StudioFixture::grab(fresh, c.size));
    }
}

// The faint mid-line crosses the whole lane at any height, the round corners aside.
TEST(ChannelLaneViewTest, TheMidLineCrossesTheLaneAtAnyHeight)
{
    for (const int height : {kLaneHeight, kLaneHeight - 1, 20, 9}) {
        SCOPED_TRACE(height);
        ChannelLaneView lane(laneTrack(0), recordingAt(0));
        const QImage image = test::StudioFixture::grab(lane, {kLaneWidth, height});
        const int middle = (height - 1) / 2;
        for (const int x : {0, 5, kLaneWidth / 2, kLaneWidth - 1})
            EXPECT_FALSE(test::near(image.pixel(x, middle), ChannelLaneView::backgroundColor(), 2)) << x;
        EXPECT_TRUE(test::near(image.pixel(kLaneWidth / 2, 2), ChannelLaneView::backgroundColor()));
    }
}

TEST(TimelineRulerViewTest, IdleTextOrTicksFlagsAndSyncGlyphs)
{
    TimelineRulerView ruler;
    // The ruler draws over its host's background: black here.
    QPalette black = ruler.palette();
    black.setColor(QPalette::Window, Qt::black);
    ruler.setPalette(black);
    ruler.setAutoFillBackground(true);
    const std::vector<SessionManifest::Marker> markers{{200, "Intro", "red"}};
    ruler.setMoment({false, 0, markers, {}});
    QImage image = test::StudioFixture::grab(ruler, {kLaneWidth, 20});
    // The explanation starts 8 pixels in (its first letter's own bearing aside); no flag
    // is drawn while idle.
    const int firstInk = test::firstInkColumn(image, QRect(0, 0, kLaneWidth, 20), 60);
    EXPECT_GE(firstInk, 8);
    EXPECT_LE(firstInk, 10);
    EXPECT_LT(qRed(image.pixel(kLaneWidth / 6, 18)), 100);

    ruler.setMoment(recordingAt(450, markers, {300}));
    image = test::StudioFixture::grab(ruler, {kLaneWidth, 20});
    // Tick lines at the window's start (2:30) and every 30 s after it.
    for (const int x : {kLaneWidth / 10, kLaneWidth / 2})
        EXPECT_GT(qGreen(image.pixel(x, 18)), 60) << x;
    // The red flag at 200 s.
    const QRgb flag = image.pixel(kLaneWidth / 6, 14);
    EXPECT_GT(qRed(flag), 200);
    EXPECT_LT(qGreen(flag), 120);
}

TEST(TimelineRulerViewTest, AShortRulerCutsItsIdleLineWithAnEllipsis)
{
    TimelineRulerView ruler;
    ruler.setMoment({false, 0, {}, {}});
    test::StudioFixture::grab(ruler, {kLaneWidth, 20});
    EXPECT_EQ(ruler.shownIdleText(), TimelineRulerView::idleText());
    EXPECT_TRUE(ruler.toolTip().isEmpty());

    test::StudioFixture::grab(ruler, {240, 20});
    const QString shown = ruler.shownIdleText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << qPrintable(shown);
    const QFontMetrics metrics(DesignSystem::font(DesignSystem::TextStyle::caption2));
    EXPECT_LE(metrics.horizontalAdvance(shown), 240 - 2 * TimelineRulerView::kTextInset);
    EXPECT_EQ(ruler.toolTip(), TimelineRulerView::idleText());

    // While recording there is no line to explain.
    ruler.setMoment(recordingAt(450));
    EXPECT_TRUE(ruler.toolTip().isEmpty());
}

TEST(LevelMeterViewTest, FillAndColourFollowTheLevel)
{
    struct Case {
        float level;
        bool clipping;
        double fill;
        QColor colour;
    };
    const Case cases[] = {
        {0.0f, false, 0, DesignSystem::green()},
        {-1.0f, false, 0, DesignSystem::green()},
        {0.1f, false, 28.0 / 48, DesignSystem::green()},
        {0.2f, false, (20 * std::log10(0.2) + 48) / 48, DesignSystem::yellow()},
        {1.0f, false, 1, DesignSystem::red()},
        {0.01f, true, 8.0 / 48, DesignSystem::red()},
        {std::numeric_limits<float>::quiet_NaN(), false, 0, DesignSystem::green()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_NEAR(LevelMeterView::fillFraction(c.level), c.fill, 1e-6);
        EXPECT_EQ(LevelMeterView::fillColor(c.level, c.clipping), c.colour);
    }

    // The track meter shows the louder side, filled from the bottom.
    auto track = std::make_shared<AudioTrack>(QStringLiteral("Pair"), std::nullopt, 2, false, true);
    TrackMeterView meter(track);
    track->updateMeter(0.01f, 0.0f, 0.1f, 0.0f);
    EXPECT_FLOAT_EQ(meter.level(), 0.1f);
    const QImage image = test::StudioFixture::grab(meter, {5, 96});
    EXPECT_TRUE(test::near(image.pixel(2, 95 - 50), DesignSystem::green(), 3));
    EXPECT_FALSE(test::near(image.pixel(2, 96 - 60), DesignSystem::green(), 40));
}

} // namespace
} // namespace kb
