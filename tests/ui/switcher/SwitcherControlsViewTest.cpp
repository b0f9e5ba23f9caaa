// The switcher toolbar over a real studio: the fade label, the order and presence of its
// items as the settings change, sliders that store while dragged and follow changes from
// elsewhere without storing back, the layout switch and the call button's request.

#include "LocaleSupport.h"
#include "StudioFixture.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/AudioTrack.h"
#include "platform/UserDefaults.h"
#include "ui/call/CallButton.h"
#include "ui/kit/SymbolButton.h"
#include "ui/sources/AddVideoSourceMenu.h"
#include "ui/switcher/SoloIndicator.h"
#include "ui/switcher/SwitcherControlsView.h"
#include "ui/switcher/TransitionPicker.h"
#include "ui/switcher/VideoOutputMenu.h"

#include <QLabel>
#include <QLocale>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kb {
namespace {

using Style = AppSettings::TransitionStyle;

// The table is checked twice, first under the locale the test run starts with and then under a
// Danish one, where a formatter that follows the locale would write "0,25s".
TEST(FadeDurationTextTest, TwoSignificantDigitsWithAPointInEveryLocale)
{
    // Two significant digits, not two decimals. 1.25 and 1.75 are exact in binary, so both are
    // true ties and go to the even digit: 1.2 and 1.8. 3600 needs more than two digits before the
    // point, so it turns to exponent form, as with printf's %.2g.
    const std::vector<std::pair<double, const char*>> table{
        {0.25, "0.25s"}, {0.5, "0.5s"}, {0.75, "0.75s"}, {1.0, "1s"},  {1.25, "1.2s"},
        {1.5, "1.5s"},   {1.75, "1.8s"}, {2.0, "2s"},    {0.6, "0.6s"}, {3600, "3.6e+03s"}};
    const auto check = [&table] {
        for (const auto& [seconds, text] : table)
            EXPECT_EQ(SwitcherControlsView::fadeDurationText(seconds), QString::fromLatin1(text)) << seconds;
    };
    check();
    // A default-constructed QLocale takes on the current default, so this keeps what has to be put
    // back at the end.
    const QLocale before;
    test::ScopedNumericLocale danish("da_DK");
    QLocale::setDefault(QLocale(QLocale::Danish, QLocale::Denmark));
    // Shows that the Danish default has really taken effect. Without a comma here the second run
    // would prove nothing new.
    ASSERT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
    check();
    // The default locale belongs to the whole process, so tests that run later would otherwise
    // format numbers the Danish way.
    QLocale::setDefault(before);
}

// Each test gets its own studio and builds its view only after SetUp, so a view starts from the
// settings stored here.
class SwitcherControlsViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        settings().setTransitionStyle(Style::cut);
        // 1.75 s is 7 steps of a quarter second, so the fade slider can show it exactly, and its
        // label has to round it.
        settings().setFadeDuration(1.75);
        settings().setSourceTileMinWidth(170);
        settings().setCallEnabled(true);
    }
    AppState& state() { return fixture.state(); }
    AppSettings& settings() { return fixture.state().settings(); }
    // Lays the view out at its natural size.
    void show(SwitcherControlsView& view) { test::StudioFixture::grab(view, view.sizeHint()); }
    // The row's visible items, left to right, by object name.
    static QStringList order(const SwitcherControlsView& view)
    {
        // Only direct children count, and the cast drops those that are no widgets, such as a
        // layout. isVisible() is also false while the view itself is not shown, so show() has to
        // come before order().
        std::vector<const QWidget*> shown;
        for (const QObject* child : view.children())
            if (const auto* item = qobject_cast<const QWidget*>(child); item && item->isVisible())
                shown.push_back(item);
        // children() does not follow the position on screen, so the items are sorted by their x
        // before names and gaps are read.
        std::sort(shown.begin(), shown.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
        QStringList names;
        // -1 means no item has been passed yet: the leftmost one has no gap to its left to check.
        int right = -1;
        for (const QWidget* item : shown) {
            // Ten pixels apart, without overlap.
            if (right >= 0) {
                EXPECT_EQ(item->x() - right, SwitcherControlsView::kSpacing) << qPrintable(item->objectName());
            }
            // QRect::right() is the last pixel inside the rectangle, so one is added to get the
            // edge. An item at x 0 and 100 wide ends at 100, and the next must start at 100 plus
            // the spacing.
            right = item->geometry().right() + 1;
            names << item->objectName();
        }
        return names;
    }

    // As a member it outlives the views, which are locals of the test bodies and refer to its
    // state and services.
    test::StudioFixture fixture;
};

// show() is repeated before each reading of the row, since items that come or go move their
// neighbours, and order() checks the gaps as well as the names.
TEST_F(SwitcherControlsViewTest, ItemsInOrderAsTheSettingsChange)
{
    SwitcherControlsView view(state(), fixture.services());
    show(view);
    // Cut, nothing soloed: the preview group follows the picker directly.
    EXPECT_EQ(order(view), (QStringList{"transitionPicker", "previewSizeGroup", "videoOutputMenu", "callButton",
                                        "addSourceMenu", "layoutSwitch"}));
    EXPECT_EQ(view.transitionPicker().width(), TransitionPicker::kWidth);
    EXPECT_EQ(view.fadeSlider().width(), SwitcherControlsView::kFadeSliderWidth);
    EXPECT_EQ(view.tileWidthSlider().width(), SwitcherControlsView::kTileWidthSliderWidth);

    // A click on "Fade" stores it and brings the slider and its label, the duration
    // untouched.
    view.transitionPicker().fadeSegment().click();
    EXPECT_EQ(settings().transitionStyle(), Style::dissolve);
    // The stored string is the label on the segment, "Fade", not the enumerator's name, dissolve.
    EXPECT_EQ(fixture.rig().defaults.string(QStringLiteral("transitionStyle")), QStringLiteral("Fade"));
    EXPECT_DOUBLE_EQ(settings().fadeDuration(), 1.75);
    show(view);
    EXPECT_EQ(order(view), (QStringList{"transitionPicker", "fadeDurationSlider", "fadeDurationLabel",
                                        "previewSizeGroup", "videoOutputMenu", "callButton", "addSourceMenu",
                                        "layoutSwitch"}));
    EXPECT_EQ(view.fadeLabel().text(), QStringLiteral("1.8s"));
    // The slider counts quarter seconds: 1.75 / 0.25 = 7.
    EXPECT_EQ(view.fadeSlider().value(), 7);

    // Calls off: Add Source follows Output. A soloed track puts the badge first.
    settings().setCallEnabled(false);
    // The preset list replaces the engine's tracks, so front() on the next line is this one "Host"
    // track.
    state().audioEngine().applyTrackPresets({{QStringLiteral("Host"), std::nullopt, true, 0, 0, 1, false}});
    state().audioEngine().tracks().front()->setIsSolo(true);
    show(view);
    EXPECT_EQ(order(view), (QStringList{"soloIndicator", "transitionPicker", "fadeDurationSlider",
                                        "fadeDurationLabel", "previewSizeGroup", "videoOutputMenu", "addSourceMenu",
                                        "layoutSwitch"}));

    // Back to Cut from elsewhere (the control API): the picker and the row follow.
    settings().setTransitionStyle(Style::cut);
    EXPECT_TRUE(view.transitionPicker().cutSegment().isChecked());
    EXPECT_FALSE(view.transitionPicker().fadeSegment().isChecked());
    // isHidden() reads the item's own flag, so these checks need no new layout after the style
    // changes.
    EXPECT_TRUE(view.fadeSlider().isHidden());
    EXPECT_TRUE(view.fadeLabel().isHidden());
}

TEST_F(SwitcherControlsViewTest, SlidersStoreWhileDraggedAndFollowOtherChangesWithoutStoringBack)
{
    settings().setTransitionStyle(Style::dissolve);
    SwitcherControlsView view(state(), fixture.services());
    show(view);
    // Made after the setup has written its values, so it counts only the changes from here on.
    QSignalSpy fadeWrites(&settings(), &AppSettings::fadeDurationChanged);

    // The knob held down and moved: each position is stored before it is let go.
    QSlider& fade = view.fadeSlider();
    // With the knob held down, QSlider passes on a new position at once only while tracking is on.
    // With tracking off, the checks before the release would still find the old duration.
    fade.setSliderDown(true);
    fade.setSliderPosition(5);
    EXPECT_DOUBLE_EQ(settings().fadeDuration(), 1.25);
    EXPECT_EQ(view.fadeLabel().text(), QStringLiteral("1.2s"));
    fade.setSliderPosition(1);
    EXPECT_DOUBLE_EQ(settings().fadeDuration(), 0.25);
    EXPECT_DOUBLE_EQ(fixture.rig().defaults.real(QStringLiteral("fadeDuration")), 0.25);
    fade.setSliderDown(false);
    // One write for 1.25 and one for 0.25; letting go of the knob adds no third.
    EXPECT_EQ(fadeWrites.count(), 2);

    QSlider& width = view.tileWidthSlider();
    width.setSliderDown(true);
    // An odd width such as 301 is stored as it is, not snapped to a coarser step.
    width.setSliderPosition(301);
    EXPECT_DOUBLE_EQ(settings().sourceTileMinWidth(), 301);
    width.setSliderDown(false);

    // Values from elsewhere the sliders cannot show stay as they are.
    settings().setFadeDuration(0.6);
    // 0.6 / 0.25 = 2.4, so the knob goes to step 2, which stands for 0.5 s. The label still shows
    // the true 0.6, because it reads the setting and not the knob.
    EXPECT_EQ(fade.value(), 2);
    EXPECT_EQ(view.fadeLabel().text(), QStringLiteral("0.6s"));
    settings().setSourceTileMinWidth(400);
    EXPECT_EQ(width.value(), SwitcherControlsView::kMaxTileWidth);
    settings().setSourceTileMinWidth(120.5);
    EXPECT_EQ(width.value(), SwitcherControlsView::kMinTileWidth);
    // Lets queued events run first, so that a delayed write from a slider would also be caught.
    // Writing back would turn 0.6 into 0.5, and 120.5 into a whole number.
    test::flushEvents();
    EXPECT_DOUBLE_EQ(settings().fadeDuration(), 0.6);
    EXPECT_DOUBLE_EQ(settings().sourceTileMinWidth(), 120.5);
    EXPECT_DOUBLE_EQ(fixture.rig().defaults.real(QStringLiteral("fadeDuration")), 0.6);
}

// The icon and tooltip name the layout a click leads to, not the current one. No events are
// processed between a change and its check, so the button has to be updated within the call that
// changes the flag.
TEST_F(SwitcherControlsViewTest, LayoutSwitchFlipsTheFlagIconAndTooltipAtOnce)
{
    SwitcherControlsView view(state(), fixture.services());
    SymbolButton& layout = view.layoutSwitch();
    ASSERT_FALSE(state().isMultiview());
    EXPECT_EQ(layout.symbol(), QStringLiteral("square.grid.2x2"));
    EXPECT_EQ(layout.toolTip(), QStringLiteral("Skift til stor multiviewer (tast V)"));
    layout.click();
    EXPECT_TRUE(state().isMultiview());
    EXPECT_EQ(layout.symbol(), QStringLiteral("rectangle.leadinghalf.inset.filled"));
    EXPECT_EQ(layout.toolTip(), QStringLiteral("Skift til mixer-layout (tast V)"));
    // The menu command's key flips the same flag; the switch follows.
    state().setIsMultiview(false);
    EXPECT_EQ(layout.symbol(), QStringLiteral("square.grid.2x2"));
    EXPECT_EQ(layout.toolTip(), QStringLiteral("Skift til stor multiviewer (tast V)"));
}

TEST_F(SwitcherControlsViewTest, TooltipsAndTheCallPanelRequest)
{
    SwitcherControlsView view(state(), fixture.services());
    EXPECT_EQ(view.transitionPicker().toolTip(), QStringLiteral("Transition when switching source"));
    EXPECT_EQ(view.previewSizeGroup().toolTip(), QStringLiteral("Source preview size"));
    EXPECT_EQ(view.outputMenu().toolTip(),
              QStringLiteral("Video outputs \u2013 send a source or the program to a display"));
    EXPECT_EQ(view.callButton().toolTip(), QStringLiteral("Call Manager \u2013 usage and call statistics"));
    // The badge exists and has its tooltip even while no track is soloed and the row leaves it
    // out.
    EXPECT_EQ(view.soloIndicator().toolTip(),
              QStringLiteral("One or more audio tracks are soloed \u2013 monitoring is not the full program mix"));
    EXPECT_EQ(view.transitionPicker().cutSegment().text(), QStringLiteral("Cut"));
    EXPECT_EQ(view.transitionPicker().fadeSegment().text(), QStringLiteral("Fade"));

    // The view only emits a request; opening the panel is left to whoever is connected to the
    // signal.
    QSignalSpy requested(&view, &SwitcherControlsView::callPanelRequested);
    view.callButton().click();
    EXPECT_EQ(requested.count(), 1);
    EXPECT_EQ(state().callClient(), nullptr); // the button starts no call
}

} // namespace
} // namespace kb
