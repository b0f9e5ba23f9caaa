// The marker bar and the Add Track menu: the three states of the bar, the shortcut hints,
// one press adding one marker, a stale position adding nothing, the wheel bringing every
// marker into view, and the menu's items.

#include "StudioFixture.h"
#include "UserInput.h"

#include "app/state/AppSettings.h"
#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/SoundboardEngine.h"
#include "recording/RecordingCoordinator.h"
#include "ui/audio/AddTrackMenu.h"
#include "ui/audio/MarkerBarView.h"
#include "ui/audio/MarkerButton.h"

#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kb {
namespace {

// Drives the marker bar and the menu through real application state: input goes in as clicks,
// wheel turns, triggered actions or direct calls on the state, and the result is read from the
// recorder, the engine and the widgets. The fixture is declared before the bar or menu built on
// its state, so it outlives them. A test that records starts the fixture first and stops the
// recording before its end. The presets made here have distinct numbered names and cycle through
// six colours, so the seventh has the first one's colour again.
std::vector<MarkerDefinition> markerPresets(int count)
{
    std::vector<MarkerDefinition> presets;
    for (int i = 0; i < count; ++i)
        presets.push_back({QUuid::createUuid(), "Preset " + std::to_string(i + 1), kAllMarkerColors[std::size_t(i % 6)]});
    return presets;
}

// Walks a copy of the track list, because each removal changes the engine's own list and would
// upset a loop running over it.
void clearTracks(AudioCaptureEngine& engine)
{
    for (const auto& track : std::vector(engine.tracks()))
        engine.removeTrack(track->id());
}

TEST(MarkerBarViewTest, IdleRecordingAndCountedStates)
{
    test::StudioFixture fixture(test::StudioFixture::Options{});
    ASSERT_TRUE(fixture.start());
    MarkerBarView bar(fixture.state());
    const auto buttons = bar.markerButtons();
    ASSERT_EQ(buttons.size(), fixture.state().settings().markerDefinitions().size());

    // What the bar should show in one state; an empty count means that the count label is hidden,
    // not that it shows an empty text.
    struct Expected {
        bool addTrack;
        bool markers;
        QString count;
    };
    // Asks the bar for its buttons on each call, so the check holds for those it has now.
    const auto check = [&](const Expected& e, const char* when) {
        EXPECT_EQ(bar.addTrackButton().isEnabled(), e.addTrack) << when;
        for (MarkerButton* button : bar.markerButtons())
            EXPECT_EQ(button->isEnabled(), e.markers) << when;
        // The bar is never shown in this test, so isVisible would be false throughout; isVisibleTo
        // asks whether the label would appear if the bar did.
        EXPECT_EQ(bar.countLabel().isVisibleTo(&bar), !e.count.isEmpty()) << when;
        if (!e.count.isEmpty())
            EXPECT_EQ(bar.countLabel().text(), e.count) << when;
    };
    check({true, false, {}}, "idle");
    ASSERT_TRUE(fixture.setRecording(true));
    check({false, true, {}}, "recording");
    bar.markerButtons().front()->click();
    EXPECT_EQ(fixture.state().recorder().timelineMarkers().size(), 1u);
    check({false, true, QStringLiteral("1 marker set")}, "one marker");
    bar.markerButtons().back()->click();
    check({false, true, QStringLiteral("2 markers set")}, "two markers");
    ASSERT_TRUE(fixture.setRecording(false));
    // Stopping hides the count again, although two markers were set in the recording just ended.
    check({true, false, {}}, "stopped");
}

TEST(MarkerBarViewTest, ButtonsFollowThePresetsWithHintsForTheFirstNine)
{
    test::StudioFixture fixture(test::StudioFixture::Options{});
    MarkerBarView bar(fixture.state());
    // The presets change after the bar is built, so the buttons read below show that the bar
    // follows the settings while it lives.
    fixture.state().settings().setMarkerDefinitions(markerPresets(10));
    const auto buttons = bar.markerButtons();
    ASSERT_EQ(buttons.size(), 10u);
    EXPECT_EQ(buttons[0]->name(), QStringLiteral("Preset 1"));
    EXPECT_EQ(buttons[0]->hint(), QStringLiteral("Ctrl+1"));
    EXPECT_EQ(buttons[8]->hint(), QStringLiteral("Ctrl+9"));
    EXPECT_TRUE(buttons[9]->hint().isEmpty());
    // "Preset 10" is a longer name than "Preset 9", yet its button must be narrower: without a
    // hint no room may be kept for one.
    EXPECT_LT(buttons[9]->sizeHint().width(), buttons[8]->sizeHint().width());
}

TEST(MarkerBarViewTest, AStalePositionAddsNothing)
{
    test::StudioFixture fixture(test::StudioFixture::Options{});
    ASSERT_TRUE(fixture.start());
    fixture.state().settings().setMarkerDefinitions(markerPresets(3));
    MarkerBarView bar(fixture.state());
    ASSERT_TRUE(fixture.setRecording(true));
    // Three presets leave positions 0 to 2 valid, so 5 lies past the end and -1 before the start.
    // Both go straight to the state, since no button of the bar has such a position.
    fixture.state().addMarker(5); // a list shortened since the button was made
    fixture.state().addMarker(-1);
    EXPECT_TRUE(fixture.state().recorder().timelineMarkers().empty());
    EXPECT_FALSE(bar.countLabel().isVisibleTo(&bar));
    ASSERT_TRUE(fixture.setRecording(false));
}

// The row has no scroll bar: the common vertical wheel moves the markers sideways, over
// the markers as over the rest of the bar, until the last one is in view and back.
TEST(MarkerBarViewTest, TheWheelBringsEveryMarkerIntoView)
{
    test::StudioFixture fixture(test::StudioFixture::Options{});
    fixture.state().settings().setMarkerDefinitions(markerPresets(9));
    MarkerBarView bar(fixture.state());
    // Lays the bar out at a width too small for nine markers; the positions and the scroll range
    // used below depend on it.
    test::StudioFixture::grab(bar, {420, MarkerButton::kHeight});
    QScrollArea& area = bar.markerArea();
    const auto buttons = bar.markerButtons();
    // A button counts as in view only when its whole rectangle lies inside the viewport. The
    // mapping takes in the current scroll offset, so the answer changes as the row moves.
    const auto inView = [&area](const MarkerButton* button) {
        return area.viewport()->rect().contains(QRect(button->mapTo(area.viewport(), QPoint()), button->size()));
    };
    ASSERT_TRUE(inView(buttons.front()));
    ASSERT_FALSE(inView(buttons.back()));

    const QPoint overMarkers = area.mapTo(&bar, area.rect().center());
    // The limit of 50 turns ends the loop when the wheel has no effect, and the expectation after
    // it then fails instead of the test hanging.
    int turns = 0;
    for (; turns < 50 && !inView(buttons.back()); ++turns)
        test::turnWheel(bar, overMarkers, -1);
    EXPECT_TRUE(inView(buttons.back())) << "after " << turns << " turns";
    EXPECT_FALSE(inView(buttons.front()));

    // The label is found by its text and serves as a spot outside the scroll area, to show that
    // the wheel works there too.
    QLabel* label = nullptr;
    for (QLabel* candidate : bar.findChildren<QLabel*>())
        if (candidate->text() == QStringLiteral("Markers:"))
            label = candidate;
    ASSERT_NE(label, nullptr);
    const QPoint overLabel = label->mapTo(&bar, label->rect().center());
    for (int back = 0; back < 50 && area.horizontalScrollBar()->value() > 0; ++back)
        test::turnWheel(bar, overLabel, 1);
    EXPECT_EQ(area.horizontalScrollBar()->value(), 0);
    EXPECT_TRUE(inView(buttons.front()));
}

TEST(MarkerBarViewTest, AddTrackMenuAddsTracksAndOneSoundboardWithItsListOpen)
{
    test::StudioFixture fixture(test::StudioFixture::Options{});
    AudioCaptureEngine& engine = fixture.state().audioEngine();
    clearTracks(engine);
    // Closed beforehand, so that the open list at the end can only come from adding the soundboard
    // track.
    fixture.state().soundboard().setListExpanded(false);
    QWidget host;
    QMenu* menu = AddTrackMenu::make(fixture.state(), AddTrackMenu::Look::symbols, &host);
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Mono Track"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Stereo Track"));
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), QStringLiteral("Soundboard Track"));

    actions[0]->trigger();
    actions[1]->trigger();
    ASSERT_EQ(engine.tracks().size(), 2u);
    EXPECT_EQ(engine.tracks()[0]->channelCount(), 1);
    EXPECT_EQ(engine.tracks()[1]->channelCount(), 2);
    // Ordinary tracks leave the soundboard entry enabled; once a soundboard track exists, the same
    // action is disabled, which keeps it to one.
    EXPECT_TRUE(actions[3]->isEnabled());
    actions[3]->trigger();
    ASSERT_EQ(engine.tracks().size(), 3u);
    EXPECT_TRUE(engine.tracks().back()->isSoundboard());
    EXPECT_TRUE(fixture.state().soundboard().isListExpanded());
    EXPECT_FALSE(actions[3]->isEnabled());
}

} // namespace
} // namespace kb
