// The mixer rail: strips per track in order with the monitor strip last, their sizes,
// what each control writes, the gain readout, dimming, and meters that repaint alone.

#include "AudioViewTestSupport.h"
#include "Scenes.h"
#include "StudioFixture.h"
#include "ViewTestSupport.h"
#include "support/TestSupport.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/AudioTrack.h"
#include "ui/audio/AudioMixerRailView.h"
#include "ui/audio/LogMeterView.h"
#include "ui/audio/MasterStripView.h"
#include "ui/audio/MixStateButton.h"
#include "ui/audio/MixerStripView.h"
#include "ui/MainView.h"
#include "ui/audio/WidgetOpacity.h"
#include "ui/kit/DesignSystem.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace kb {
namespace {

AudioTrackPreset railTrack(const char* name, std::int64_t channels, bool armed = true)
{
    return {QString::fromLatin1(name), std::nullopt, armed, 0, 0, channels, false};
}

// Counts paint events of the widgets it watches, and the area they asked to paint.
class PaintCount final : public QObject {
public:
    void watch(QWidget& widget) { widget.installEventFilter(this); }
    int paints = 0;
    QRect painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            painted |= static_cast<QPaintEvent*>(event)->rect();
        }
        return false;
    }
};

TEST(MixerRailViewTest, StripsFollowTheTrackListWithTheMonitorStripLast)
{
    test::StudioFixture fixture;
    AudioCaptureEngine& engine = fixture.state().audioEngine();
    engine.applyTrackPresets({});
    AudioMixerRailView rail(fixture.state());
    EXPECT_TRUE(rail.strips().empty()); // only the monitor strip

    engine.applyTrackPresets({railTrack("Host", 1), railTrack("Guest", 2), railTrack("Bed", 2)});
    auto strips = rail.strips();
    ASSERT_EQ(strips.size(), 3u);
    for (std::size_t i = 0; i < strips.size(); ++i)
        EXPECT_EQ(strips[i]->track(), engine.tracks()[i]);
    MixerStripView* guest = strips[1];

    engine.removeTrack(engine.tracks()[0]->id());
    strips = rail.strips();
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(strips[0], guest); // the remaining strips keep their widgets
    EXPECT_EQ(strips[0]->track()->name(), QStringLiteral("Guest"));
}

TEST(MixerRailViewTest, StripHeightsFollowTheRoom)
{
    struct Case {
        int area;
        int strip;
        int meter;
    };
    for (const Case c : {Case{150, 200, 127}, Case{500, 488, 415}}) {
        SCOPED_TRACE(c.area);
        EXPECT_EQ(AudioMixerRailView::stripHeight(c.area), c.strip);
        EXPECT_EQ(MixerStripView::meterLength(c.strip), c.meter);
    }
    EXPECT_EQ(MixerStripView::meterLength(0), 80);
    EXPECT_EQ(MasterStripView::faderLength(200), 137);
    EXPECT_EQ(MasterStripView::faderLength(0), 70);

    // In place: the rail's header (30) and output bar (28) leave the strip area 500 high.
    test::StudioFixture fixture;
    fixture.state().audioEngine().applyTrackPresets({railTrack("Host", 1)});
    AudioMixerRailView rail(fixture.state());
    test::StudioFixture::grab(rail, {520, 558});
    ASSERT_EQ(rail.stripArea().height(), 500);
    MixerStripView* strip = rail.strips().front();
    EXPECT_EQ(strip->contentHeight(), 488);
    EXPECT_EQ(strip->meter().height(), 415);
    EXPECT_EQ(strip->fader().height(), 415);
    EXPECT_EQ(strip->size(), QSize(96, 500));
    EXPECT_EQ(rail.masterStrip().size(), QSize(76, 500));
    EXPECT_EQ(rail.masterStrip().fader().height(), MasterStripView::faderLength(488));
}

TEST(MixerRailViewTest, TheStripRowIsOnThePanelColourAndRecIsTheRecordRed)
{
    test::StudioFixture fixture;
    fixture.state().audioEngine().applyTrackPresets({railTrack("Host", 1), railTrack("Guest", 2)});
    AudioMixerRailView rail(fixture.state());
    const QImage image = test::StudioFixture::grab(rail, {520, 330});
    const auto strips = rail.strips();
    ASSERT_EQ(strips.size(), 2u);
    const auto inRail = [&](const QWidget& widget, QPoint at) { return widget.mapTo(&rail, at); };
    const MasterStripView& master = rail.masterStrip();
    // Between two strips, right of the monitor strip (still inside the strips' row) and
    // past the row: all the panel's own colour, no step in between.
    const QPoint between = inRail(*strips[0], QPoint(strips[0]->width() + 1, strips[0]->height() / 2));
    const QPoint besideMonitor = inRail(master, QPoint(master.width() + 2, master.height() / 2));
    const QPoint pastTheRow = inRail(master, QPoint(master.width() + 40, master.height() / 2));
    for (const QPoint at : {between, besideMonitor, pastTheRow})
        EXPECT_TRUE(test::near(image.pixel(at), DesignSystem::panelBackground()))
            << at.x() << "," << at.y() << " " << qPrintable(QColor(image.pixel(at)).name());

    // REC wears the same red as every record control, not a style's pale tint of it.
    const QPushButton& rec = master.recordButton();
    const QPoint face = inRail(rec, QPoint(4, rec.height() / 2));
    EXPECT_TRUE(test::near(image.pixel(face), DesignSystem::red(), 2)) << qPrintable(QColor(image.pixel(face)).name());
}

// The smallest window (1280 by 760, less the menu bar) with more tracks than the rail has
// room for: the track strips scroll under a scroll bar that covers none of them, every
// name chip shown whole above it, and the monitor strip with REC stays in view at the
// rail's right end.
TEST(MixerRailViewTest, ManyTracksScrollAboveTheBarAndTheMonitorStripStaysInView)
{
    test::StudioFixture fixture;
    ASSERT_TRUE(fixture.start());
    MainView view(fixture.state(), fixture.services());
    view.resize(1280, 735);
    view.show();
    test::flushEvents();
    AudioMixerRailView& rail = view.mixerRail();
    const QScrollArea& area = rail.stripArea();
    const MasterStripView& master = rail.masterStrip();
    for (const int count : {5, 12}) {
        SCOPED_TRACE(count);
        std::vector<AudioTrackPreset> tracks;
        for (int i = 0; i < count; ++i)
            tracks.push_back({QStringLiteral("Track %1").arg(i + 1), std::nullopt, true, 0, i % 8, 1, false});
        fixture.state().audioEngine().applyTrackPresets(tracks);
        test::flushEvents();
        const QImage image = view.grab().toImage();
        const QRect viewport(area.viewport()->mapTo(&view, QPoint(0, 0)), area.viewport()->size());
        ASSERT_TRUE(area.horizontalScrollBar()->isVisible());
        EXPECT_LE(viewport.bottom(), area.horizontalScrollBar()->mapTo(&view, QPoint(0, 0)).y() - 1);

        int namesSeen = 0;
        for (MixerStripView* strip : rail.strips()) {
            const QWidget& name = strip->nameLabel();
            const QRect chip(name.mapTo(&view, QPoint(0, 0)), name.size());
            if (!chip.intersects(viewport))
                continue; // scrolled out of view sideways
            ++namesSeen;
            EXPECT_LE(chip.bottom(), viewport.bottom()) << qPrintable(strip->track()->name());
            // The chip's own colour at its left end, under no bar.
            const QPoint inside(std::max(chip.left(), viewport.left()) + 2, chip.center().y());
            // The armed chip at 90 % over the strip's 25 % black over the panel.
            const QColor colour = DesignSystem::trackColor(strip->track()->colorIndex());
            const QColor panel = DesignSystem::panelBackground();
            const auto mix = [](int top, int bottom) { return int(std::lround(0.9 * top + 0.1 * 0.75 * bottom)); };
            const QColor expected(mix(colour.red(), panel.red()), mix(colour.green(), panel.green()),
                                  mix(colour.blue(), panel.blue()));
            EXPECT_TRUE(test::near(image.pixel(inside), expected, 3))
                << qPrintable(strip->track()->name()) << " " << qPrintable(QColor(image.pixel(inside)).name());
        }
        EXPECT_GE(namesSeen, 4);

        // The monitor strip stands whole inside the rail, right of the scrolling strips.
        const QRect monitor(master.mapTo(&view, QPoint(0, 0)), master.size());
        const QRect railBox(rail.mapTo(&view, QPoint(0, 0)), rail.size());
        EXPECT_TRUE(railBox.contains(monitor));
        EXPECT_GE(monitor.left(), viewport.right());
        const QPushButton& rec = master.recordButton();
        EXPECT_TRUE(rec.isVisible());
        const QPoint face = rec.mapTo(&view, QPoint(4, rec.height() / 2));
        EXPECT_TRUE(test::near(image.pixel(face), DesignSystem::red(), 2))
            << qPrintable(QColor(image.pixel(face)).name());
        EXPECT_EQ(rail.currentStripHeight(), master.contentHeight());
    }
}

TEST(MixerStripViewTest, ReadoutShowsGainInOrangeUnlessZero)
{
    auto track = std::make_shared<AudioTrack>(QStringLiteral("Host"), std::nullopt, 1, false, true);
    MixerStripView strip(track, 200);
    struct Case {
        double gain;
        const char* text;
        bool orange;
    };
    for (const Case c : {Case{0, "+0.0", false}, Case{0.5, "+0.5", true}, Case{-24, "-24.0", true},
                         Case{12, "+12.0", true}, Case{-6.5, "-6.5", true}}) {
        SCOPED_TRACE(c.text);
        track->setGainDB(c.gain);
        EXPECT_EQ(strip.readout().text(), QString::fromLatin1(c.text));
        EXPECT_EQ(strip.readout().palette().color(QPalette::WindowText),
                  c.orange ? DesignSystem::orange() : DesignSystem::secondaryText());
    }
    track->setGainDB(3.5);
    EXPECT_EQ(strip.fader().toolTip(),
              QStringLiteral("Gain: +3.5 dB (program mix/monitor only \u2013 ISO stays clean)"));
    EXPECT_EQ(strip.fader().value(), 7);
}

TEST(MixerStripViewTest, ControlsWriteTheTrack)
{
    auto track = std::make_shared<AudioTrack>(QStringLiteral("Host"), std::nullopt, 1, false, true);
    MixerStripView strip(track, 200);
    test::StudioFixture::grab(strip, strip.size());

    // The fader in half decibels over -24…+12.
    EXPECT_EQ(strip.fader().minimum(), -48);
    EXPECT_EQ(strip.fader().maximum(), 24);
    strip.fader().setValue(-13);
    EXPECT_DOUBLE_EQ(track->gainDB(), -6.5);

    QTest::mouseClick(&strip.muteButton(), Qt::LeftButton);
    EXPECT_TRUE(track->isMuted());
    QTest::mouseClick(&strip.soloButton(), Qt::LeftButton);
    EXPECT_TRUE(track->isSolo());
    track->setIsMuted(false); // from elsewhere (the control API)
    EXPECT_FALSE(strip.muteButton().isChecked());

    // A double-click on the readout does nothing; on the name it returns the gain to 0.
    QTest::mouseDClick(&strip.readout(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(track->gainDB(), -6.5);
    QTest::mouseDClick(&strip.nameLabel(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(track->gainDB(), 0);
    EXPECT_EQ(strip.fader().value(), 0);
}

TEST(MixerStripViewTest, UnarmedStripIsDimmedButStillWorks)
{
    auto track = std::make_shared<AudioTrack>(QStringLiteral("Spare"), std::nullopt, 1, false, false);
    MixerStripView strip(track, 200);
    EXPECT_DOUBLE_EQ(strip.opacity(), 0.55);
    EXPECT_DOUBLE_EQ(widgetOpacity(strip.fader()), 0.55);
    test::StudioFixture::grab(strip, strip.size());
    QTest::mouseClick(&strip.muteButton(), Qt::LeftButton);
    EXPECT_TRUE(track->isMuted());
    strip.fader().setValue(4);
    EXPECT_DOUBLE_EQ(track->gainDB(), 2);

    track->setIsArmed(true);
    EXPECT_DOUBLE_EQ(strip.opacity(), 1);
    EXPECT_EQ(strip.fader().graphicsEffect(), nullptr);
}

TEST(MixerRailViewTest, ALevelChangeRepaintsOnlyItsMeter)
{
    test::StudioFixture fixture;
    AudioCaptureEngine& engine = fixture.state().audioEngine();
    engine.applyTrackPresets({railTrack("Host", 1), railTrack("Guest", 2)});
    AudioMixerRailView rail(fixture.state());
    test::StudioFixture::grab(rail, {520, 330});
    const auto strips = rail.strips();
    PaintCount meters[2];
    PaintCount others;
    for (int i = 0; i < 2; ++i) {
        meters[i].watch(strips[std::size_t(i)]->meter());
        others.watch(*strips[std::size_t(i)]);
        others.watch(strips[std::size_t(i)]->fader());
        others.watch(strips[std::size_t(i)]->nameLabel());
    }
    others.watch(rail.masterStrip());

    engine.tracks()[1]->updateMeter(0.4f, 0.2f, 0.3f, 0.1f);
    ASSERT_TRUE(test::waitUntil([&] { return meters[1].paints > 0; }, std::chrono::seconds(10)));
    test::flushEvents();
    EXPECT_EQ(meters[0].paints, 0);
    EXPECT_EQ(others.paints, 0);
}

// The meter repaints only the segments a new value changes, and nothing for a value that
// lights the same ones; what the screen shows after any run of values is what a whole
// repaint draws.
TEST(MixerRailViewTest, AMeterRepaintsOnlyTheSegmentsThatChange)
{
    test::StudioFixture fixture;
    AudioCaptureEngine& engine = fixture.state().audioEngine();
    engine.applyTrackPresets({railTrack("Pair", 2)});
    AudioMixerRailView rail(fixture.state());
    test::StudioFixture::grab(rail, {320, 330});
    const LogMeterView& meter = rail.strips().front()->meter();
    AudioTrack& track = *engine.tracks().front();
    const QSize size = meter.size();

    struct Step {
        float left;
        float right;
        int maxPaintedSegments; // the height painted, in segments (-1: nothing painted)
    };
    const Step steps[] = {
        {0.5f, 0.5f, 24},    // 24 segments light in both columns
        {0.495f, 0.49f, -1}, // the same segments: nothing to paint
        {0.56f, 0.49f, 2},   // one more on the left
        {0.1f, 0.1f, 9},     // eight off in each column
        {1.0f, 0.1f, 14},    // to the top, the clip lamp lit in both columns
        {0.0f, 0.0f, 28},    // silence with the clip lamp still held
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.left << " / " << step.right);
        PaintCount paints;
        paints.watch(const_cast<LogMeterView&>(meter));
        track.updateMeter(step.left, step.left / 2, step.right, step.right / 2);
        test::flushEvents();
        if (step.maxPaintedSegments < 0) {
            EXPECT_EQ(paints.paints, 0);
        } else {
            ASSERT_GT(paints.paints, 0);
            const double pitch = double(size.height()) / MeterCanvas::kSegments;
            EXPECT_LE(paints.painted.height(), (step.maxPaintedSegments + 1) * pitch + 2);
        }
        const QImage screen = rail.screen()->grabWindow(rail.winId()).toImage();
        const QImage whole = rail.grab().toImage();
        const QRect area(meter.mapTo(&rail, QPoint(0, 0)), size);
        EXPECT_EQ(screen.copy(area).convertToFormat(QImage::Format_RGB32),
                  whole.copy(area).convertToFormat(QImage::Format_RGB32));
    }
}

TEST(MixerRailViewTest, MixerSceneShowsTheLevelsAsked)
{
    // kb-ui-fixture --scene mixer --levels 0,0.5,1.0,clipzero
    test::StudioFixture fixture;
    for (const char* text : {"0", "0.5", "1.0", "clipzero"})
        fixture.sceneOptions.levels.push_back(*test::StudioFixture::parseMeterLevel(QString::fromLatin1(text)));
    const test::Scene* scene = test::findScene(QStringLiteral("mixer"));
    ASSERT_NE(scene, nullptr);
    const std::unique_ptr<QWidget> view = scene->make(fixture, QStringLiteral("tracks"));
    ASSERT_NE(view, nullptr);
    auto& rail = dynamic_cast<AudioMixerRailView&>(*view);
    const QImage image = test::StudioFixture::grab(rail, scene->defaultSize);
    const auto strips = rail.strips();
    ASSERT_EQ(strips.size(), 4u);
    const std::vector<int> expected[] = {{}, test::firstSegments(24), test::firstSegments(28), {27, 28}};
    for (std::size_t i = 0; i < strips.size(); ++i) {
        SCOPED_TRACE(i);
        const LogMeterView& meter = strips[i]->meter();
        const QPoint origin = meter.mapTo(&rail, QPoint(0, 0));
        EXPECT_EQ(test::litSegmentsOf(image, origin, meter.size(), 1, 0), expected[i]);
    }
}

} // namespace
} // namespace kb
