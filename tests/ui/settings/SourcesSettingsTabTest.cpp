// The Sources settings tab: "Reload Sources" off while recording, the fade row only for
// Fade with the stored duration kept, and the fade text in two decimals whatever the
// locale, written only when the slider moves.

#include "StudioFixture.h"
#include "support/TestSupport.h"

#include "app/state/AppState.h"
#include "ui/settings/SourcesSettingsTab.h"

#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kb {
namespace {

using Style = AppSettings::TransitionStyle;

// Checks the Sources tab in both directions: clicks and slider moves must reach the settings or
// the source list, and changes made elsewhere must show in the widgets. Each test brings the
// studio into a known state first, builds the tab over it, and then drives both through the same
// state object.
class SourcesSettingsTabTest : public testing::Test {
protected:
    AppSettings& settings() { return fixture.state().settings(); }
    test::StudioFixture fixture;
};

TEST_F(SourcesSettingsTabTest, ReloadIsOffWhileRecordingAndRebuildsOtherwise)
{
    ASSERT_TRUE(fixture.useSources(1));
    SourcesSettingsTab tab(fixture.state());
    EXPECT_TRUE(tab.reloadButton().isEnabled());
    EXPECT_EQ(tab.deckLinkStatusLabel().text(), fixture.state().deckLinkStatus());
    EXPECT_EQ(tab.ndiStatusLabel().text(), fixture.state().ndiFinder().statusDescription());
    ASSERT_TRUE(fixture.setRecording(true));
    EXPECT_FALSE(tab.reloadButton().isEnabled());
    ASSERT_TRUE(fixture.setRecording(false));
    EXPECT_TRUE(tab.reloadButton().isEnabled());

    // The demo toggle alone adds nothing; the button's rebuild does, for an empty list.
    ASSERT_TRUE(fixture.useSources(0));
    // Unchecking first makes the next call a real change whatever the toggle started as, since
    // setChecked() emits toggled only when the state differs.
    tab.demoSourcesToggle().setChecked(false);
    tab.demoSourcesToggle().setChecked(true);
    EXPECT_TRUE(settings().useDemoSources());
    EXPECT_TRUE(fixture.state().sources().empty());
    tab.reloadButton().click();
    EXPECT_FALSE(fixture.state().sources().empty());
}

TEST_F(SourcesSettingsTabTest, CutHidesTheFadeRowAndKeepsTheDuration)
{
    settings().setTransitionStyle(Style::dissolve);
    settings().setFadeDuration(1.25);
    SourcesSettingsTab tab(fixture.state());
    // isVisible() is true only when the parents are shown as well, so without this the row would
    // count as hidden even for Fade.
    tab.show();
    EXPECT_TRUE(tab.fadeButton().isChecked());
    EXPECT_TRUE(tab.fadeRow().isVisible());
    EXPECT_EQ(tab.fadeLabel().text(), QStringLiteral("1.25 s"));
    // One slider step is 0.25 s, so 1.25 s stands at 5.
    EXPECT_EQ(tab.fadeSlider().value(), 5);

    tab.cutButton().click();
    EXPECT_EQ(settings().transitionStyle(), Style::cut);
    EXPECT_FALSE(tab.fadeRow().isVisible());
    EXPECT_DOUBLE_EQ(settings().fadeDuration(), 1.25);
    tab.fadeButton().click();
    EXPECT_EQ(settings().transitionStyle(), Style::dissolve);
    EXPECT_TRUE(tab.fadeRow().isVisible());
    EXPECT_EQ(tab.fadeLabel().text(), QStringLiteral("1.25 s"));
}

TEST_F(SourcesSettingsTabTest, AnOffStepDurationShowsAsStoredUntilTheSliderMovesInEveryLocale)
{
    // The default locale belongs to the whole process, so it is put back at the end. The checks in
    // between are EXPECT, which carry on after a failure; an ASSERT would return before the
    // restore. Danish writes a decimal comma, so locale-aware formatting would give "0,60 s" here.
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("da_DK")));
    settings().setTransitionStyle(Style::dissolve);
    settings().setFadeDuration(0.6);
    SourcesSettingsTab tab(fixture.state());
    QSignalSpy writes(&settings(), &AppSettings::fadeDurationChanged);
    EXPECT_EQ(tab.fadeLabel().text(), QStringLiteral("0.60 s"));
    // Had building the tab written the slider's step back, this would read 0.5. The spy exists
    // only from after the construction, so it counts later writes alone.
    EXPECT_DOUBLE_EQ(settings().fadeDuration(), 0.6);
    EXPECT_EQ(writes.count(), 0);

    // The slider stands on the nearest step (0.5); moving it writes its steps.
    EXPECT_EQ(tab.fadeSlider().value(), 2);
    // The slider already stands at 2, and setting an equal value emits nothing. Going to 3 first
    // (3 x 0.25 = 0.75) makes the return to 2 a move that writes 0.5.
    tab.fadeSlider().setValue(3);
    EXPECT_DOUBLE_EQ(settings().fadeDuration(), 0.75);
    tab.fadeSlider().setValue(2);
    EXPECT_DOUBLE_EQ(settings().fadeDuration(), 0.5);
    EXPECT_EQ(tab.fadeLabel().text(), QStringLiteral("0.50 s"));
    // The top step is 8 x 0.25 = 2.0 s; the bottom one, 1, keeps the slider from reaching a
    // duration of zero.
    tab.fadeSlider().setValue(tab.fadeSlider().maximum());
    EXPECT_DOUBLE_EQ(settings().fadeDuration(), 2.0);
    EXPECT_EQ(tab.fadeSlider().minimum(), 1);
    EXPECT_EQ(tab.fadeSlider().maximum(), 8);
    QLocale::setDefault(before);
}

} // namespace
} // namespace kb
