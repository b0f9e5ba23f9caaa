#pragma once

#include "app/launch/LaunchHost.h"
#include "app/launch/LaunchOutput.h"
#include "app/launch/LaunchSleeper.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kb {

class AppState;
class LaunchAutomation;
class MainWindow;
class OnboardingPresenter;
class QuitConfirmation;
class QuitGuard;
class SettingsWindow;
class StillRecordingAlert;
class ScreenOutputWindowFactory;
class TextEditingClickMonitor;
class DialogCloseMonitor;
class DemoDirectorKeyFilter;
class UnixSignalWatcher;
class UserDefaults;
class WidgetUiPrompts;
class DesktopWorkspace;
class SystemClipboard;
class UpdateResultPrompt;

// The application as a whole: the one AppState (made at its first use), the main window
// in the dark appearance with the first-run assistant over it when the state asks, the
// quit guard that every quit passes, the launch automation, SIGTERM, SIGINT, SIGQUIT and
// SIGHUP turned into quits, and clicks outside a text field ending its editing. When the main window first shows, the state is set up and handed
// to the quit guard, and the launch task starts.
//
// Main thread only; needs a QApplication. One per process (it watches the process's
// signals unless told not to).
class ApplicationShell final : public QObject, public LaunchHost {
    Q_OBJECT
public:
    struct Options {
        // Makes the state (null: the application's own, over the standard settings store
        // with the real control server and diagnostics).
        std::function<std::unique_ptr<AppState>()> makeState;
        // The process arguments, program path included (none: the application's own).
        std::optional<QStringList> arguments;
        // The launch task's waits (null: real time) and its standard output.
        std::unique_ptr<LaunchSleeper> sleeper;
        LaunchOutput output;
        // Answers the quit guard's question (null: the "Still recording!" alert); must
        // outlive the shell.
        QuitConfirmation* confirmation = nullptr;
        // Ends the event loop once a quit is let through (null: QCoreApplication::exit
        // with exitStatus()).
        std::function<void()> terminate;
        // Whether the quit signals are watched (one watcher per process).
        bool watchSignals = true;
    };

    ApplicationShell();
    explicit ApplicationShell(Options options);
    ~ApplicationShell() override;

    // Made at the first call.
    AppState& state();
    MainWindow& mainWindow();
    QuitGuard& quitGuard();
    // Shows the first-run assistant over the main window while the state asks for it.
    OnboardingPresenter& onboarding() const { return *onboarding_; }
    // Made at the first openSettings(); null before.
    SettingsWindow* settingsWindow() const { return settings_.get(); }

    // The interface language chosen in the settings for this start: the first entry of
    // the stored "preferredLanguages" becomes the default locale; none leaves the
    // system's. Texts stay English until a translation ships.
    static void applyPreferredLanguage(const UserDefaults& defaults);
    // Exists once the main window has first shown.
    LaunchAutomation* launchAutomation() const { return launch_.get(); }

    void showMainWindow();
    // SIGTERM, SIGINT, SIGQUIT or SIGHUP: a quit without asking; a recording is stopped
    // gracefully first.
    void handleSignal(int signalNumber);

    // LaunchHost, and Ctrl+, in the main window: shows the settings window (made at the
    // first call), or raises it when it is open.
    void openSettings() override;
    bool requestQuit() override;
    void setExitStatus(int status) override { exitStatus_ = status; }
    void fillMainScreen() override;
    void revealFolder(const QString& path) override;
    // What the application's event loop ends with: 0 unless a launch check failed.
    int exitStatus() const { return exitStatus_; }

private:
    void mainWindowFirstShown();

    Options options_;
    const QStringList arguments_;
    std::unique_ptr<AppState> state_;
    std::unique_ptr<StillRecordingAlert> ownConfirmation_;
    std::unique_ptr<QuitGuard> guard_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<ScreenOutputWindowFactory> outputWindows_;
    std::unique_ptr<WidgetUiPrompts> prompts_;
    std::unique_ptr<DesktopWorkspace> workspace_;
    std::unique_ptr<SystemClipboard> clipboard_;
    std::unique_ptr<SettingsWindow> settings_;
    // Shows what the process's updater found.
    std::unique_ptr<UpdateResultPrompt> updatePrompt_;
    std::unique_ptr<OnboardingPresenter> onboarding_;
    std::unique_ptr<LaunchAutomation> launch_;
    std::unique_ptr<UnixSignalWatcher> signals_;
    std::unique_ptr<TextEditingClickMonitor> clickMonitor_;
    std::unique_ptr<DialogCloseMonitor> dialogCloses_;
    // Installed once the state is set up.
    std::unique_ptr<DemoDirectorKeyFilter> demoKeys_;
    int exitStatus_ = 0;
};

} // namespace kb
