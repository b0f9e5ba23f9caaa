// The audio timeline: the session length handed to the ruler and lanes, row heights with
// the sound list open, the empty state, the soundboard track from its menu, the rows
// lining up, unarmed lanes dimmed, the soundboard's ring never offered as an input, the
// headers following where the engine places each input, and the track menu on the name.

#include "StudioFixture.h"
#include "AppStateTestSupport.h"
#include "UserInput.h"
#include "support/TestSupport.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/AudioTrack.h"
#include "capture/audio/SoundboardEngine.h"
#include "recording/RecordingCoordinator.h"
#include "ui/audio/AudioTimelineView.h"
#include "ui/audio/ChannelLaneView.h"
#include "ui/audio/MarkerBarView.h"
#include "ui/audio/SoundListView.h"
#include "ui/audio/TimelineEmptyState.h"
#include "ui/audio/TimelineRulerView.h"
#include "ui/audio/TimelineTrackArea.h"
#include "ui/audio/TrackHeaderCell.h"
#include "ui/audio/TrackHeaderView.h"
#include "ui/audio/SoundListToggle.h"
#include "ui/audio/WidgetOpacity.h"
#include "ui/kit/DesignSystem.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kb {
namespace {

using TimePoint = AudioTimelineView::TimePoint;

// Reads `seconds` as an offset from the clock's epoch. The cast cuts to the clock's own tick, so a
// half second such as 7000.5 survives.
TimePoint timelineInstant(double seconds)
{
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds)));
}

void removeAllTracks(AudioCaptureEngine& engine)
{
    // The loop walks a copy of the list, so that taking tracks out of the engine cannot disturb
    // the iteration.
    for (const auto& track : std::vector(engine.tracks()))
        engine.removeTrack(track->id());
}

TEST(AudioTimelineMathTest, SessionTotalAndRowHeight)
{
    // Zero means there is no session: either nothing records or no start is known. Once both are
    // there the total is at least one second: 0.5 s after the start gives 1, and so does a clock
    // standing a second before it (6999 against 7000). Past that it is the plain difference, 7450
    // - 7000 = 450.
    const TimePoint start = timelineInstant(7000);
    EXPECT_EQ(AudioTimelineView::sessionTotal(false, start, timelineInstant(7100)), 0);
    EXPECT_EQ(AudioTimelineView::sessionTotal(true, std::nullopt, timelineInstant(7100)), 0);
    EXPECT_EQ(AudioTimelineView::sessionTotal(true, start, timelineInstant(7000.5)), 1);
    EXPECT_EQ(AudioTimelineView::sessionTotal(true, start, timelineInstant(6999)), 1);
    EXPECT_DOUBLE_EQ(AudioTimelineView::sessionTotal(true, start, timelineInstant(7450)), 450);

    // The heights fit 54 for the header plus 28 per sound, counting at least one sound and at most
    // six: none gives 54 + 28 = 82, three give 54 + 84 = 138, nine give 54 + 168 = 222. A closed
    // list, or a track that is not the soundboard, stays at 54 however many sounds there are.
    struct Case {
        bool soundboard;
        bool expanded;
        std::size_t sounds;
        int expected;
    };
    for (const Case c : {Case{true, false, 3, 54}, Case{true, true, 0, 82}, Case{true, true, 3, 138},
                         Case{true, true, 9, 222}, Case{false, true, 9, 54}})
        EXPECT_EQ(TimelineTrackArea::rowHeight(c.soundboard, c.expanded, c.sounds, 54), c.expected) << c.sounds;
}

// Runs each test against a started engine without tracks, so that a test's own tracks are the only
// ones and can be found by index. The timeline's clock is a member that stands still until a test
// moves it.
class AudioTimelineViewTest : public ::testing::Test {
protected:
    AudioTimelineViewTest()
        : fixture_(test::StudioFixture::Options{})
    {
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // cannot be used in a constructor. A failed start is reported, but the test body still
        // runs.
        EXPECT_TRUE(fixture_.start());
        // A started engine brings tracks for the device's inputs, so they go first. The soundboard
        // is then put into one known state, with no preset and its list closed, since both decide
        // the row heights.
        removeAllTracks(engine());
        fixture_.state().soundboard().applyPreset(std::nullopt);
        fixture_.state().soundboard().setListExpanded(false);
    }

    AudioCaptureEngine& engine() { return fixture_.state().audioEngine(); }
    std::unique_ptr<AudioTimelineView> makeTimeline()
    {
        // The clock reads `now_` on every call instead of copying it, so a test can set a new time
        // and call tick(). It captures the fixture, so the timeline must not outlive it; tests
        // keep it as a local.
        return std::make_unique<AudioTimelineView>(fixture_.state(), fixture_.prompts, fixture_.playback, 250, 54,
                                                   [this] { return now_; });
    }

    test::StudioFixture fixture_;
    TimePoint now_ = std::chrono::system_clock::now();
};

TEST_F(AudioTimelineViewTest, EmptyStateOffersTracksAndTheSoundboardOpensItsList)
{
    auto timeline = makeTimeline();
    // The timeline has not been shown here, so isVisible() would be false for all its children.
    // isVisibleTo() tells whether a child would appear if the timeline did.
    EXPECT_TRUE(timeline->emptyState().isVisibleTo(timeline.get()));
    EXPECT_FALSE(timeline->trackArea().isVisibleTo(timeline.get()));
    EXPECT_EQ(timeline->emptyState().title().text(), QStringLiteral("No audio tracks"));
    EXPECT_EQ(TimelineEmptyState::description({}),
              QStringLiteral("Add tracks and assign inputs from your audio interface."));
    EXPECT_EQ(TimelineEmptyState::description(QStringLiteral("The audio device is gone.")),
              QStringLiteral("The audio device is gone."));

    // Both ways of adding a track, in the empty state and in the marker bar, must be shut while
    // recording and open again afterwards.
    ASSERT_TRUE(fixture_.setRecording(true));
    EXPECT_FALSE(timeline->emptyState().addTrackButton().isEnabled());
    EXPECT_FALSE(timeline->markerBar().addTrackButton().isEnabled());
    ASSERT_TRUE(fixture_.setRecording(false));
    EXPECT_TRUE(timeline->emptyState().addTrackButton().isEnabled());

    QMenu* menu = timeline->emptyState().addTrackButton().menu();
    ASSERT_NE(menu, nullptr);
    // The soundboard entry is taken by position, as the last of the menu; the text check below
    // guards that assumption.
    QAction* soundboardItem = menu->actions().back();
    EXPECT_EQ(soundboardItem->text(), QStringLiteral("Soundboard Track"));
    soundboardItem->trigger();
    // The entry goes grey once the soundboard track exists, so a second one cannot be added from
    // here. The same trigger has also opened the sound list.
    EXPECT_FALSE(soundboardItem->isEnabled());
    EXPECT_TRUE(fixture_.state().soundboard().isListExpanded());
    EXPECT_TRUE(timeline->trackArea().isVisibleTo(timeline.get()));
    ASSERT_NE(timeline->trackArea().soundList(), nullptr);
    ASSERT_EQ(engine().tracks().size(), 1u);
    // No preset is loaded, so the open list adds the height of a single row: 54 + 28 = 82.
    EXPECT_EQ(timeline->rowHeight(*engine().tracks()[0]), 54 + 28);
}

TEST_F(AudioTimelineViewTest, RowsLineUpAndUnarmedLanesAreDimmed)
{
    // The order fixes the indexes used below: 0 is an armed input, 1 the soundboard, 2 the unarmed
    // input.
    engine().addTrack(1);
    engine().addSoundboardTrack();
    engine().addTrack(2);
    engine().tracks()[2]->setIsArmed(false);
    fixture_.state().soundboard().setListExpanded(true);
    auto timeline = makeTimeline();
    test::StudioFixture::grab(*timeline, {900, 500});

    const auto cells = timeline->trackArea().headerCells();
    const auto lanes = timeline->trackArea().laneWidgets();
    // The loop indexes both lists with one counter, so differing counts must end the test here.
    ASSERT_EQ(cells.size(), 3u);
    ASSERT_EQ(lanes.size(), 3u);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(cells[i]->height(), lanes[i]->height()) << i;
        EXPECT_EQ(cells[i]->y(), lanes[i]->y()) << i;
        // The header keeps its 54 pixels even in the taller soundboard row; only the cell around
        // it grows.
        EXPECT_EQ(cells[i]->header().height(), 54) << i;
    }
    EXPECT_EQ(cells[1]->height(), 54 + 28);
    EXPECT_NE(qobject_cast<SoundListView*>(lanes[1]), nullptr);
    EXPECT_DOUBLE_EQ(widgetOpacity(*lanes[0]), 1.0);
    EXPECT_DOUBLE_EQ(widgetOpacity(*lanes[2]), 0.4);
    // Disarming dims the lane alone. The header cell of the same track stays at full opacity.
    EXPECT_DOUBLE_EQ(widgetOpacity(*cells[2]), 1.0);

    fixture_.state().soundboard().setListExpanded(false);
    // Cells and lanes are asked for again, because closing the list swaps the soundboard's lane
    // for another widget and the earlier pointers may be stale.
    EXPECT_EQ(timeline->trackArea().headerCells()[1]->height(), 54);
    EXPECT_NE(qobject_cast<ChannelLaneView*>(timeline->trackArea().laneWidgets()[1]), nullptr);
}

TEST_F(AudioTimelineViewTest, RulerAndLanesShareOneScaleAlsoWhenTheTracksScroll)
{
    engine().addTrack(1);
    engine().addTrack(2);
    auto timeline = makeTimeline();
    test::StudioFixture::grab(*timeline, {900, 420});
    TimelineTrackArea& area = timeline->trackArea();
    // A fatal assertion in here leaves only the lambda; the test goes on with its next step.
    const auto check = [&](bool scrolls) {
        test::flushEvents();
        // Unlike isVisibleTo(), isVisible() also requires the window itself to be shown.
        ASSERT_EQ(area.scrollArea().verticalScrollBar()->isVisible(), scrolls);
        // Ruler and lane need not have the same parent, so their left edges are compared in the
        // timeline's coordinates.
        const TimelineRulerView& ruler = area.ruler();
        const QWidget& lane = *area.laneWidgets().front();
        // Same left edge, same width: a mark at any time stands over its line in the lanes.
        EXPECT_EQ(ruler.mapTo(timeline.get(), QPoint()).x(), lane.mapTo(timeline.get(), QPoint()).x());
        EXPECT_EQ(ruler.width(), lane.width());
    };
    check(false);
    // Nine rows of 54 pixels need 486, more than the 420 of the whole timeline, so the tracks have
    // to scroll.
    for (int i = 0; i < 7; ++i)
        engine().addTrack(1);
    check(true); // the scroll bar takes its width from the lanes and the ruler alike
    while (engine().tracks().size() > 2)
        engine().removeTrack(engine().tracks().back()->id());
    // Back at two tracks the bar is gone, and ruler and lanes must both take their width back.
    check(false);
}

TEST_F(AudioTimelineViewTest, RecordingHandsTheRulerAndLanesTheSessionSoFar)
{
    engine().addTrack(1);
    auto timeline = makeTimeline();
    EXPECT_EQ(timeline->trackArea().caption().text(), QStringLiteral("LIVE INPUT"));
    EXPECT_EQ(timeline->trackArea().ruler().moment().totalSeconds, 0);

    ASSERT_TRUE(fixture_.setRecording(true));
    // The start comes from the recorder, not from `now_`, so the offsets added below are exact
    // session lengths.
    const TimePoint start = *fixture_.state().recorder().recordStartDate();
    EXPECT_EQ(timeline->trackArea().caption().text(), QStringLiteral("SESSION"));
    EXPECT_TRUE(timeline->trackArea().headerCells()[0]->header().isLocked());
    now_ = start + std::chrono::milliseconds(500);
    timeline->tick();
    // Half a second in, the total is already raised to its minimum of one second.
    EXPECT_EQ(timeline->trackArea().ruler().moment().totalSeconds, 1);
    now_ = start + std::chrono::seconds(450);
    timeline->tick();
    // The lane must have been handed the same moment as the ruler, not just the ruler its own.
    const auto* lane = qobject_cast<ChannelLaneView*>(timeline->trackArea().laneWidgets()[0]);
    ASSERT_NE(lane, nullptr);
    EXPECT_DOUBLE_EQ(lane->moment().totalSeconds, 450);
    EXPECT_TRUE(lane->moment().isRecording);
    ASSERT_TRUE(fixture_.setRecording(false));
    EXPECT_FALSE(timeline->trackArea().headerCells()[0]->header().isLocked());
}

TEST_F(AudioTimelineViewTest, TheSoundboardRingIsNeverOfferedAsAnInput)
{
    engine().addSoundboardTrack();
    // Kept as a local so that the begin and end passed to any_of below belong to one list.
    std::vector<NetworkAudioDeviceInfo> listed = engine().networkAudioDevices();
    const auto sources = TimelineTrackArea::headerSources(fixture_.state());
    for (const auto& device : sources.networkDevices)
        EXPECT_FALSE(device.uid.startsWith(QLatin1String("sb:"))) << device.uid.toStdString();
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(),
                            [](const auto& device) { return device.uid.startsWith(QLatin1String("sb:")); }))
        << "the engine lists the ring, so the filter is what keeps it out";
}

// What the operator sees of a track's input: the colour of its label (the "Sounds"
// button for the soundboard track).
QColor inputColour(const TrackHeaderView& header)
{
    // The soundboard's header has no input button, and the null leads to its "Sounds" button. That
    // one is used unchecked, so a header must have one of the two.
    if (const QToolButton* input = header.inputButton())
        return input->palette().color(QPalette::ButtonText);
    return header.soundsButton()->color();
}

// The engine places each input only after it has announced its devices, on every start
// and restart: headers made before must follow, so that a working input is never painted
// as one the engine could not place.
TEST(AudioTimelineInputTest, WorkingInputsAreNeverShownAsUnplaced)
{
    // Here the timeline is built and shown before the engine starts, so its headers live through
    // the time in which no input is placed yet.
    test::StudioFixture fixture;
    AudioTimelineView timeline(fixture.state(), fixture.prompts, fixture.playback, 250, 54,
                               [] { return std::chrono::system_clock::now(); });
    test::StudioFixture::grab(timeline, {900, 400});
    ASSERT_TRUE(fixture.start()); // as the main window's first show starts the engine
    AudioCaptureEngine& engine = fixture.state().audioEngine();
    // Without this wait `allPlaced` could pass on nothing: no cells and no tracks are equal
    // counts, and its loop would have nothing to refuse.
    ASSERT_TRUE(test::waitUntil([&] { return !engine.tracks().empty(); }, std::chrono::seconds(20)))
        << "the engine makes a track per input of the device";

    // Polled by waitUntil. Each round handles pending events, then fetches the cells anew, since
    // rows may be replaced between rounds, and holds only if every track has a cell, a resolved
    // input and the secondary colour.
    const auto allPlaced = [&] {
        QCoreApplication::processEvents();
        const auto cells = timeline.trackArea().headerCells();
        if (cells.size() != engine.tracks().size())
            return false;
        for (const TrackHeaderCell* cell : cells)
            if (!cell->header().track()->resolvedInput() || inputColour(cell->header()) != DesignSystem::secondaryText())
                return false;
        return true;
    };
    EXPECT_TRUE(test::waitUntil(allPlaced, std::chrono::seconds(20)));

    // "Restart Audio Engine" from a header's menu, with the same devices.
    TrackHeaderView& first = timeline.trackArea().headerCells()[0]->header();
    // Half the side padding in, the click lands on the header itself rather than on a control
    // inside it.
    QMenu* menu = test::rightClick(first, {TrackHeaderView::kSidePadding / 2, first.height() / 2});
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(test::chooseFromMenu(*menu, QStringLiteral("Restart Audio Engine")));
    EXPECT_TRUE(test::waitUntil(allPlaced, std::chrono::seconds(20)));

    // A new soundboard track: its "Sounds" button in the secondary colour once placed.
    QAction* soundboard = test::menuEntry(*timeline.markerBar().addTrackButton().menu(),
                                          QStringLiteral("Soundboard Track"));
    ASSERT_NE(soundboard, nullptr);
    soundboard->trigger();
    // The new row now counts as well, and its colour is read from the "Sounds" button.
    EXPECT_TRUE(test::waitUntil(allPlaced, std::chrono::seconds(20)));
}

// A right click on a track's name opens the track's menu, not the text field's editing
// menu, and leaves the field without the keyboard; the menu's "Remove Track" then takes
// the track and its row away while the menu that belongs to the row is closing.
TEST_F(AudioTimelineViewTest, TheNameOpensTheTrackMenuAndItsRemoveTakesTheRowSafely)
{
    // Both tracks use the same input, so only their ids tell them apart.
    engine().addTrack(1);
    engine().addTrack(1);
    auto timeline = makeTimeline();
    test::StudioFixture::grab(*timeline, {900, 400});
    timeline->activateWindow();
    // Keyboard focus is only given in an active window, so the focus checks below would mean
    // nothing without this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(timeline.get()));
    // The id is copied before the removal, to prove afterwards that the right track stayed.
    // `second` and `name` belong to the row that goes and are not used after it.
    const QUuid kept = engine().tracks()[0]->id();
    TrackHeaderView& second = timeline->trackArea().headerCells()[1]->header();
    QLineEdit& name = second.nameField();

    QMenu* menu = test::rightClick(name);
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(test::menuEntry(*menu, QStringLiteral("Track Color")), nullptr);
    EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Track Color"));
    // The menu is a child of the header it was opened from, so deleting the row deletes the menu
    // too.
    EXPECT_EQ(menu->parentWidget(), &second);
    EXPECT_NE(timeline->focusWidget(), &name) << "typed keys must still reach the studio's shortcuts";
    ASSERT_TRUE(test::chooseFromMenu(*menu, QStringLiteral("Remove Track")));
    // Engine and view are both waited for, as the row may go later than the track.
    EXPECT_TRUE(test::waitUntil([&] {
        test::StudioFixture::grab(*timeline, {900, 400});
        return engine().tracks().size() == 1 && timeline->trackArea().headerCells().size() == 1;
    }, std::chrono::seconds(10)));
    // Deferred deletions are otherwise left to an event loop. Delivering them here, for all
    // objects, makes the removed row and its menu really die before the checks that follow.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(engine().tracks()[0]->id(), kept);
    EXPECT_EQ(timeline->trackArea().headerCells()[0]->header().track()->id(), kept);

    // A left click still edits the name.
    TrackHeaderView& remaining = timeline->trackArea().headerCells()[0]->header();
    timeline->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(timeline.get()));
    QTest::mouseClick(&remaining.nameField(), Qt::LeftButton);
    // The counterpart of the right click: the same field that stayed without focus then must take
    // it now.
    EXPECT_TRUE(remaining.nameField().hasFocus());
}

} // namespace
} // namespace kb
