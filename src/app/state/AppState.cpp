/*
 * Builds the studio's engines, wires them to each other, starts them in one pass and takes them
 * down again. Construction leaves the engines idle, setUp() then connects and starts them, and
 * shutdown() stops them; the destructor handles sources that still run and takes back delegates
 * and hooks. Reports from the device bridges are queued to the main thread and end up in the
 * source list or a status field. Observable fields go through setters that signal a change only
 * when the value differs. All engines share one settings store, which has to outlive the state.
 */
#include "app/state/AppState.h"

#include "app/demo/DemoDirector.h"
#include "app/output/VideoOutputController.h"
#include "app/presets/PresetManager.h"
#include "app/sources/VideoRouter.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/SoundboardEngine.h"
#include "capture/video/v4l2/V4L2DeviceProvider.h"
#include "log/Log.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "playback/FFmpegMediaPlayer.h"
#include "playback/SessionPlayer.h"
#include "recording/DiskSpaceMonitor.h"
#include "recording/SystemStatsMonitor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <stdexcept>

namespace kb {
namespace {

UserDefaults& storeOf(const AppState::Environment& environment)
{
    return environment.defaults ? *environment.defaults : UserDefaults::standard();
}

// Takes the options by value and overwrites their store, so a store the caller put in the recorder
// options has no effect: recorder and settings read the same one.
RecordingCoordinator::Options recorderOptions(RecordingCoordinator::Options options, UserDefaults& store)
{
    options.defaults = &store;
    return options;
}

// Turns a factory into an engine that is never null. An empty factory and a factory that returns
// null both throw, which lets the accessors dereference the owned pointers without a check. `what`
// only completes the exception text.
template <typename T>
std::unique_ptr<T> make(const std::function<std::unique_ptr<T>(UserDefaults&)>& factory, UserDefaults& store,
                        const char* what)
{
    if (!factory)
        throw std::invalid_argument(std::string("AppState: no factory for the ") + what);
    auto made = factory(store);
    if (!made)
        throw std::invalid_argument(std::string("AppState: the factory made no ") + what);
    return made;
}

// Session playback sounds on the engine's monitor device, or the default output while
// monitoring has no route; asked at each load.
MediaPlayerFactory sessionPlayers(const AudioCaptureEngine& engine)
{
    // The engine is captured by reference, so it must outlive the player that holds this factory.
    // The member order ensures that: the session player is declared after the audio engine and is
    // destroyed before it.
    return FFmpegMediaPlayer::factory([&engine] {
        const auto& route = engine.sendRoute(AudioCaptureEngine::Send::monitor);
        return route ? route->deviceUID : QString();
    });
}

} // namespace

// Members are built in the order the class declares them, and later ones use earlier ones: the
// store comes before every engine, the audio engine before the session player. The environment is
// moved from piece by piece, so no initializer may read a part that an earlier one has moved. If a
// factory check throws, the members already built are destroyed, but the destructor body does not
// run.
AppState::AppState(Environment environment, QObject* parent)
    : QObject(parent)
    , defaults_(storeOf(environment))
    , launchArguments_(environment.launchArguments.value_or(QCoreApplication::arguments()))
    , cameras_(environment.cameras ? environment.cameras : std::make_shared<V4L2DeviceProvider>())
    , deckLink_(environment.deckLink ? *environment.deckLink : DLDeviceManager::shared())
    , ndi_(environment.ndi ? *environment.ndi : NDIFinder::shared())
    , settings_(std::make_unique<AppSettings>(defaults_))
    , audioEngine_(std::make_unique<AudioCaptureEngine>(&defaults_))
    , soundboard_(std::make_unique<SoundboardEngine>(&defaults_))
    , recorder_(RecordingCoordinator::create(recorderOptions(std::move(environment.recorder), defaults_)))
    , diskMonitor_(std::make_unique<DiskSpaceMonitor>())
    , diskSpeedTester_(make(environment.services.makeDiskSpeedTester, defaults_, "disk speed tester"))
    , encoderSpeedTester_(make(environment.services.makeEncoderSpeedTester, defaults_, "encoder speed tester"))
    , supportPackage_(make(environment.services.makeSupportPackage, defaults_, "support package"))
    , controlServer_(make(environment.services.makeControlServer, defaults_, "control server"))
    , videoOutputs_(std::make_unique<VideoOutputController>())
    , sessionPlayer_(std::make_unique<SessionPlayer>(sessionPlayers(*audioEngine_)))
    , systemStats_(std::make_unique<SystemStatsMonitor>())
    , router_(std::make_shared<VideoRouter>())
    , makeCallClient_(std::move(environment.services.makeCallClient))
    , fetchCallBalance_(std::move(environment.services.fetchCallBalance))
    , presetsFolder_(std::move(environment.presetsFolder))
    , demoDirector_(std::make_unique<DemoDirector>(*this))
{
    // The control server and the support upload write to sockets whose peer may be gone;
    // a write there must fail with EPIPE, not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    // 0.4 s becomes an interval of 400 ms. The timer is only prepared here, not started.
    sourcePumpTimer_.setInterval(int(kStalePumpIntervalSeconds * 1000));
    // Qt's default coarse timer may be off by 5 %, which is 20 ms at this interval; the precise
    // type keeps to about a millisecond.
    sourcePumpTimer_.setTimerType(Qt::PreciseTimer);
    connect(&sourcePumpTimer_, &QTimer::timeout, this, [this] { router_->pumpStaleSources(kStaleAfterSeconds); });
    connectRecordingLoadInputs();
}

AppState::~AppState()
{
    // A still image being decoded is finished, and its result dropped, while the state is
    // whole.
    imageDecoding_.reset();
    // The discovery objects may be shared by the process and outlive this state. The delegate is
    // cleared only while it still points here, so another object that has taken over keeps its
    // registration.
    if (deckLink_.delegate() == this)
        deckLink_.setDelegate(nullptr);
    if (ndi_.delegate() == this)
        ndi_.setDelegate(nullptr);
    audioEngine_->onCallGuestResolved = nullptr;
    soundboard_->onSoundEvent = nullptr;
    sourcePumpTimer_.stop();
    // Sources still running (no shutdown) stop before their wrappers and the router go.
    for (const auto& managed : sources_) {
        // After shutdown() the list is empty and this loop does nothing.
        managed->setPlaceholderPump(false);
        managed->source()->stop();
    }
}

// Funnels every input of the write estimate and the two warnings into one signal. It carries no
// value; observers read the getters again. It may also fire when the result is the same, for
// example after an in-place quality edit that changed nothing. A new input to those calculations
// needs a connection here, or the views keep showing the old figure.
void AppState::connectRecordingLoadInputs()
{
    const auto changed = [this] { emit recordingLoadChanged(); };
    connect(this, &AppState::sourcesChanged, this, changed);
    connect(settings_.get(), &AppSettings::codecChanged, this, changed);
    connect(settings_.get(), &AppSettings::qualityChanged, this, changed);
    connect(audioEngine_.get(), &AudioCaptureEngine::tracksChanged, this, changed);
    connect(audioEngine_.get(), &AudioCaptureEngine::inputChannelCountChanged, this, changed);
    connect(audioEngine_.get(), &AudioCaptureEngine::sampleRateChanged, this, changed);
    connect(diskSpeedTester_.get(), &AbstractDiskSpeedTester::measuredBytesPerSecondChanged, this, changed);
    connect(encoderSpeedTester_.get(), &AbstractEncoderSpeedTester::measuredFPS1080Changed, this, changed);
}

bool AppState::firstRunAssistantRequested(const QStringList& arguments, bool onboardingShown)
{
    static const QStringList kSuppressing{QStringLiteral("--demo-koreografi"), QStringLiteral("--afspil-seneste"),
                                          QStringLiteral("--tilfoej-ndi"), QStringLiteral("--vis-indstillinger")};
    bool show = false;
    // Options beginning with "--qc-" match by prefix, the others only as the whole argument:
    // "--qc-x" suppresses the assistant, "--vis-indstillinger=1" does not.
    const bool suppressed = std::any_of(arguments.begin(), arguments.end(), [](const QString& argument) {
        return argument.startsWith(QLatin1String("--qc-")) || kSuppressing.contains(argument);
    });
    if (!suppressed && !onboardingShown)
        show = true;
    // Has to come last. "--qc-onboarding" itself begins with "--qc-" and so counts as suppressing
    // above; this check turns the assistant back on, even if it was shown before.
    if (arguments.contains(QStringLiteral("--qc-onboarding")))
        show = true;
    return show;
}

void AppState::setUp()
{
    router_->setRecorder(recorder_);

    // The server gets the state before it starts, so it has something to act on from its first
    // command.
    controlServer_->setAppState(this);
    if (settings_->controlAPIEnabled())
        controlServer_->start();

    videoOutputs_->configure(*this);

    // A missing key counts as never shown. The key is only read here; showing the assistant does
    // not write it.
    const bool onboardingShown = defaults_.boolean(QString::fromLatin1(kOnboardingShownKey)).value_or(false);
    if (firstRunAssistantRequested(launchArguments_, onboardingShown))
        setShowOnboarding(true);

    // The demo director's key monitor belongs to the UI layer (DemoDirectorKeyFilter): it
    // asks handleDemoDirectorKey() about every key press and swallows the shortcut.

    deckLink_.setDelegate(this);
    // The delegate is set first so that a change reported during discovery is not lost. Such a
    // report is queued and runs after setUp() has returned to the event loop.
    deckLink_.startDiscovery();
    setDeckLinkStatus(deckLink_.statusDescription());
    qCInfo(Log::app, "DeckLink-status: %s", qUtf8Printable(deckLinkStatus_));

    ndi_.setDelegate(this);
    ndi_.startDiscovery();
    setNdiSourceNames(ndi_.sourceNames());
    qCInfo(Log::app, "NDI-status: %s", qUtf8Printable(ndi_.statusDescription()));

    // Follows the start of discovery because the demonstration sources depend on discovery having
    // reported the cards present.
    rebuildSources();

    // A guest track that appears during a recording gets a WAV file of its own. The
    // hooks hold the recorder weakly: it lives exactly as long as the state.
    const std::weak_ptr<RecordingCoordinator> weakRecorder = recorder_;
    // The hook delivers channel, channel count and name, while the recorder takes channel, name
    // and count; keep the order in mind when changing either side.
    audioEngine_->onCallGuestResolved = [weakRecorder](const QString&, std::int64_t channel,
                                                       std::int64_t channelCount, const QString& name) {
        const auto recorder = weakRecorder.lock();
        // A guest resolved while nothing is being recorded needs no track added here.
        if (recorder && recorder->isRecording())
            recorder->addLiveAudioTrack(channel, name, channelCount);
    };
    soundboard_->attach(*audioEngine_);
    soundboard_->onSoundEvent = [weakRecorder](const SoundboardSound& sound, const QString& action) {
        if (const auto recorder = weakRecorder.lock())
            recorder->logSoundEvent(sound.id.toString(QUuid::WithoutBraces).toUpper(), sound.name, action);
    };

    audioEngine_->startWithWatchdog(kAudioWatchdogSeconds);

    const QString folder = storageFolder();
    // The monitor gets the parent of the storage folder, the speed test the folder itself: for
    // "/data/rec" that is "/data" and "/data/rec".
    diskMonitor_->start(QFileInfo(folder).path());
    diskSpeedTester_->measureIfNeeded(folder);
    encoderSpeedTester_->measureIfNeeded(settings_->codec());
    systemStats_->start();
}

void AppState::shutdown()
{
    systemStats_->stop();
    controlServer_->stop();
    sessionPlayer_->stop();
    for (const auto& managed : sources_) {
        managed->setPlaceholderPump(false);
        managed->source()->stop();
        // Cleared after the source has stopped, so that frames arriving up to the stop do not stay
        // behind in the store.
        managed->frameStore()->clear();
    }
    setSources({});
    router_->removeAllSources();

    audioEngine_->monitorOutput().stop();
    audioEngine_->callSendOutput().stop();
    audioEngine_->soundboardSendOutput().stop();
    audioEngine_->stop();
    // The aggregate device is removed only after the engine has stopped, and only if there is one.
    if (audioEngine_->aggregateDeviceID())
        audioEngine_->destroyAggregateDevice();

    diskMonitor_->stop();
    qCInfo(Log::app, "Capture stoppet \u2013 appen afslutter");
}

void AppState::deviceListDidChange()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            qCInfo(Log::video, "DeckLink-enhedsliste ændret");
            // Checked when the queued task runs, not when the change was reported. If a recording
            // began in between, the source list is left alone and the operator sees the notice;
            // stopping the recording rebuilds the list.
            if (recorder_->isRecording())
                setDeckLinkStatus(QString::fromUtf8(kDeckLinkChangedWhileRecordingText));
            else
                rebuildSources();
            videoOutputs_->reconcileDeckLink();
        },
        Qt::QueuedConnection);
}

// The names are read when the task runs, so several quick reports all take the latest list, and
// the setter signals at most once for the same names.
void AppState::ndiSourceListDidChange()
{
    QMetaObject::invokeMethod(
        this, [this] { setNdiSourceNames(ndi_.sourceNames()); }, Qt::QueuedConnection);
}

bool AppState::hasSoundboardTrack() const
{
    const auto& tracks = audioEngine_->tracks();
    return std::any_of(tracks.begin(), tracks.end(), [](const auto& track) { return track->isSoundboard(); });
}

void AppState::toggleDemoDirector()
{
    // The flag changes before the director is told, so activeChanged() can read the new state.
    // Observers of the flag hear of it before the director does.
    setIsDemoDirectorActive(!isDemoDirectorActive_);
    demoDirector_->activeChanged();
}

bool AppState::isDemoDirectorShortcut(Qt::KeyboardModifiers modifiers, const QString& text)
{
    // Shift is kept in the mask although the shortcut does not use it, so holding it makes the
    // comparison fail. Bits outside the mask, such as the keypad's, are dropped and do not matter.
    const Qt::KeyboardModifiers relevant =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (relevant != (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // The caller must pass the letter itself: "d" and "D" match, a control character or an empty
    // text does not.
    return text.toLower() == QLatin1String("d");
}

bool AppState::handleDemoDirectorKey(Qt::KeyboardModifiers modifiers, const QString& text)
{
    if (!isDemoDirectorShortcut(modifiers, text))
        return false;
    toggleDemoDirector();
    return true;
}

// ---- Observable field setters ---------------------------------------------------------

void AppState::setDeckLinkStatus(const QString& status)
{
    // As in the setters below, an equal value returns early, and the field is assigned before the
    // signal so that a slot calling the getter sees the new value.
    if (status == deckLinkStatus_)
        return;
    deckLinkStatus_ = status;
    emit deckLinkStatusChanged();
}

void AppState::setNdiSourceNames(const QStringList& names)
{
    if (names == ndiSourceNames_)
        return;
    ndiSourceNames_ = names;
    emit ndiSourceNamesChanged();
}

void AppState::setIsExporting(bool value)
{
    if (value == isExporting_)
        return;
    isExporting_ = value;
    emit isExportingChanged();
}

void AppState::setExportMessage(std::optional<QString> message)
{
    // No message and an empty message are different values here: going from one to the other
    // signals, although exportMessageText() returns an empty text for both.
    if (message == exportMessage_)
        return;
    exportMessage_ = std::move(message);
    emit exportMessageChanged();
}

void AppState::setIsMultiview(bool value)
{
    if (value == isMultiview_)
        return;
    isMultiview_ = value;
    emit isMultiviewChanged();
}

void AppState::setShowOnboarding(bool value)
{
    if (value == showOnboarding_)
        return;
    showOnboarding_ = value;
    emit showOnboardingChanged();
}

// Changes and announces the flag only; toggleDemoDirector() is what also informs the director.
void AppState::setIsDemoDirectorActive(bool value)
{
    if (value == isDemoDirectorActive_)
        return;
    isDemoDirectorActive_ = value;
    emit isDemoDirectorActiveChanged();
}

} // namespace kb
