// The application shell offscreen: the main window as a person sees it, set-up once
// however often it shows, the launch task after set-up, the keys after the first-run
// assistant and after renaming a track, the free space before the first recording, and
// the quit paths of the menu, the window and the signals through the one guard.

#include "AppStateTestSupport.h"
#include "ShellRig.h"

#include "app/launch/LaunchAutomation.h"
#include "capture/audio/AudioTrack.h"
#include "project/SessionExporter.h"
#include "recording/SessionLayout.h"
#include "support/TestSupport.h"
#include "ui/ApplicationShell.h"
#include "ui/MainView.h"
#include "ui/MainWindow.h"
#include "ui/QuitConfirmation.h"
#include "ui/QuitGuard.h"
#include "ui/audio/TrackHeaderView.h"
#include "ui/onboarding/OnboardingDialog.h"
#include "ui/onboarding/OnboardingPresenter.h"
#include "ui/program/ProgramView.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/sources/SourceGridView.h"
#include "ui/status/StatusBarView.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>

namespace kb {
namespace {

using test::ShellRig;

int lightness(QRgb pixel)
{
    return QColor(pixel).lightness();
}

TEST(ApplicationShellTest, MainWindowIsMainDarkAndNeverSmallerThan1280x760)
{
    ShellRig rig;
    MainWindow& window = rig.shell->mainWindow();
    rig.shell->showMainWindow();
    window.resize(640, 480);
    QCoreApplication::processEvents();

    EXPECT_EQ(window.objectName(), QStringLiteral("main"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Kestrelbloom"));
    EXPECT_GE(window.width(), 1280);
    EXPECT_GE(window.height(), 760);

    // Dark whatever the desktop's theme: the surface is dark and the text light.
    const QImage picture = window.grab().toImage();
    ASSERT_FALSE(picture.isNull());
    EXPECT_LT(lightness(picture.pixel(picture.width() / 2, picture.height() - 20)), 60);
    EXPECT_LT(window.palette().color(QPalette::Window).lightness(), 60);
    EXPECT_GT(window.palette().color(QPalette::WindowText).lightness(), 180);
    // The studio, not a placeholder: the browser, the wall and the status bar.
    EXPECT_NE(window.mainView().sourceGrid(), nullptr);
    EXPECT_NE(window.mainView().programView(), nullptr);
    EXPECT_NE(window.mainView().statusBar().itemWidget(StatusItem::Kind::audioSummary), nullptr);
}

TEST(ApplicationShellTest, SetUpRunsOnceHoweverOftenTheWindowShows)
{
    ShellRig rig;
    EXPECT_EQ(rig.shell->quitGuard().appState(), nullptr);
    rig.shell->showMainWindow();
    QCoreApplication::processEvents();
    ASSERT_NE(rig.rig.control, nullptr);
    EXPECT_EQ(rig.rig.control->starts, 1);
    EXPECT_EQ(rig.shell->quitGuard().appState(), &rig.shell->state());
    LaunchAutomation* launch = rig.shell->launchAutomation();
    ASSERT_NE(launch, nullptr);

    MainWindow& window = rig.shell->mainWindow();
    window.hide();
    window.show();
    window.showMinimized();
    window.showNormal();
    test::flushEvents();
    EXPECT_EQ(rig.rig.control->starts, 1);
    EXPECT_EQ(rig.shell->launchAutomation(), launch);
}

TEST(ApplicationShellTest, LaunchTaskRunsAfterSetUp)
{
    ShellRig rig({QStringLiteral("--tilfoej-testmoenster")});
    int controlStartsAtFirstWait = -1;
    rig.sleeper->onSleep = [&](double) {
        if (controlStartsAtFirstWait < 0)
            controlStartsAtFirstWait = rig.rig.control->starts;
    };
    rig.shell->showMainWindow();
    ASSERT_TRUE(test::waitUntil([&] { return rig.shell->launchAutomation()->isFinished(); }));
    EXPECT_EQ(controlStartsAtFirstWait, 1);
    AppState& state = rig.shell->state();
    ASSERT_EQ(state.sources().size(), 1u);
    EXPECT_EQ(state.programSourceID(), state.sources().front()->id());
    ASSERT_NE(rig.shell->mainWindow().mainView().sourceGrid(), nullptr);
    EXPECT_EQ(rig.shell->mainWindow().mainView().sourceGrid()->tiles().size(), 1u);
}

TEST(ApplicationShellTest, LaunchOptionAndCtrlCommaOpenTheOneSettingsWindow)
{
    ShellRig rig({QStringLiteral("--vis-indstillinger"), QStringLiteral("lyd")});
    rig.shell->showMainWindow();
    ASSERT_TRUE(test::waitUntil([&] { return rig.shell->launchAutomation()->isFinished(); }));
    SettingsWindow* settings = rig.shell->settingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->currentTab(), SettingsTab::lyd);

    QAction& action = rig.shell->mainWindow().settingsAction();
    EXPECT_EQ(action.shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    settings->setCurrentTab(SettingsTab::markoerer);
    action.trigger();
    EXPECT_EQ(rig.shell->settingsWindow(), settings);
    EXPECT_EQ(settings->currentTab(), SettingsTab::markoerer);
    settings->hide();
    action.trigger();
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->currentTab(), SettingsTab::lyd);
}

TEST(ApplicationShellTest, StoredLanguageBecomesTheDefaultLocale)
{
    const QLocale before;
    test::AppStateRig rig;
    ApplicationShell::applyPreferredLanguage(rig.defaults);
    EXPECT_EQ(QLocale().language(), before.language());
    rig.state->settings().setAppLanguage(QStringLiteral("da"));
    ApplicationShell::applyPreferredLanguage(rig.defaults);
    EXPECT_EQ(QLocale().language(), QLocale::Danish);
    QLocale::setDefault(before);
}

TEST(ApplicationShellTest, QuitBeforeTheWindowShowedEndsWithoutShutdown)
{
    ShellRig rig;
    rig.shell->mainWindow().quitAction().trigger();
    EXPECT_EQ(rig.terminations, 1);
    EXPECT_FALSE(rig.shutDown());
}

// A writer that fails (a full disk) is shown in the status bar while the recording goes
// on, and stays shown after it.
TEST(ApplicationShellTest, TheStatusBarShowsAWriterFailure)
{
    ShellRig rig;
    rig.shell->showMainWindow();
    QCoreApplication::processEvents();
    AppState& state = rig.shell->state();
    state.addTestPatternSource(320, 180, 25);
    state.toggleRecording();
    ASSERT_TRUE(state.recorder().isRecording());
    MainWindow& window = rig.shell->mainWindow();
    const QString failure = QString::fromUtf8(RecordingCoordinator::kWriterFailureText);
    state.recorder().setLastError(failure);
    const StatusBarView& bar = window.mainView().statusBar();
    const auto shownError = [&bar] {
        QCoreApplication::processEvents();
        const QWidget* item = bar.itemWidget(StatusItem::Kind::recordingError);
        return item ? item->property("fullText").toString() : QString();
    };
    EXPECT_EQ(shownError(), failure);
    EXPECT_TRUE(window.mainView().programView()->isBadgeShown());
    state.toggleRecording();
    EXPECT_EQ(shownError(), failure);
}

// Fresh settings: the assistant opens over the window. Once it is closed and the window
// holds the keys again, a bare key is the studio's, never a text field's. (That the window
// takes the keys back by itself, on a display without a window manager:
// DialogCloseMonitorTest.)
TEST(ApplicationShellTest, AfterTheAssistantABareKeyCutsInsteadOfTyping)
{
    ShellRig rig;
    rig.shell->showMainWindow();
    MainWindow& window = rig.shell->mainWindow();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    AppState& state = rig.shell->state();
    while (state.sources().size() < 2)
        state.addTestPatternSource(320, 180, 25);
    ASSERT_TRUE(test::waitUntil([&] { return rig.shell->onboarding().dialog() != nullptr; }));
    OnboardingDialog& assistant = *rig.shell->onboarding().dialog();
    assistant.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&assistant));
    const QString sessionName = state.settings().sessionName();

    QTest::mouseClick(&assistant.skipButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return rig.shell->onboarding().dialog() == nullptr; }));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QCoreApplication::processEvents();
    EXPECT_EQ(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr);

    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_2);
    ASSERT_TRUE(state.programSourceID());
    EXPECT_EQ(*state.programSourceID(), state.sources()[1]->id());
    EXPECT_EQ(state.settings().sessionName(), sessionName);
}

// Before the first recording the storage folder need not exist: the bar shows the free
// space of the volume it will be made on, never an empty disk.
TEST(ApplicationShellTest, FreeSpaceIsShownBeforeTheStorageFolderExists)
{
    ShellRig rig;
    const QString storage = rig.rig.dir.filePath(QStringLiteral("not/made/yet/Recordings"));
    rig.shell->state().settings().setStoragePath(storage);
    rig.shell->showMainWindow();
    QCoreApplication::processEvents();
    const StatusBarView& bar = rig.shell->mainWindow().mainView().statusBar();
    const QWidget* item = bar.itemWidget(StatusItem::Kind::freeSpace);
    ASSERT_NE(item, nullptr);
    const QString text = item->property("fullText").toString();
    EXPECT_FALSE(QDir(storage).exists());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Free space: "))) << text.toStdString();
    EXPECT_NE(text, QStringLiteral("Free space: 0 bytes"));
    EXPECT_NE(text, QStringLiteral("Free space: \u2013"));
}

// A track renamed in the window: Return keeps the typed name and hands the keys back to
// the window, so "2" cuts; Escape puts the name back; the next recording's file carries
// the name as it was committed.
TEST(ApplicationShellTest, ReturnEndsATrackRenameSoTheNextBareKeyCuts)
{
    ShellRig rig;
    AppState& state = rig.shell->state();
    rig.shell->showMainWindow();
    MainWindow& window = rig.shell->mainWindow();
    // Done with the first-run assistant, as after its Skip.
    state.setShowOnboarding(false);
    ASSERT_TRUE(test::waitUntil([&] { return rig.shell->onboarding().dialog() == nullptr; }));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    while (state.sources().size() < 2)
        state.addTestPatternSource(320, 180, 25);
    ASSERT_TRUE(test::waitUntil([&] { return !window.findChildren<TrackHeaderView*>().isEmpty(); }));
    test::flushEvents(); // the window has settled, as long before a person's first click
    TrackHeaderView& header = *window.findChildren<TrackHeaderView*>().front();
    QLineEdit& field = header.nameField();
    const auto programIs = [&](std::size_t index) {
        return state.programSourceID() && *state.programSourceID() == state.sources()[index]->id();
    };
    // Keys go where the keyboard is, as a person's do; a double click is a click and then
    // the double click.
    QWidget* const keyboard = nullptr;
    const auto doubleClick = [&] {
        QTest::mouseClick(&field, Qt::LeftButton);
        QTest::mouseDClick(&field, Qt::LeftButton);
    };

    const QString name = QStringLiteral("Host gjpqy_mic");
    doubleClick();
    ASSERT_TRUE(field.hasFocus());
    QTest::keyClick(keyboard, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(keyboard, name);
    QTest::keyClick(keyboard, Qt::Key_Return);
    EXPECT_FALSE(field.hasFocus());
    QTest::keyClick(keyboard, Qt::Key_2);
    EXPECT_TRUE(programIs(1));
    EXPECT_EQ(header.track()->name(), name);

    doubleClick();
    QTest::keyClick(keyboard, Qt::Key_End);
    QTest::keyClicks(keyboard, QStringLiteral("XYZ"));
    EXPECT_EQ(header.track()->name(), name + QStringLiteral("XYZ")) << "renamed as typed";
    QTest::keyClick(keyboard, Qt::Key_Escape);
    EXPECT_EQ(header.track()->name(), name);
    EXPECT_EQ(field.text(), name);
    QTest::keyClick(keyboard, Qt::Key_1);
    EXPECT_TRUE(programIs(0));

    // Activated again, the window keeps the keys: none go to a text field.
    QApplication::setActiveWindow(nullptr);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(keyboard, Qt::Key_2);
    EXPECT_TRUE(programIs(1));

    ASSERT_TRUE(header.track()->isArmed());
    state.toggleRecording();
    ASSERT_TRUE(state.recorder().isRecording());
    const std::filesystem::path folder = state.recorder().sessionFolderPath().toStdString();
    state.toggleRecording();
    ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(folder / SessionExporter::kInfoFileName); },
                                std::chrono::seconds(30)));
    EXPECT_TRUE(std::filesystem::exists(folder / SessionLayout::audioFileName(1, name).toStdString()));
}

// Menu and window close during a recording: Cancel keeps the window and the recording;
// "Stop Recording and Quit" ends only after the files are closed, the window staying.
TEST(ApplicationShellTest, MenuAndWindowCloseAskWhileRecording)
{
    for (const bool viaMenu : {true, false}) {
        SCOPED_TRACE(viaMenu ? "menu" : "window close");
        ShellRig rig;
        rig.shell->showMainWindow();
        QCoreApplication::processEvents();
        AppState& state = rig.shell->state();
        state.addTestPatternSource(320, 180, 25);
        state.toggleRecording();
        ASSERT_TRUE(state.recorder().isRecording());
        MainWindow& window = rig.shell->mainWindow();
        ASSERT_NE(window.mainView().programView(), nullptr);
        EXPECT_TRUE(window.mainView().programView()->isBadgeShown());
        const auto quit = [&] {
            if (viaMenu)
                window.quitAction().trigger();
            else
                window.close();
        };

        quit();
        EXPECT_EQ(rig.answer.asked, 1);
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(state.recorder().isRecording());
        EXPECT_EQ(rig.terminations, 0);

        rig.answer.confirm = true;
        quit();
        EXPECT_EQ(rig.answer.asked, 2);
        EXPECT_TRUE(window.isVisible()) << "the window stays while the files close";
        ASSERT_TRUE(test::waitUntil([&] { return rig.terminations == 1; }, std::chrono::seconds(30)));
        EXPECT_TRUE(rig.shutDown());
    }
}

TEST(ApplicationShellTest, SignalWhileRecordingStopsWithoutAskingAndHaltsTheLaunchTask)
{
    ShellRig rig({QStringLiteral("--tilfoej-testmoenster")});
    rig.sleeper->hold = true;
    rig.shell->showMainWindow();
    ASSERT_TRUE(test::waitUntil([&] { return bool(rig.sleeper->held); }));
    AppState& state = rig.shell->state();
    state.addTestPatternSource(320, 180, 25);
    state.toggleRecording();
    ASSERT_TRUE(state.recorder().isRecording());

    rig.shell->handleSignal(SIGTERM);
    EXPECT_EQ(rig.answer.asked, 0);
    EXPECT_FALSE(state.recorder().isRecording());
    ASSERT_TRUE(test::waitUntil([&] { return rig.terminations == 1; }, std::chrono::seconds(30)));
    EXPECT_TRUE(rig.shutDown());
    // The launch task's first wait ends only now: its test-pattern step must not run.
    rig.sleeper->held();
    test::flushEvents();
    EXPECT_EQ(state.sources().size(), 0u) << "no step runs once the quit is under way";
    EXPECT_FALSE(rig.shell->launchAutomation()->isFinished());
}

} // namespace
} // namespace kb
