#pragma once

#include "app/presets/ShowPreset.h"
#include "app/seams/AppServices.h"
#include "app/sources/ManagedVideoSource.h"
#include "app/state/AppSettings.h"
#include "capture/video/CaptureDevice.h"
#include "capture/video/decklink/DLDeviceManager.h"
#include "capture/video/ndi/NDIFinder.h"
#include "recording/RecordingCoordinator.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kb {

class AudioCaptureEngine;
class CaptureDeviceProvider;
class DemoDirector;
class DiskSpaceMonitor;
class PresetManager;
class SerialQueue;
class SessionPlayer;
class SoundboardEngine;
class SystemStatsMonitor;
class UserDefaults;
class VideoOutputController;
class VideoRouter;
class VideoSource;

// The one central object of the application: it owns every engine of the studio for the
// life of the process, the ordered list of video sources and the id of the source on
// program, and it carries the operations that the window, the menus, the control API and
// the launch automation share: the source set, cuts, recording, sync slates and export.
//
// Life: made idle (nothing opened, no timer, nothing written except a first control
// token), set up once when the main window shows (setUp() wires and starts the engines
// and returns without waiting for hardware), and shut down once at quit (shutdown()).
//
// Threads: a main-thread object; every field and operation belongs to the main thread.
// Device bridges, engine hooks and background work reach it through main-thread tasks that
// do nothing once it is gone. Simple observable fields notify only when their value
// changes; the source list notifies on every assignment.
//
// It never draws: the window and the key monitor live in the UI layer, which calls the
// same operations (see handleDemoDirectorKey()).
class AppState final : public QObject, public DLDeviceManagerDelegate, public NDIFinderDelegate {
    Q_OBJECT
    Q_PROPERTY(QUuid programSourceID READ programSourceIDValue NOTIFY programSourceIDChanged)
    Q_PROPERTY(QString deckLinkStatus READ deckLinkStatus NOTIFY deckLinkStatusChanged)
    Q_PROPERTY(QStringList ndiSourceNames READ ndiSourceNames NOTIFY ndiSourceNamesChanged)
    Q_PROPERTY(bool isExporting READ isExporting NOTIFY isExportingChanged)
    Q_PROPERTY(QString exportMessage READ exportMessageText NOTIFY exportMessageChanged)
    Q_PROPERTY(bool isMultiview READ isMultiview WRITE setIsMultiview NOTIFY isMultiviewChanged)
    Q_PROPERTY(bool showOnboarding READ showOnboarding WRITE setShowOnboarding NOTIFY showOnboardingChanged)
    Q_PROPERTY(bool isDemoDirectorActive READ isDemoDirectorActive NOTIFY isDemoDirectorActiveChanged)
    Q_PROPERTY(double requiredWriteBytesPerSecond READ requiredWriteBytesPerSecond NOTIFY recordingLoadChanged)
    Q_PROPERTY(QString diskSpeedWarning READ diskSpeedWarningText NOTIFY recordingLoadChanged)
    Q_PROPERTY(QString encoderCapacityWarning READ encoderCapacityWarningText NOTIFY recordingLoadChanged)
    Q_PROPERTY(QString callStatusMessage READ callStatusMessageText NOTIFY callStatusMessageChanged)

public:
    static constexpr const char* kNoArmedSourcesText =
        "No armed video sources \u2013 arm at least one source (the record button on the source).";
    static constexpr const char* kDeckLinkChangedWhileRecordingText =
        "DeckLink devices changed during recording! Sources reload after stop.";
    static constexpr double kStalePumpIntervalSeconds = 0.4;
    static constexpr double kStaleAfterSeconds = 0.5;
    static constexpr double kAudioWatchdogSeconds = 8;
    // Settings keys this object reads or writes besides AppSettings' own.
    static constexpr const char* kSourceCustomNamesKey = "sourceCustomNames";
    static constexpr const char* kOnboardingShownKey = "onboardingShown";

    // What the state is made from. Everything but `services` has the application's
    // default; tests hand in their own store, arguments, cameras, card and NDI lists and
    // recorder options.
    struct Environment {
        // The settings store (null: UserDefaults::standard()); must outlive the state.
        UserDefaults* defaults = nullptr;
        // The launch arguments, program path included (none: the process's own).
        std::optional<QStringList> launchArguments;
        // The cameras of this computer (null: the V4L2 device nodes).
        std::shared_ptr<CaptureDeviceProvider> cameras;
        // The DeckLink and NDI discovery (null: the process's shared ones); must outlive
        // the state.
        DLDeviceManager* deckLink = nullptr;
        NDIFinder* ndi = nullptr;
        // The recorder's options; its settings store is always `defaults`.
        RecordingCoordinator::Options recorder;
        // The components above the application core; every factory is required.
        AppServices services;
        // The show presets' folder (none: PresetManager::defaultFolder()).
        std::optional<QString> presetsFolder;
    };

    // Creates the state and its engines, all idle: settings (loaded), audio engine,
    // soundboard, recorder, disk monitor, disk and encoder speed testers, support package,
    // control server, video outputs, session player, system monitor, then the router.
    // Throws std::invalid_argument when a required factory of `services` is missing.
    explicit AppState(Environment environment, QObject* parent = nullptr);
    // Stops what still runs (when shutdown() was not called) and leaves the discovery.
    ~AppState() override;

    // ---- Start-up and shutdown ----------------------------------------------------
    // Wires and starts the engines, in this order: the router learns the recorder; the
    // control server gets the state and starts when enabled; the outputs are configured;
    // the first-run decision; DeckLink and NDI discovery with their status; the sources
    // are rebuilt; the guest-track and sound-event hooks; the audio engine starts behind
    // its 8-second watchdog; the disk monitor, the speed tests and the system monitor
    // start. Returns without waiting for hardware. Call once.
    void setUp();
    // Stops the engines in order: system monitor, control server, playback, every source
    // (placeholder pump, capture, frame store), the source list and the router's table,
    // the audio sends and engine (and its aggregate device), the disk monitor. The call,
    // soundboard, outputs, discovery, program id and settings are left alone.
    void shutdown();

    // Whether the first-run assistant shows for these launch arguments: when it was never
    // shown and no automation option ("--qc-…", "--demo-koreografi", "--afspil-seneste",
    // "--tilfoej-ndi", "--vis-indstillinger") is given; always with "--qc-onboarding".
    static bool firstRunAssistantRequested(const QStringList& arguments, bool onboardingShown);

    // ---- Device discovery (main thread, from the bridges) ------------------------------
    // Rebuilds the sources on a later turn of the event loop, or, while recording, only
    // says in deckLinkStatus that they reload after the stop; the DeckLink outputs are
    // reconciled either way.
    void deviceListDidChange() override;
    // Takes the finder's names on a later turn of the event loop.
    void ndiSourceListDidChange() override;

    // ---- Owned engines ------------------------------------------------------------
    AppSettings& settings() const { return *settings_; }
    UserDefaults& defaults() const { return defaults_; }
    AudioCaptureEngine& audioEngine() const { return *audioEngine_; }
    SoundboardEngine& soundboard() const { return *soundboard_; }
    RecordingCoordinator& recorder() const { return *recorder_; }
    const std::shared_ptr<RecordingCoordinator>& sharedRecorder() const { return recorder_; }
    DiskSpaceMonitor& diskMonitor() const { return *diskMonitor_; }
    AbstractDiskSpeedTester& diskSpeedTester() const { return *diskSpeedTester_; }
    AbstractEncoderSpeedTester& encoderSpeedTester() const { return *encoderSpeedTester_; }
    AbstractSupportPackage& supportPackage() const { return *supportPackage_; }
    AbstractControlServer& controlServer() const { return *controlServer_; }
    VideoOutputController& videoOutputs() const { return *videoOutputs_; }
    SessionPlayer& sessionPlayer() const { return *sessionPlayer_; }
    SystemStatsMonitor& systemStats() const { return *systemStats_; }
    VideoRouter& router() const { return *router_; }
    const std::shared_ptr<VideoRouter>& sharedRouter() const { return router_; }
    DLDeviceManager& deckLinkManager() const { return deckLink_; }
    NDIFinder& ndiFinder() const { return ndi_; }

    // ---- Observable fields ----------------------------------------------------------
    const std::vector<std::shared_ptr<ManagedVideoSource>>& sources() const { return sources_; }
    std::shared_ptr<ManagedVideoSource> source(const QUuid& id) const;
    const QString& deckLinkStatus() const { return deckLinkStatus_; }
    const QStringList& ndiSourceNames() const { return ndiSourceNames_; }
    bool isExporting() const { return isExporting_; }
    const std::optional<QString>& exportMessage() const { return exportMessage_; }
    QString exportMessageText() const { return exportMessage_.value_or(QString()); }
    bool isMultiview() const { return isMultiview_; }
    void setIsMultiview(bool value);
    bool showOnboarding() const { return showOnboarding_; }
    void setShowOnboarding(bool value);
    bool isDemoDirectorActive() const { return isDemoDirectorActive_; }
    // Test patterns made since launch; their numbers are never reused.
    std::int64_t testPatternCounter() const { return testPatternCounter_; }
    // A soundboard track exists among the audio engine's tracks.
    bool hasSoundboardTrack() const;

    // ---- Source set (main thread) -----------------------------------------------------
    // While a recording runs every operation here except renameSource() does nothing.
    // A source that cannot start stays listed with its error.
    //
    // Reconciles the DeckLink sources with the cards present and the saved ids, orders
    // them, adds the demonstration sources to an empty list (only once discovery has
    // reported the cards present at the start, and never beside a card), and keeps the
    // program valid.
    void rebuildSources();
    void addTestPatternSource(int width, int height, double fps);
    void addCameraSource(const CaptureDeviceInfo& camera);
    void addNDISource(const QString& name);
    void addDeckLinkSource(const std::shared_ptr<DLDevice>& device);
    // A still image at 1280 × 720. The file is read and decoded on a queue of its own (a
    // large image takes seconds), and the source joins on the main thread, unless a
    // recording started meanwhile; an unreadable file, or one too large, adds nothing.
    // `done` (when given) then runs on the main thread with whether it was added.
    void addImageSource(const QString& path, std::function<void(bool added)> done = {});
    void removeSource(const QUuid& id);
    void reloadSource(const QUuid& id);
    // Also while recording. An empty name (after trimming), or the device's own name,
    // forgets the stored name and shows the device's name again.
    void renameSource(const QUuid& id, const QString& name);
    // Swaps the source with the one `offset` places away (tiles pass -1 and +1) and saves
    // the DeckLink order.
    void moveSource(const QUuid& id, std::int64_t offset);

    std::vector<std::shared_ptr<DLDevice>> availableDeckLinkDevicesToAdd() const;
    QStringList availableNDISourcesToAdd() const;
    std::vector<CaptureDeviceInfo> availableCamerasToAdd() const;

    // The identity of a source across launches, under which its user-given name is kept:
    // "decklink:<persistent id>", "camera:<unique id>", "ndi:<name>", "test:<number>",
    // else "other:<display name>".
    static QString sourceKey(const VideoSource& source);

    // ---- Call guests (main thread, from the call client) --------------------------------
    // A guest of the call as a source: appended and started unless listed already; it
    // goes on program when nothing is; during a recording it is armed and gets a movie of
    // its own from now on, on the recording's timeline rate.
    void callGuestAppeared(const std::shared_ptr<VideoSource>& guest);
    // A guest left the call: its source is removed, or, during a recording, kept (with
    // its movie) until the recording is stopped through toggleRecording().
    void callGuestDisappeared(const QUuid& id);

    // ---- The call (main thread) ----------------------------------------------------------
    // The call of this run, from startCall() until stopCall(); null when none. A call
    // that failed to start stays here, in its error state, until it is stopped.
    AbstractCallClient* callClient() const { return callClient_.get(); }
    // A word about the call for the operator (why it closed, …); none when there is none.
    const std::optional<QString>& callStatusMessage() const { return callStatusMessage_; }
    QString callStatusMessageText() const { return callStatusMessage_.value_or(QString()); }
    void setCallStatusMessage(std::optional<QString> message);
    // The status word when no call can be made: the build has no call service, or no
    // account for it is set up (the service's factory made no client).
    static constexpr const char* kNoCallServiceText = "Calls with remote guests are not available in this build.";
    static constexpr const char* kNoCallAccountText =
        "No call service account is set up on this computer, so no call can be made.";
    // Opens a call: nothing while remote guests are switched off or while a call client
    // exists. Without a call service, or when its factory makes no client (no account),
    // the status word says so and nothing else happens. Otherwise clears the status word,
    // makes the client, gives it the guest options from the settings, publishes it as
    // callClient() and starts it (connecting, later live or error).
    void startCall();
    // Stops the call client, also one that failed to start, and clears callClient()
    // once the client's stop is over (its guests gone, its room left and closed); until
    // then callClient() stays and startCall() does nothing.
    void stopCall();
    // Ends the call as the application quits: stopCall(), and `done` once the state has
    // let go of the client (its room left and closed at the service), or after
    // kCallEndAtQuitMilliseconds when the service is slow to answer; at once without a
    // call. `done` runs once, on the main thread.
    static constexpr int kCallEndAtQuitMilliseconds = 5000;
    void endCallForQuit(std::function<void()> done);
    // Asks the call service for the minute balance, only while no call runs (a call
    // polls it itself) and only with a balance service; cachedCallBalance() changes
    // when a good reply comes.
    void refreshCallBalance();
    // The last balance known: from the last refresh, with the balance of the last call's
    // stop.
    const CallBalance& cachedCallBalance() const { return cachedCallBalance_; }
    // The program return's rate for the recording's frame-rate option (automatic: 50).
    static double callProgramFPS(RecordingQuality::FrameRateOption rate);

    // ---- Program (main thread) ----------------------------------------------------
    const std::optional<QUuid>& programSourceID() const { return programSourceID_; }
    QUuid programSourceIDValue() const { return programSourceID_.value_or(QUuid()); }
    // Every assignment, also of the value held, points the router at the source and,
    // during a recording, logs a switch under the style's transition name ("fade" with
    // the fade duration, or "cut"). Observers are told only of a change.
    void setProgramSourceID(const std::optional<QUuid>& id);
    // Puts a listed source on program: a dissolve when the style (the transition setting
    // unless one is given for this call) is "Fade" and something is on program, else a
    // hard cut. Nothing for an unlisted id or the program source. A style given here
    // leaves the setting alone.
    void cut(const QUuid& id, std::optional<AppSettings::TransitionStyle> style = std::nullopt);
    // The same for the source at a 0-based position; nothing out of range.
    void cutToIndex(std::int64_t index, std::optional<AppSettings::TransitionStyle> style = std::nullopt);

    // While one lives, observers hear of a change of the program source only when the
    // last one ends (then at once, on its thread), so that whoever changed the program
    // can answer first: the control server sends a command's reply before the views
    // follow the change. Main thread; nest freely.
    class ProgramNotificationHold {
    public:
        explicit ProgramNotificationHold(AppState& state);
        ~ProgramNotificationHold();
        ProgramNotificationHold(const ProgramNotificationHold&) = delete;
        ProgramNotificationHold& operator=(const ProgramNotificationHold&) = delete;

    private:
        AppState& state_;
    };

    // ---- Recording (main thread) ----------------------------------------------------
    // Starts a recording when none runs (failures end in recorder().lastError()), else
    // stops it: ends the peak timelines, the stale-source timer and the demo director,
    // rebuilds the sources and removes guests who left during the recording.
    void toggleRecording();
    // Has the running recording store the marker preset at a 0-based position of the
    // settings' marker presets (its name and colour, at the current offset); nothing while
    // idle or for a position outside the list.
    void addMarker(std::int64_t index);
    // Drops a sync slate into the running recording and flashes every picture at its
    // time (half a frame of tolerance); nothing while idle.
    void insertSyncMarker();
    // Packs a session folder into a ZIP archive in the background; the outcome lands in
    // exportMessage() ("Session exported: <file name>" or "Export failed: <reason>").
    // isExporting() holds from the first call until every export started has ended.
    void exportSession(const QString& folder, const QString& zipPath);
    // Bytes per second a recording started now would write.
    double requiredWriteBytesPerSecond() const;
    std::optional<QString> diskSpeedWarning() const;
    std::optional<QString> encoderCapacityWarning() const;
    QString diskSpeedWarningText() const { return diskSpeedWarning().value_or(QString()); }
    QString encoderCapacityWarningText() const { return encoderCapacityWarning().value_or(QString()); }
    bool isStaleSourcePumpRunning() const { return sourcePumpTimer_.isActive(); }

    // ---- Show presets (main thread) ---------------------------------------------------
    // The preset manager, made at the first call over the environment's presets folder.
    PresetManager& presetManager();
    // Makes the source list match a preset's sources; nothing while recording. Removes
    // DeckLink inputs not in `deckLinkIDs`, cameras and NDI sources not named in `manual`,
    // and test patterns past the wanted number (the first ones in list order stay); saves
    // `deckLinkIDs` and rebuilds; then adds the named cameras that are connected, the
    // named NDI sources and 1280 × 720 @ 25 test patterns up to the wanted number. Still
    // images and guests stay.
    void applySourcePreset(const std::vector<std::int64_t>& deckLinkIDs, const std::vector<ManualSourceRef>& manual);

    // ---- Demo director ------------------------------------------------------------
    // Switches the automatic operator on or off (see DemoDirector).
    void toggleDemoDirector();
    DemoDirector& demoDirector() const { return *demoDirector_; }
    // The key monitor's decision, for the UI layer's application-wide key filter: with
    // Control, Alt and Meta down and Shift up (other modifiers ignored), the key "d" in
    // any letter case is the director's shortcut, which the filter swallows.
    static bool isDemoDirectorShortcut(Qt::KeyboardModifiers modifiers, const QString& text);
    // Toggles the director for its shortcut and says whether the key was one.
    bool handleDemoDirectorKey(Qt::KeyboardModifiers modifiers, const QString& text);

signals:
    void sourcesChanged();
    void programSourceIDChanged();
    void deckLinkStatusChanged();
    void ndiSourceNamesChanged();
    void isExportingChanged();
    void exportMessageChanged();
    void isMultiviewChanged();
    void showOnboardingChanged();
    void isDemoDirectorActiveChanged();
    // An input of the write estimate or the two warnings may have changed.
    void recordingLoadChanged();
    void callClientChanged();
    void callStatusMessageChanged();
    void cachedCallBalanceChanged();

private:
    void assignProgram(const std::optional<QUuid>& id, AppSettings::TransitionStyle style);
    void notifyProgramChange();

    // Source set.
    enum class DemoFill { whenEmpty, never };
    void rebuildSourceList(DemoFill demoFill);
    void add(const std::shared_ptr<VideoSource>& source, std::optional<std::int64_t> position);
    void ensureProgramSource();
    void stopAndUnregister(ManagedVideoSource& managed);
    void setSources(std::vector<std::shared_ptr<ManagedVideoSource>> sources);
    std::map<QString, QString> sourceCustomNames() const;
    void enforceDeckLinkOrder();
    void persistDeckLinkOrder();
    std::optional<CaptureDeviceInfo> defaultCamera() const;
    void removeDepartedGuests();

    // Recording.
    void startRecording();
    void failRecordingStart(const Error& error);
    QString storageFolder() const;
    std::optional<MovieSize> programCanvas() const;
    std::int64_t armedSourceCount() const;

    void setDeckLinkStatus(const QString& status);
    void setNdiSourceNames(const QStringList& names);
    void setIsExporting(bool value);
    void setExportMessage(std::optional<QString> message);
    void setIsDemoDirectorActive(bool value);
    void connectRecordingLoadInputs();

    UserDefaults& defaults_;
    const QStringList launchArguments_;
    const std::shared_ptr<CaptureDeviceProvider> cameras_;
    DLDeviceManager& deckLink_;
    NDIFinder& ndi_;

    // Observable.
    std::vector<std::shared_ptr<ManagedVideoSource>> sources_;
    std::optional<QUuid> programSourceID_;
    int programNotificationHolds_ = 0;
    bool programChangeHeld_ = false;

    // Owned engines, in creation order (destroyed in reverse: the recorder before the
    // audio engine it feeds from).
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<AudioCaptureEngine> audioEngine_;
    std::unique_ptr<SoundboardEngine> soundboard_;
    std::shared_ptr<RecordingCoordinator> recorder_;
    std::unique_ptr<DiskSpaceMonitor> diskMonitor_;
    std::unique_ptr<AbstractDiskSpeedTester> diskSpeedTester_;
    std::unique_ptr<AbstractEncoderSpeedTester> encoderSpeedTester_;
    std::unique_ptr<AbstractSupportPackage> supportPackage_;
    std::unique_ptr<AbstractControlServer> controlServer_;
    std::unique_ptr<VideoOutputController> videoOutputs_;
    std::unique_ptr<SessionPlayer> sessionPlayer_;
    std::unique_ptr<SystemStatsMonitor> systemStats_;
    std::shared_ptr<VideoRouter> router_;
    const std::function<std::unique_ptr<AbstractCallClient>(UserDefaults&)> makeCallClient_;

    // Observable.
    // Hooks, options and the engine a new call client gets before it starts.
    void wireCallClient(AbstractCallClient& client);
    std::unique_ptr<AbstractCallClient> callClient_;
    // stopCall() is waiting for the client's stop to finish.
    bool callStopping_ = false;
    std::optional<QString> callStatusMessage_;
    const CallBalanceFetcher fetchCallBalance_;
    CallBalance cachedCallBalance_;
    QString deckLinkStatus_;
    QStringList ndiSourceNames_;
    bool isExporting_ = false;
    // Exports started and not yet ended.
    int runningExports_ = 0;
    std::optional<QString> exportMessage_;
    bool isMultiview_ = false;
    bool showOnboarding_ = false;
    bool isDemoDirectorActive_ = false;

    // Plain main-thread state.
    std::int64_t testPatternCounter_ = 0;
    QTimer sourcePumpTimer_;
    // Guests who left while a recording ran; removed when it is stopped.
    std::set<QUuid> departedGuestIDs_;

    // Hold the state by reference: declared last, so they go first.
    const std::optional<QString> presetsFolder_;
    std::unique_ptr<PresetManager> presetManager_;
    std::unique_ptr<DemoDirector> demoDirector_;
    // Decodes still images; last, so it finishes its work while everything else exists.
    std::unique_ptr<SerialQueue> imageDecoding_;
};

} // namespace kb
