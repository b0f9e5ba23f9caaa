// The settings window: the tab it opens on for the launch arguments, a device refresh at
// each opening, the tab left alone while it is open, and its fixed size on every tab.

#include "StudioFixture.h"
#include "ViewTestSupport.h"
#include "support/TestSupport.h"

#include "app/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "platform/audio/virtual/VirtualAudioSystem.h"
#include "ui/settings/SettingsWindow.h"

#include <QCoreApplication>
#include <QTabBar>
#include <QTabWidget>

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

} // namespace
} // namespace kb
