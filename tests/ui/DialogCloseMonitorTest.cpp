// On a real X display without a window manager (DesktopTestMain): after the first-run
// assistant, an alert or the settings window closes, the main window holds the keyboard
// again by itself, and a bare key cuts.

#include "ShellRig.h"

#include "app/state/AppState.h"
#include "support/TestSupport.h"
#include "ui/MainWindow.h"
#include "ui/kit/WidgetUiPrompts.h"
#include "ui/onboarding/OnboardingDialog.h"
#include "ui/onboarding/OnboardingPresenter.h"
#include "ui/settings/SettingsWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace kb {
namespace {

using test::ShellRig;

// A key pressed on the keyboard goes to the window that holds it, to its shortcuts and its
// focused widget; with no window holding it the key is lost (false).
bool pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    if (!QGuiApplication::focusWindow())
        return false;
    QTest::keyClick(static_cast<QWidget*>(nullptr), key, modifiers);
    QCoreApplication::processEvents();
    return true;
}

bool holdsKeyboard(const QWidget& window)
{
    return test::waitUntil([&] { return QGuiApplication::focusWindow() == window.windowHandle(); },
                           std::chrono::seconds(3));
}

class DialogCloseMonitorTest : public testing::Test {
protected:
    void SetUp() override
    {
        rig.shell->showMainWindow();
        while (state().sources().size() < 2)
            state().addTestPatternSource(320, 180, 25);
    }
    AppState& state() { return rig.shell->state(); }
    MainWindow& window() { return rig.shell->mainWindow(); }
    bool onAir(std::size_t index) { return state().programSourceID() == state().sources()[index]->id(); }

    ShellRig rig;
};

TEST_F(DialogCloseMonitorTest, AfterTheAssistantsFinishABareKeyCuts)
{
    ASSERT_TRUE(test::waitUntil([&] { return rig.shell->onboarding().dialog() != nullptr; }));
    OnboardingDialog& assistant = *rig.shell->onboarding().dialog();
    QPushButton& forward = assistant.forwardButton();
    QPushButton& finish = assistant.finishButton();
    while (!finish.isVisible())
        QTest::mouseClick(&forward, Qt::LeftButton);
    QTest::mouseClick(&finish, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return rig.shell->onboarding().dialog() == nullptr; }));

    ASSERT_TRUE(holdsKeyboard(window()));
    ASSERT_TRUE(pressKey(Qt::Key_2));
    EXPECT_TRUE(onAir(1));
}

TEST_F(DialogCloseMonitorTest, AfterAnAlertABareKeyCuts)
{
    state().setShowOnboarding(false);
    WidgetUiPrompts prompts(&window());
    bool answered = false;
    UiPrompts::Alert alert;
    alert.message = QStringLiteral("Something to know");
    prompts.showAlert(alert, &window(), [&answered](int) { answered = true; });
    QMessageBox* box = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (box = window().findChild<QMessageBox*>()) && box->isVisible(); }));
    QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
    ASSERT_TRUE(answered);

    ASSERT_TRUE(holdsKeyboard(window()));
    ASSERT_TRUE(pressKey(Qt::Key_2));
    EXPECT_TRUE(onAir(1));
}

// Ctrl+, opens the settings; Escape and Ctrl+W close them, and the keys are the main
// window's again.
TEST_F(DialogCloseMonitorTest, TheSettingsWindowClosesFromTheKeyboardAndHandsTheKeysBack)
{
    state().setShowOnboarding(false);
    window().activateWindow();
    ASSERT_TRUE(holdsKeyboard(window()));
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Qt::Key cut;
    };
    const Case cases[] = {{Qt::Key_Escape, Qt::NoModifier, Qt::Key_2}, {Qt::Key_W, Qt::ControlModifier, Qt::Key_1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut == Qt::Key_2 ? "Escape" : "Ctrl+W");
        ASSERT_TRUE(pressKey(Qt::Key_Comma, Qt::ControlModifier));
        SettingsWindow* settings = rig.shell->settingsWindow();
        ASSERT_NE(settings, nullptr);
        ASSERT_TRUE(settings->isVisible());
        ASSERT_TRUE(holdsKeyboard(*settings));

        ASSERT_TRUE(pressKey(c.key, c.modifiers));
        EXPECT_FALSE(settings->isVisible());
        ASSERT_TRUE(holdsKeyboard(window()));
        ASSERT_TRUE(pressKey(c.cut));
        EXPECT_TRUE(onAir(c.cut == Qt::Key_2 ? 1 : 0));
    }
}

} // namespace
} // namespace kb
