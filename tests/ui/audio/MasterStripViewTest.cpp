// The monitor strip and the output bar: the fader usable only with a monitor device (a
// stale one included), the picker's choices, the active input, and REC/STOP.

#include "StudioFixture.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "recording/RecordingCoordinator.h"
#include "support/TestSupport.h"
#include "ui/audio/MasterStripView.h"
#include "ui/audio/OutputSettingsView.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace kb {
namespace {

TEST(MasterStripViewTest, FaderNeedsAMonitorDeviceEvenAStaleOne)
{
    test::StudioFixture fixture;
    AudioCaptureEngine& engine = fixture.state().audioEngine();
    engine.refreshDevices();
    ASSERT_FALSE(engine.availableOutputDevices().empty());
    const QString output = engine.availableOutputDevices().front().uid;
    engine.setMonitorDeviceUID(std::nullopt);

    MasterStripView strip(fixture.state(), 200);
    OutputSettingsView bar(fixture.state());
    QComboBox& picker = bar.picker();
    EXPECT_EQ(strip.fader().height(), 137);
    EXPECT_FALSE(strip.fader().isEnabled());
    EXPECT_EQ(strip.fader().toolTip(), QStringLiteral("Pick a monitor device under OUTPUT"));
    ASSERT_EQ(picker.count(), 1 + int(engine.availableOutputDevices().size()));
    EXPECT_EQ(picker.itemText(0), QStringLiteral("Monitoring: off"));
    EXPECT_EQ(picker.currentIndex(), 0);

    // Choosing a device in the picker enables the fader at once.
    const int index = picker.findData(output);
    ASSERT_GT(index, 0);
    picker.activated(index);
    EXPECT_EQ(engine.monitorDeviceUID(), std::optional(output));
    EXPECT_TRUE(strip.fader().isEnabled());
    EXPECT_EQ(strip.fader().toolTip(), QStringLiteral("Monitor volume"));
    strip.fader().setValue(250);
    EXPECT_DOUBLE_EQ(engine.monitorVolume(), 0.25);

    // A device unplugged since it was stored: the fader stays usable, no choice matches.
    engine.setMonitorDeviceUID(QStringLiteral("alsa:gone:0"));
    EXPECT_TRUE(strip.fader().isEnabled());
    EXPECT_EQ(strip.fader().toolTip(), QStringLiteral("Monitor volume"));
    EXPECT_EQ(picker.currentIndex(), -1);

    picker.activated(0);
    EXPECT_EQ(engine.monitorDeviceUID(), std::nullopt);
    EXPECT_FALSE(strip.fader().isEnabled());
}

TEST(MasterStripViewTest, ActiveInputOrADash)
{
    test::StudioFixture fixture;
    OutputSettingsView bar(fixture.state());
    test::StudioFixture::grab(bar, {500, 28});
    EXPECT_EQ(bar.height(), 28);
    // The engine has not opened an input yet.
    ASSERT_TRUE(fixture.state().audioEngine().activeInputDescription().isEmpty());
    EXPECT_EQ(bar.activeInput().text(), QStringLiteral("\u2013"));
    EXPECT_EQ(bar.activeInput().toolTip(), QStringLiteral("Active input: "));
    ASSERT_TRUE(fixture.start());
    ASSERT_TRUE(test::waitUntil([&] { return !fixture.state().audioEngine().activeInputDescription().isEmpty(); },
                                std::chrono::seconds(20)));
    const QString description = fixture.state().audioEngine().activeInputDescription();
    EXPECT_EQ(bar.activeInput().toolTip(), QStringLiteral("Active input: ") + description);
    EXPECT_EQ(bar.activeInput().text(), description);
}

TEST(MasterStripViewTest, RecordButtonStartsAndStopsTheRecording)
{
    test::StudioFixture fixture;
    ASSERT_TRUE(fixture.start());
    MasterStripView strip(fixture.state(), 200);
    test::StudioFixture::grab(strip, strip.size());
    EXPECT_EQ(strip.recordButton().text(), QStringLiteral("REC"));
    QTest::mouseClick(&strip.recordButton(), Qt::LeftButton);
    ASSERT_TRUE(fixture.state().recorder().isRecording());
    EXPECT_EQ(strip.recordButton().text(), QStringLiteral("STOP"));
    QTest::mouseClick(&strip.recordButton(), Qt::LeftButton);
    EXPECT_FALSE(fixture.state().recorder().isRecording());
    EXPECT_EQ(strip.recordButton().text(), QStringLiteral("REC"));
    // Let the stopped recording close its files before the studio goes.
    EXPECT_TRUE(fixture.setRecording(false));
}

} // namespace
} // namespace kb
