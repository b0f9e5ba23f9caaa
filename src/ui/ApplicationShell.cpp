/*
 * Builds the application's long-lived objects in the order they depend on one another and connects
 * them: the state, the quit guard, the shared UI services, the main window and its helpers. The
 * constructor starts no launch work. The main window's firstShown signal does that through
 * mainWindowFirstShown(), which sets up the state, gives it to the guard and starts the launch
 * automation. Signals and automated quits both pass through the one guard, which was handed the
 * function that ends the event loop. The destructor takes things down in a written order, because
 * the objects hold on to each other.
 */
#include "ui/ApplicationShell.h"

#include "app/launch/LaunchAutomation.h"
#include "app/output/VideoOutputController.h"
#include "app/state/AppState.h"
#include "app/update/FeedUpdater.h"
#include "app/update/UpdateFeed.h"
#include "app/update/Updater.h"
#include "call/CallComposition.h"
#include "control/ControlServer.h"
#include "diagnostics/DiskSpeedTester.h"
#include "diagnostics/EncoderSpeedTester.h"
#include "diagnostics/SupportPackage.h"
#include "log/Log.h"
#include "platform/ApplicationInfo.h"
#include "platform/UnixSignalWatcher.h"
#include "ui/DarkAppearance.h"
#include "ui/MainWindow.h"
#include "platform/UserDefaults.h"
#include "ui/QuitGuard.h"
#include "ui/kit/Clipboard.h"
#include "ui/kit/FolderReveal.h"
#include "ui/kit/WidgetUiPrompts.h"
#include "ui/kit/WindowPlacement.h"
#include "ui/kit/Workspace.h"
#include "ui/onboarding/OnboardingPresenter.h"
#include "ui/output/ScreenOutputWindow.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/StillRecordingAlert.h"
#include "ui/DemoDirectorKeyFilter.h"
#include "ui/DialogCloseMonitor.h"
#include "ui/TextEditingClickMonitor.h"
#include "ui/menus/UpdateResultPrompt.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QScreen>
#include <QLocale>

#include <algorithm>
#include <csignal>
#include <vector>

namespace kb {
namespace {

// The save panel of the support package: a ZIP file anywhere, the archive's name offered.
std::optional<QString> chooseSupportPackageLocation(const QString& proposedFileName)
{
    const QString path = QFileDialog::getSaveFileName(
        QApplication::activeWindow(), QStringLiteral("Save Support Package"),
        QDir::home().filePath(proposedFileName), QStringLiteral("ZIP archives (*.zip)"));
    // A cancelled panel gives an empty path, which becomes nullopt so the caller cannot take it
    // for a file name.
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::unique_ptr<AppState> makeApplicationState(const QStringList& arguments)
{
    AppState::Environment environment;
    environment.launchArguments = arguments;
    environment.services.makeDiskSpeedTester = [](UserDefaults&) { return std::make_unique<DiskSpeedTester>(); };
    environment.services.makeEncoderSpeedTester = [](UserDefaults& store) {
        return std::make_unique<EncoderSpeedTester>(store);
    };
    environment.services.makeSupportPackage = [](UserDefaults&) {
        // The default options stand, except that the save location is asked for with the panel
        // above.
        SupportPackage::Options options = SupportPackage::defaultOptions();
        options.chooseSaveLocation = chooseSupportPackageLocation;
        return std::make_unique<SupportPackage>(std::move(options), nullptr);
    };
    environment.services.makeControlServer = [](UserDefaults&) { return std::make_unique<ControlServer>(); };
    CallComposition::install(environment.services, UserDefaults::standard(), CallComposition::fakeRequested());
    return std::make_unique<AppState>(std::move(environment));
}

// The process's updater: over the configured feed, or none. It lives to the end of the
// process and keeps its automatic flag in the standard settings store.
std::unique_ptr<Updater> makeUpdater()
{
    // An empty URL means no feed is configured. The caller still gets an Updater, so it needs no
    // null case.
    const QUrl feed = UpdateFeed::configuredURL();
    if (feed.isEmpty())
        return std::make_unique<NoFeedUpdater>(UserDefaults::standard());
    FeedUpdater::Config config;
    config.feed = feed;
    config.currentVersion = ApplicationInfo::buildVersion();
    return std::make_unique<FeedUpdater>(UserDefaults::standard(), std::move(config));
}

// Every way the process is told to end, from a service manager (SIGTERM), a terminal's
// keys (SIGINT, SIGQUIT) or a closed terminal or ended login (SIGHUP). A SIGHUP the
// process was started without ("nohup") stays ignored.
std::vector<int> quitSignals()
{
    std::vector<int> numbers{SIGTERM, SIGINT, SIGQUIT};
    // A handler would replace the inherited "ignore", and a run under nohup would then end with
    // its terminal after all.
    if (!UnixSignalWatcher::isIgnored(SIGHUP))
        numbers.push_back(SIGHUP);
    return numbers;
}

} // namespace

ApplicationShell::ApplicationShell()
    : ApplicationShell(Options{})
{
}

// The argument list is read from options_, not from the parameter, which has been moved from by
// then. This relies on options_ being declared before arguments_ in the class.
ApplicationShell::ApplicationShell(Options options)
    : options_(std::move(options))
    , arguments_(options_.arguments.value_or(QCoreApplication::arguments()))
{
    // Done before any window of the shell is made, so they are all created with the studio's style
    // and palette.
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        DarkAppearance::apply(*application);
    clickMonitor_ = std::make_unique<TextEditingClickMonitor>();
    QCoreApplication::instance()->installEventFilter(clickMonitor_.get());
    if (!options_.confirmation)
        ownConfirmation_ = std::make_unique<StillRecordingAlert>();
    // The guard works with this object by reference, so a confirmation of our own has to outlive
    // the guard; the destructor keeps that order.
    QuitConfirmation& confirmation = options_.confirmation ? *options_.confirmation : *ownConfirmation_;
    // The default reads exitStatus_ when the quit goes through, not now, so a status set during
    // the run still counts.
    auto terminate = options_.terminate ? options_.terminate : [this] { QCoreApplication::exit(exitStatus_); };
    guard_ = std::make_unique<QuitGuard>(confirmation, std::move(terminate));
    // Before the main window has first shown there is no launch task, and a quit has nothing to
    // halt.
    connect(guard_.get(), &QuitGuard::quitStarted, this, [this] {
        if (launch_)
            launch_->halt();
    });

    // This first call of state() makes the state. The language comes before the window because
    // setDefault() affects only default QLocale objects made after it.
    applyPreferredLanguage(state().defaults());
    prompts_ = std::make_unique<WidgetUiPrompts>();
    workspace_ = std::make_unique<DesktopWorkspace>();
    clipboard_ = std::make_unique<SystemClipboard>();
    // The factory has to be in place before controller() is asked for the updater just below.
    AppUpdater::setFactory(&makeUpdater);
    updatePrompt_ = std::make_unique<UpdateResultPrompt>(UiServices{*prompts_, *workspace_, *clipboard_});
    connect(&AppUpdater::controller(), &Updater::checkFinished, updatePrompt_.get(), &UpdateResultPrompt::show);
    window_ = std::make_unique<MainWindow>(state(), *guard_, UiServices{*prompts_, *workspace_, *clipboard_});
    // The window needs the prompts for its construction, so the prompts learn their window only
    // afterwards.
    prompts_->setWindow(window_.get());
    dialogCloses_ = std::make_unique<DialogCloseMonitor>(*window_);
    QCoreApplication::instance()->installEventFilter(dialogCloses_.get());
    connect(window_.get(), &MainWindow::settingsRequested, this, &ApplicationShell::openSettings);
    // Only our own alert is given the main window as parent; a confirmation passed in by the
    // caller is left as it is.
    if (ownConfirmation_)
        ownConfirmation_->setParentWidget(window_.get());
    connect(window_.get(), &MainWindow::firstShown, this, &ApplicationShell::mainWindowFirstShown);
    onboarding_ = std::make_unique<OnboardingPresenter>(
        state(), state().videoOutputs(), UiServices{*prompts_, *workspace_, *clipboard_}, arguments_, *window_);
    // The screen outputs open once the main window exists, so they never cover it.
    outputWindows_ = std::make_unique<ScreenOutputWindowFactory>();
    state().videoOutputs().setWindowFactory(outputWindows_.get());

    // Comes last, when the guard that handleSignal() turns to and the window already exist.
    if (options_.watchSignals) {
        signals_ = std::make_unique<UnixSignalWatcher>(quitSignals());
        connect(signals_.get(), &UnixSignalWatcher::received, this, &ApplicationShell::handleSignal);
    }
}

// The launch task and the window go before the state they use; the guard before the
// confirmation it asks.
ApplicationShell::~ApplicationShell()
{
    // Left to the compiler, members would go in reverse order of declaration, and prompts_,
    // workspace_ and clipboard_ would die before the window that was given them. With these resets
    // the three outlive it. dialogCloses_ also goes later, but it holds the window through a
    // QPointer.
    demoKeys_.reset();
    clickMonitor_.reset();
    signals_.reset();
    launch_.reset();
    settings_.reset();
    onboarding_.reset();
    // Tests state_ rather than calling state(), which would make a new state during teardown. The
    // outputs were given a bare pointer to the factory, so it is taken back before the factory is
    // destroyed.
    if (state_)
        state_->videoOutputs().setWindowFactory(nullptr);
    outputWindows_.reset();
    window_.reset();
    updatePrompt_.reset();
    guard_.reset();
    ownConfirmation_.reset();
    state_.reset();
}

AppState& ApplicationShell::state()
{
    if (!state_)
        state_ = options_.makeState ? options_.makeState() : makeApplicationState(arguments_);
    return *state_;
}

MainWindow& ApplicationShell::mainWindow()
{
    return *window_;
}

QuitGuard& ApplicationShell::quitGuard()
{
    return *guard_;
}

void ApplicationShell::showMainWindow()
{
    window_->show();
}

// Runs on the window's firstShown signal and counts on it coming once, since the sleeper is moved
// out of options_ here.
void ApplicationShell::mainWindowFirstShown()
{
    AppState& appState = state();
    appState.setUp();
    demoKeys_ = std::make_unique<DemoDirectorKeyFilter>(appState);
    // Qt asks the filter installed last first, so this one sees a key press before the shell's two
    // other application filters.
    QCoreApplication::instance()->installEventFilter(demoKeys_.get());
    guard_->setAppState(&appState);

    LaunchAutomation::Environment environment;
    environment.arguments = arguments_;
    environment.sleeper = std::move(options_.sleeper);
    environment.output = options_.output;
    // With another kind of support package startSupportUpload stays empty. The lambda keeps a
    // reference to the state, which holds because the destructor drops launch_ before state_.
    if (qobject_cast<SupportPackage*>(&appState.supportPackage())) {
        environment.startSupportUpload = [&appState](AbstractSupportPackage& package) {
            if (auto* support = qobject_cast<SupportPackage*>(&package))
                support->collectAndUpload(appState);
        };
    }
    launch_ = std::make_unique<LaunchAutomation>(appState, *this, std::move(environment));
    // launch_ is assigned before the start, so a quit begun from within start() finds the task and
    // can halt it.
    launch_->start();
    AppUpdater::controller().checkAutomaticallyIfDue();
}

void ApplicationShell::handleSignal(int signalNumber)
{
    qCInfo(Log::app, "Signal %d modtaget, afslutter", signalNumber);
    guard_->requestQuit(QuitGuard::Trigger::signal);
}

void ApplicationShell::openSettings()
{
    // The window is kept after it closes and used again, so settings_ stays set from the first
    // opening until the destructor.
    if (!settings_) {
        settings_ = std::make_unique<SettingsWindow>(state(), UiServices{*prompts_, *workspace_, *clipboard_},
                                                     arguments_);
    }
    // Each opening stands over the main window, wherever it was left before.
    if (!settings_->isVisible())
        WindowPlacement::centreOver(*settings_, *window_);
    settings_->open();
}

void ApplicationShell::applyPreferredLanguage(const UserDefaults& defaults)
{
    const auto languages = defaults.array(AppSettings::preferredLanguagesKey());
    // Only the first entry counts: if it is not a string the system's locale stays, even when a
    // later entry is one.
    if (!languages || languages->empty() || !languages->front().is_string())
        return;
    // QLocale takes "da-DK" as well as "da_DK"; a name it does not know gives the C locale.
    const QLocale locale(QString::fromStdString(languages->front().get<std::string>()));
    QLocale::setDefault(locale);
    qCInfo(Log::app, "Sprog fra indstillingerne: %s", qUtf8Printable(locale.name()));
}

bool ApplicationShell::requestQuit()
{
    // True means that the quit was not refused, not that the process has already ended.
    return guard_->requestQuit(QuitGuard::Trigger::automation) != QuitGuard::Reply::cancel;
}

void ApplicationShell::fillMainScreen()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto visible = std::find_if(windows.begin(), windows.end(), [](QWidget* w) { return w->isVisible(); });
    QScreen* screen = QGuiApplication::primaryScreen();
    // Takes the first visible window in Qt's list and does nothing without one or without a
    // screen. The available geometry leaves out the desktop's panels, and repaint() draws at once
    // instead of waiting for the event loop.
    if (visible == windows.end() || !screen)
        return;
    (*visible)->setGeometry(screen->availableGeometry());
    (*visible)->repaint();
}

void ApplicationShell::revealFolder(const QString& path)
{
    const QFileInfo folder(path);
    // A path that does not exist ends here, with neither a prompt nor a log line.
    if (!folder.exists())
        return;
    const UiServices services{*prompts_, *workspace_, *clipboard_};
    if (!FolderReveal::reveal(services, folder.absolutePath(), window_.get()))
        qCWarning(Log::app, "Mappen kunne ikke vises: %s", qUtf8Printable(folder.absolutePath()));
}

} // namespace kb
