// The settings window: the tab it opens on for the launch arguments, a device refresh at
// each opening, the tab left alone while it is open, its fixed size on every tab, and a
// mouse wheel that scrolls the page instead of changing a setting under the pointer.

#include "StudioFixture.h"
#include "ViewTestSupport.h"
#include "UserInput.h"
#include "support/TestSupport.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "platform/UserDefaults.h"
#include "platform/audio/virtual/VirtualAudioSystem.h"
#include "ui/settings/AudioSendRows.h"
#include "ui/settings/AudioSettingsTab.h"
#include "ui/settings/RecordingSettingsTab.h"
#include "ui/settings/SettingsWindow.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace kb {
namespace {

TEST(SettingsOpeningTabTest, OnlyTheExactWordAfterTheFirstOptionCounts)
{
    struct Case {
        QStringList arguments;
        SettingsTab expected;
    };
    const QString option = QStringLiteral("--vis-indstillinger");
    const std::vector<Case> cases{
        {{}, SettingsTab::optagelse},
        {{QStringLiteral("--qc-optag")}, SettingsTab::optagelse},
        {{option, QStringLiteral("kilder")}, SettingsTab::kilder},
        {{option, QStringLiteral("fjernstyring")}, SettingsTab::fjernstyring},
        {{option, QStringLiteral("markoerer")}, SettingsTab::markoerer},
        {{option}, SettingsTab::optagelse},
        {{option, QStringLiteral("Kilder")}, SettingsTab::optagelse},
        {{option, QStringLiteral("Sources")}, SettingsTab::optagelse},
        {{option, QStringLiteral(" kilder")}, SettingsTab::optagelse},
        {{option + QStringLiteral("=kilder")}, SettingsTab::optagelse},
        {{option, QStringLiteral("=kilder")}, SettingsTab::optagelse},
        {{option, QStringLiteral("nope"), option, QStringLiteral("lyd")}, SettingsTab::optagelse},
        {{option, QStringLiteral("lyd"), option, QStringLiteral("kilder")}, SettingsTab::lyd},
    };
    for (const auto& c : cases) {
        QStringList arguments = c.arguments;
        arguments.prepend(QStringLiteral("kestrelbloom"));
        EXPECT_EQ(openingSettingsTab(arguments), c.expected) << qPrintable(arguments.join(QLatin1Char(' ')));
    }
}

TEST(SettingsOpeningTabTest, TabsInOrderWithLabelsAndPaintedSymbols)
{
    QStringList labels;
    for (const SettingsTab tab : kAllSettingsTabs) {
        labels << settingsTabLabel(tab);
        EXPECT_EQ(settingsTabFromRawValue(rawValue(tab)), tab);
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Recording"), QStringLiteral("Audio"), QStringLiteral("Markers"),
                                   QStringLiteral("Sources"), QStringLiteral("Output"), QStringLiteral("Support"),
                                   QStringLiteral("Remote")}));
}

class SettingsWindowTest : public testing::Test {
protected:
    std::unique_ptr<SettingsWindow> makeWindow(QStringList arguments)
    {
        arguments.prepend(QStringLiteral("kestrelbloom"));
        return std::make_unique<SettingsWindow>(fixture.state(), fixture.services(), arguments);
    }

    std::shared_ptr<VirtualAudioSystem> audio = std::make_shared<VirtualAudioSystem>(
        std::vector<VirtualDeviceSetup>{{QStringLiteral("Desk"), 2, 2}}, VirtualAudioSystem::Clocking::manual);
    AudioSystem::ScopedOverride useAudio{audio};
    test::StudioFixture fixture{test::StudioFixture::Options{false}};
};

TEST_F(SettingsWindowTest, OpensOnTheNamedTabEachTimeAndKeepsTheTabWhileOpen)
{
    const auto window = makeWindow({QStringLiteral("--vis-indstillinger"), QStringLiteral("kilder")});
    window->open();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->currentTab(), SettingsTab::kilder);
    EXPECT_EQ(window->tabs().count(), 7);

    // Open already: raised, the operator's tab kept.
    window->setCurrentTab(SettingsTab::markoerer);
    window->open();
    EXPECT_EQ(window->currentTab(), SettingsTab::markoerer);

    // Each new opening starts again from the arguments.
    window->hide();
    window->open();
    EXPECT_EQ(window->currentTab(), SettingsTab::kilder);
}

TEST_F(SettingsWindowTest, EachOpeningRefreshesTheDeviceLists)
{
    const auto window = makeWindow({});
    AudioCaptureEngine& engine = fixture.state().audioEngine();
    const auto names = [&engine] {
        QStringList shown;
        for (const auto& device : engine.availableDevices())
            shown << device.name;
        return shown;
    };
    window->open();
    EXPECT_EQ(names(), QStringList{QStringLiteral("Desk")});
    window->hide();

    // Plugged in while the window was closed: listed as soon as it opens again, before
    // the engine's own reaction to the change has had a turn of the event loop.
    audio->addDevice({QStringLiteral("Interface"), 8, 0});
    window->open();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Desk"), QStringLiteral("Interface")}));
    // Raising an open window reads nothing anew.
    audio->addDevice({QStringLiteral("Late"), 1, 0});
    window->open();
    EXPECT_EQ(names().size(), 2);
}

TEST_F(SettingsWindowTest, FixedSizeOnEveryTabWithEveryTabLabelShown)
{
    const test::StudioLook look; // the tabs' padding is the studio style's
    const auto window = makeWindow({});
    window->open();
    for (const SettingsTab tab : kAllSettingsTabs) {
        window->setCurrentTab(tab);
        QCoreApplication::processEvents();
        EXPECT_EQ(window->size(), QSize(560, 480)) << qPrintable(rawValue(tab));
        EXPECT_EQ(window->tabs().widget(static_cast<int>(tab))->width(), 560) << qPrintable(rawValue(tab));
    }
    // The seven labels fit side by side: no tab is cut off or behind scroll arrows.
    const QTabBar& bar = *window->tabs().tabBar();
    EXPECT_LE(bar.tabRect(bar.count() - 1).right(), 560);
    EXPECT_EQ(bar.tabText(6), QStringLiteral("Remote"));
}

// A wheel turned over a control that was never clicked scrolls the page (Qt would
// otherwise hand such a control the focus and the setting would change under the
// pointer); once the control has the keyboard focus the wheel is its own.
TEST_F(SettingsWindowTest, TheWheelScrollsThePageUnlessTheControlHasTheFocus)
{
    // A monitor device shows the monitor's volume slider.
    fixture.state().audioEngine().setMonitorDeviceUID(QStringLiteral("gone:monitor"));
    const auto window = makeWindow({});
    window->open();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    struct Case {
        SettingsTab tab;
        QWidget* control;
        std::function<int()> value;
    };
    auto& recording = window->tab<RecordingSettingsTab>(SettingsTab::optagelse);
    auto& audioTab = window->tab<AudioSettingsTab>(SettingsTab::lyd);
    QComboBox& frameRate = recording.frameRatePicker();
    QSlider& volume = audioTab.monitorRows().volumeSlider();
    QComboBox& output = audioTab.callRows().outputPicker();
    const Case cases[] = {
        {SettingsTab::optagelse, &frameRate, [&] { return frameRate.currentIndex(); }},
        {SettingsTab::lyd, &volume, [&] { return volume.value(); }},
        {SettingsTab::lyd, &output, [&] { return output.currentIndex(); }},
    };
    const auto stored = [this] {
        const UserDefaults& defaults = fixture.state().defaults();
        std::string all;
        for (const QString& key : defaults.keys())
            all += key.toStdString() + '=' + defaults.value(key)->dump() + '\n';
        return all;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control->metaObject()->className());
        window->setCurrentTab(c.tab);
        auto* page = static_cast<QScrollArea*>(window->tabs().currentWidget());
        page->verticalScrollBar()->setValue(0);
        test::StudioFixture::grab(*window, window->size());
        ASSERT_TRUE(c.control->isVisible());
        const int before = c.value();
        const std::string beforeSettings = stored();

        test::turnWheel(*window, c.control->mapTo(window.get(), c.control->rect().center()), -1);
        EXPECT_EQ(c.value(), before);
        EXPECT_FALSE(c.control->hasFocus());
        EXPECT_EQ(stored(), beforeSettings) << "nothing saved";
        if (c.tab == SettingsTab::optagelse) {
            EXPECT_GT(page->verticalScrollBar()->value(), 0) << "the page scrolled instead";
        }

        c.control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(c.control->hasFocus());
        test::turnWheel(*window, c.control->mapTo(window.get(), c.control->rect().center()), -1);
        EXPECT_NE(c.value(), before) << "a focused control takes the wheel";
    }
}

} // namespace
} // namespace kb
