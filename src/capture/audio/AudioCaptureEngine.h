#pragma once

#include "capture/audio/AudioCallReturnSink.h"
#include "capture/audio/AudioInputDeviceInfo.h"
#include "capture/audio/AudioInputTap.h"
#include "capture/audio/AudioMixSnapshot.h"
#include "capture/audio/AudioRecordingSink.h"
#include "capture/audio/AudioTrack.h"
#include "capture/audio/AudioTrackPreset.h"
#include "capture/audio/DelayedCall.h"
#include "capture/audio/HardwareLayout.h"
#include "capture/audio/MonitorOutput.h"
#include "capture/audio/NetworkAudioDeviceInfo.h"
#include "capture/audio/NetworkAudioRing.h"
#include "capture/audio/WidenedLayout.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kb {

class UserDefaults;

// The application's single audio engine. It opens one input (one device, or a private
// aggregate of several that it builds itself), taps it in buffers of 1024 frames, widens
// every buffer with the channels of the registered ring sources (guests, NDI sources, the
// soundboard), hands it to the recorder's sink, meters it and mixes the monitor, guest and
// soundboard sends and the guests' mix-minus (AudioInputTap). It owns the track list, the
// device lists, the three sends and the hooks through which the recorder, the call, the
// application state and the soundboard join the audio road.
//
// Threads: a main-thread object. Every observable property changes on the main thread
// and notifies only when its value changes. The tap runs on the input stream's audio
// thread and sees the engine only through what the main thread publishes whole (layout,
// mix snapshot, sinks, flags). registerNetworkAudio(), unregisterNetworkAudio(), the two
// sink setters and sampleRate() may be called from any thread. Failures never throw: they
// end in errorMessage() (English, for the user) and a Danish line on the "audio" log.
class AudioCaptureEngine : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 inputChannelCount READ inputChannelCount NOTIFY inputChannelCountChanged)
    Q_PROPERTY(qint64 hardwareChannelCount READ hardwareChannelCount NOTIFY hardwareChannelCountChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(QStringList activeDeviceUIDs READ activeDeviceUIDs NOTIFY activeDeviceUIDsChanged)
    Q_PROPERTY(double sampleRate READ sampleRate NOTIFY sampleRateChanged)
    Q_PROPERTY(QString activeInputDescription READ activeInputDescription NOTIFY activeInputDescriptionChanged)
    Q_PROPERTY(double monitorVolume READ monitorVolume WRITE setMonitorVolume NOTIFY monitorVolumeChanged)
    Q_PROPERTY(QString monitorDeviceUID READ monitorDeviceUIDText WRITE setMonitorDeviceUIDText NOTIFY sendSettingsChanged)
    Q_PROPERTY(QString callSendDeviceUID READ callSendDeviceUIDText WRITE setCallSendDeviceUIDText NOTIFY sendSettingsChanged)
    Q_PROPERTY(qint64 callSendChannelOffset READ callSendChannelOffset WRITE setCallSendChannelOffset NOTIFY sendSettingsChanged)
    Q_PROPERTY(bool callSendMono READ callSendMono WRITE setCallSendMono NOTIFY sendSettingsChanged)
    Q_PROPERTY(double callSendVolume READ callSendVolume WRITE setCallSendVolume NOTIFY sendSettingsChanged)
    Q_PROPERTY(QString soundboardSendDeviceUID READ soundboardSendDeviceUIDText WRITE setSoundboardSendDeviceUIDText
                   NOTIFY sendSettingsChanged)
    Q_PROPERTY(qint64 soundboardSendChannelOffset READ soundboardSendChannelOffset WRITE setSoundboardSendChannelOffset
                   NOTIFY sendSettingsChanged)
    Q_PROPERTY(bool soundboardSendMono READ soundboardSendMono WRITE setSoundboardSendMono NOTIFY sendSettingsChanged)
    Q_PROPERTY(double soundboardSendVolume READ soundboardSendVolume WRITE setSoundboardSendVolume NOTIFY sendSettingsChanged)

public:
    using MixEntry = AudioMixEntry;
    using Send = AudioInputTap::Send;

    static constexpr const char* kErrorDomain = "AudioCaptureEngine";
    static constexpr int kTapFrames = 1024;
    static constexpr double kRestartDelaySeconds = 0.7;
    static constexpr double kAggregateChannelTimeoutSeconds = 2.0;
    static constexpr double kFormatSettleSeconds = 0.5;
    // The widest ring accepted; a producer asking for more gets a ring of this many.
    static constexpr std::int64_t kMaxRingChannels = 64;
    static constexpr const char* kAggregateName = "Kestrelbloom Input";
    static constexpr const char* kSoundboardUID = "sb:soundboard";
    static constexpr const char* kCallUIDPrefix = "call:";
    // User-defaults keys: the stored track set-up and the monitor volume (the other send
    // settings are stored under their members' names: "monitorDeviceUID",
    // "callSendChannelOffset", "soundboardSendVolume" and so on).
    static constexpr const char* kTrackPresetKey = "audioTrackPreset";
    static constexpr const char* kMonitorVolumeKey = "monitorVolume";
    // Default tracks: at most this many, named by this many user-perceived characters of
    // the device's name.
    static constexpr std::int64_t kMaxDefaultTracks = 8;
    static constexpr int kDefaultTrackNameGraphemes = 14;
    static constexpr double kDefaultSendVolume = 0.8;

    // An idle engine: no tracks, 48000 Hz, its three sends. Touches no device and reads
    // no settings; `defaults` (the settings store; null: UserDefaults::standard(), taken
    // on first use) must outlive it.
    explicit AudioCaptureEngine(UserDefaults* defaults = nullptr, QObject* parent = nullptr);
    ~AudioCaptureEngine() override;

    // ---- Life cycle (main thread) -------------------------------------------------
    // Closes and reopens the input; safe while running. Every failure ends in
    // errorMessage() with isRunning() false (except a short aggregate, which still runs).
    void start();
    // Closes the input; keeps the aggregate device.
    void stop();
    // The first start at launch: returns at once; on a background thread it removes a
    // stale aggregate and touches the audio system, waiting at most `timeoutSeconds`
    // (the application passes 8). Then, on the main thread, start() or, when the audio
    // system did not answer in time, the "not responding" error and no start.
    // The waiting thread belongs to the engine: a later call or the destructor cancels
    // and joins it. Only the touch itself, which may hang inside the audio system, is
    // left to finish on its own, holding nothing but the audio system it touches.
    void startWithWatchdog(double timeoutSeconds);
    // Refills the device lists (the engine's own aggregate is never listed), then brings
    // back stored sends whose device is present (see Sends).
    void refreshDevices();
    // What the engine does when the platform reports that the open input changed or
    // vanished: reports it and restarts 0.7 s later; a newer report within that time
    // moves the restart, so a burst gives one restart 0.7 s after its last report.
    void inputConfigurationDidChange();
    // From every start() to the next stop() the engine watches the device list: a change
    // of the open input restarts it as above, and so does a device that tracks use coming
    // (back) while it is not open, so that the engine returns to an interface after a
    // dropout. While an armed track's device is missing, errorMessage() names it.
    bool isRestartPending() const;
    // Destroys the private aggregate the engine owns, if any (application shutdown,
    // after stop()).
    void destroyAggregateDevice();

    // ---- Observable state (main thread) -------------------------------------------
    const std::vector<std::shared_ptr<AudioTrack>>& tracks() const { return tracks_; }
    qint64 inputChannelCount() const { return inputChannelCount_; }
    // Where the rings begin: the channels the opened input delivers, or, while a
    // recording runs, the width of the hardware part it began with.
    qint64 hardwareChannelCount() const { return hardwareChannelCount_; }
    const std::vector<NetworkAudioDeviceInfo>& networkAudioDevices() const { return networkAudioDevices_; }
    bool isRunning() const { return isRunning_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    QString errorMessageText() const { return errorMessage_.value_or(QString()); }
    const std::vector<AudioInputDeviceInfo>& availableDevices() const { return availableDevices_; }
    const std::vector<AudioInputDeviceInfo>& availableOutputDevices() const { return availableOutputDevices_; }
    QStringList activeDeviceUIDs() const { return activeDeviceUIDs_; }
    // The running input's rate (48000 before the first start). Any thread.
    double sampleRate() const { return sampleRate_.load(); }
    const QString& activeInputDescription() const { return activeInputDescription_; }
    // First channel of each opened device in the hardware part of the widened buffer.
    const std::map<QString, std::int64_t>& channelOffsets() const { return channelOffsets_; }
    std::optional<std::uint32_t> aggregateDeviceID() const { return aggregateDeviceID_; }

    // ---- Recording (the recorder) ---------------------------------------------------
    // While true the tap appends to every armed, resolved track's peak timeline (also of
    // tracks added meanwhile), and the widened channel layout is frozen, so that no
    // recorded channel changes source: a ring that leaves keeps its channels as silence
    // and a ring that comes back with another width gets new channels at the end; a
    // restart keeps the hardware part's width and each device's place (an absent
    // device's channels are silence) and puts a device that had no place after the
    // rings. Setting it false compacts the layout again once the main thread is next idle
    // (after the recorder has stopped taking buffers).
    bool timelineActive() const { return tap_->timelineActive(); }
    void setTimelineActive(bool active);
    // Any thread. Null clears it.
    void setRecordingSink(std::shared_ptr<AudioRecordingSink> sink);
    std::shared_ptr<AudioRecordingSink> recordingSink() const { return tap_->recordingSink().acquire(); }
    // The current mix snapshot (never null), as the tap and the recorder see it. Any thread.
    std::shared_ptr<const AudioMixSnapshot> mixSnapshot() const;
    std::vector<MixEntry> controlSnapshot() const { return mixSnapshot()->entries; }

    // ---- Call (the call client and the guests) -------------------------------------
    void setCallReturnSink(std::shared_ptr<AudioCallReturnSink> sink); // any thread
    std::shared_ptr<AudioCallReturnSink> callReturnSink() const { return tap_->callReturnSink().acquire(); }
    // Main thread. Told when a guest track's mute state changes (ring uid, muted).
    std::function<void(const QString& uid, bool muted)> callGuestMuteChanged;
    // Main thread. Told when a guest track gets or changes its channel in the widened
    // buffer (ring uid, channel index, channel count, track name).
    std::function<void(const QString& uid, std::int64_t channel, std::int64_t channelCount, const QString& name)>
        onCallGuestResolved;
    // Main thread. Told at the end of every successful start() with the sample rate.
    std::function<void(double sampleRate)> onEngineStarted;

    // ---- Ring sources ---------------------------------------------------------------
    // Any thread. The ring to write into for that uid and channel count: the registered
    // one when it matches (only a short lock: producers may call this for every packet),
    // else a new one at the end of the ring list (replacing any with that uid). The
    // topology is refreshed on the main thread afterwards. Producers stop calling before
    // the engine goes (the application keeps it for the life of the process).
    std::shared_ptr<NetworkAudioRing> registerNetworkAudio(const QString& uid, const QString& name,
                                                           std::int64_t channelCount);
    // Any thread. Removes the ring(s) with that uid; unknown uids change nothing.
    void unregisterNetworkAudio(const QString& uid);
    // The soundboard's renderer as a ring (Soundboard attach); registered while a
    // soundboard track exists. Main thread.
    void setSoundboardSource(std::shared_ptr<AudioRingSource> source);
    const std::shared_ptr<AudioRingSource>& soundboardSource() const { return soundboardSource_; }

    // Main thread: the topology steps.
    void refreshNetworkTopology();
    void syncSoundboardRegistration();
    void recomputeCallGuestChannels();
    struct ChannelSpan {
        std::int64_t offset = 0;
        std::int64_t channels = 0;
        bool operator==(const ChannelSpan&) const = default;
    };
    std::optional<ChannelSpan> virtualChannelRange(const QString& uid) const;
    void resolveTracks();
    std::optional<std::int64_t> resolvedInputOf(const AudioTrack& track) const;
    std::vector<QString> referencedDeviceUIDs() const;
    void notifyCallGuestResolutions();
    const std::vector<AudioChannelRange>& callGuestChannelRanges() const { return callGuestChannelRanges_; }
    const std::optional<AudioChannelRange>& soundboardChannelRange() const { return soundboardChannelRange_; }

    // ---- Mixes and meters (main thread) ---------------------------------------------
    // Rebuilds and publishes the mix snapshot from the tracks, then reports changed guest
    // mute states.
    void publishControls();
    // Applies the meter values the tap has queued (the engine's timer does this while it
    // runs; tests may call it).
    void drainMeters();

    // ---- Tracks (main thread) -------------------------------------------------------
    // Appends an armed track "Track n" (colour n − 1 mod 8) on the first free channels of
    // the open devices, in activeDeviceUIDs() order: a mono track (channelCount below 2)
    // on any channel, a stereo one on an even channel pair. Only a track's first channel
    // counts as taken. Without a free place the track has no input. Stores the set-up.
    void addTrack(std::int64_t channelCount);
    // Removes the track(s) with that id (an unknown id removes nothing but still
    // re-resolves, publishes and stores). The soundboard track also unregisters the
    // soundboard's ring; no removal restarts the engine unless a device the remaining
    // tracks use is not open.
    void removeTrack(const QUuid& id);
    // Appends the stereo soundboard track on the soundboard's ring, unless one exists,
    // and registers the ring. Stores the set-up.
    void addSoundboardTrack();
    void loadTracksIfNeeded();
    void createDefaultTracks(const AudioInputDeviceInfo& device);
    void hookTrack(AudioTrack& track);
    void persistTracks();
    void applyTrackPresets(const std::vector<AudioTrackPreset>& presets);
    void addCallGuestTrack(const QString& uid, const QString& name, std::int64_t channelCount, bool muted);
    void removeCallGuestTrack(const QString& uid);
    void notifyCallGuestMuteChanges();

    // ---- Sends (main thread) --------------------------------------------------------
    // Three stereo sends play while the engine captures: the monitor (every unmuted
    // track), the call send (the guests' tracks) and the soundboard send (the soundboard
    // track), each on any output device. The call and soundboard sends start at any
    // output channel (0-based offset) and may use one channel (mono: the send's left);
    // the monitor always plays on channels 1 and 2.
    //
    // Every assignment of a send setting stores its key (a device of none removes it),
    // also when the value is unchanged, and then: a device, offset or mono assignment
    // restarts that send (its configuration step); a volume assignment sets the running
    // send's level without a restart. A send starts only on a device in
    // availableOutputDevices(); an offset the device cannot hold (or a negative one) is
    // reset to 0 and stored. Start failures end in errorMessage() and the log, and leave
    // the send off. refreshDevices() brings back stored sends that are not set and whose
    // device is present; every successful start() restarts all three at the new rate.
    MonitorOutput& monitorOutput() { return *outputs_[0]; }
    MonitorOutput& callSendOutput() { return *outputs_[1]; }
    MonitorOutput& soundboardSendOutput() { return *outputs_[2]; }

    const std::optional<QString>& monitorDeviceUID() const { return sendSettings(Send::monitor).deviceUID; }
    void setMonitorDeviceUID(const std::optional<QString>& uid) { setSendDeviceUID(Send::monitor, uid); }
    // Linear (the controls offer 0 to 1); stored under "monitorVolume".
    double monitorVolume() const { return sendSettings(Send::monitor).volume; }
    void setMonitorVolume(double volume) { setSendVolume(Send::monitor, volume); }

    const std::optional<QString>& callSendDeviceUID() const { return sendSettings(Send::call).deviceUID; }
    void setCallSendDeviceUID(const std::optional<QString>& uid) { setSendDeviceUID(Send::call, uid); }
    std::int64_t callSendChannelOffset() const { return sendSettings(Send::call).channelOffset; }
    void setCallSendChannelOffset(std::int64_t offset) { setSendChannelOffset(Send::call, offset); }
    bool callSendMono() const { return sendSettings(Send::call).mono; }
    void setCallSendMono(bool mono) { setSendMono(Send::call, mono); }
    double callSendVolume() const { return sendSettings(Send::call).volume; }
    void setCallSendVolume(double volume) { setSendVolume(Send::call, volume); }

    const std::optional<QString>& soundboardSendDeviceUID() const { return sendSettings(Send::soundboard).deviceUID; }
    void setSoundboardSendDeviceUID(const std::optional<QString>& uid) { setSendDeviceUID(Send::soundboard, uid); }
    std::int64_t soundboardSendChannelOffset() const { return sendSettings(Send::soundboard).channelOffset; }
    void setSoundboardSendChannelOffset(std::int64_t offset) { setSendChannelOffset(Send::soundboard, offset); }
    bool soundboardSendMono() const { return sendSettings(Send::soundboard).mono; }
    void setSoundboardSendMono(bool mono) { setSendMono(Send::soundboard, mono); }
    double soundboardSendVolume() const { return sendSettings(Send::soundboard).volume; }
    void setSoundboardSendVolume(double volume) { setSendVolume(Send::soundboard, volume); }

    // The same settings addressed by send. The monitor has no offset or mono setting:
    // assigning them changes nothing.
    struct SendSettings {
        std::optional<QString> deviceUID;
        std::int64_t channelOffset = 0;
        bool mono = false;
        double volume = kDefaultSendVolume;
    };
    const SendSettings& sendSettings(Send send) const { return sends_[static_cast<std::size_t>(send)]; }
    void setSendDeviceUID(Send send, const std::optional<QString>& uid);
    void setSendChannelOffset(Send send, std::int64_t offset);
    void setSendMono(Send send, bool mono);
    void setSendVolume(Send send, double volume);

    // Where a send plays, set in one go: stores the offset, mono flag and device and
    // (re)starts the send once. None turns it off (and removes the stored device).
    struct SendRoute {
        QString deviceUID;
        std::int64_t channelOffset = 0;
        bool mono = false;
        bool operator==(const SendRoute&) const = default;
    };
    void setSendRoute(Send send, std::optional<SendRoute> route);
    std::optional<SendRoute> sendRoute(Send send) const;
    // The send is playing and the tap writes its ring (monitorActive and the others).
    bool isSendActive(Send send) const { return tap_->sendActive(send); }
    // The configuration steps (also run by every assignment above).
    void applyMonitorConfiguration() { applySendConfiguration(Send::monitor); }
    void applyCallSendConfiguration() { applySendConfiguration(Send::call); }
    void applySoundboardSendConfiguration() { applySendConfiguration(Send::soundboard); }

    // ---- For tests and benchmarks ---------------------------------------------------
    AudioInputTap& tap() { return *tap_; }
    // Replaces the timer of the restart after a device change.
    void setRestartTimer(std::unique_ptr<DelayedCall> timer);

signals:
    void tracksChanged();
    void inputChannelCountChanged();
    void hardwareChannelCountChanged();
    void networkAudioDevicesChanged();
    void isRunningChanged();
    void errorMessageChanged();
    void availableDevicesChanged();
    void availableOutputDevicesChanged();
    void activeDeviceUIDsChanged();
    void sampleRateChanged();
    void activeInputDescriptionChanged();
    void monitorVolumeChanged();
    // Any send setting but the monitor volume changed.
    void sendSettingsChanged();

private:
    UserDefaults& defaults() const;
    // Runs `work` on the main thread unless the engine is gone by then. Any thread while
    // the engine lives.
    void postToMain(std::function<void(AudioCaptureEngine&)> work) const;

    void setErrorMessage(std::optional<QString> message);
    void setIsRunning(bool running);
    void setInputChannelCount(qint64 count);
    void setHardwareChannelCount(qint64 count);
    void setSampleRate(double rate);
    void setActiveInputDescription(const QString& text);
    void setActiveDeviceUIDs(const QStringList& uids);
    void setNetworkAudioDevices(std::vector<NetworkAudioDeviceInfo> devices);
    void setTracks(std::vector<std::shared_ptr<AudioTrack>> tracks);

    // start() in steps.
    std::optional<std::uint32_t> openDevices(std::vector<AudioInputDeviceInfo>& devices, std::int64_t& expected);
    std::optional<AudioStreamFormat> settleFormat(std::uint32_t deviceID, std::size_t deviceCount, std::int64_t expected);
    bool installTapAndStart(std::uint32_t deviceID, const AudioStreamFormat& format);
    std::vector<AudioInputDeviceInfo> lookUpDevices(const std::vector<QString>& uids) const;
    bool startInput();
    void installConfigurationChangeObserver();
    void removeConfigurationChangeObserver();
    void checkDevices(std::uint64_t watchGeneration);
    std::vector<QString> returnedDeviceUIDs() const;
    void scheduleRestart();
    void updateMissingDeviceMessage();
    void onMeterTimer();

    // Ring list, under networkMutex_.
    void placeRingLocked(const std::shared_ptr<AudioRingSource>& ring);
    bool removeRingLocked(const QString& uid);
    void publishLayoutLocked();
    void compactLayout();
    void layOutInput(int inputChannels, int frames);
    void relayOutInput(int inputChannels, int frames);

    void reroute();
    std::shared_ptr<AudioTrack> makeTrack(const QString& name, std::optional<AudioInputSelection> input,
                                          std::int64_t channelCount, bool isSoundboard);
    void appendTrack(std::shared_ptr<AudioTrack> track);
    std::optional<AudioInputSelection> firstFreeInput(std::int64_t channelCount) const;

    void applySendConfiguration(Send send);
    void applySends();
    void restoreStoredSends();
    void restoreStoredSend(Send send);
    void storeSendDeviceUID(Send send);
    void reportSendFailure(Send send, const Error& error);
    QString monitorDeviceUIDText() const { return monitorDeviceUID().value_or(QString()); }
    void setMonitorDeviceUIDText(const QString& uid) { setMonitorDeviceUID(optionalUID(uid)); }
    QString callSendDeviceUIDText() const { return callSendDeviceUID().value_or(QString()); }
    void setCallSendDeviceUIDText(const QString& uid) { setCallSendDeviceUID(optionalUID(uid)); }
    QString soundboardSendDeviceUIDText() const { return soundboardSendDeviceUID().value_or(QString()); }
    void setSoundboardSendDeviceUIDText(const QString& uid) { setSoundboardSendDeviceUID(optionalUID(uid)); }
    static std::optional<QString> optionalUID(const QString& uid)
    {
        return uid.isEmpty() ? std::nullopt : std::optional<QString>(uid);
    }
    AudioTrack* findTrack(const QUuid& id) const;

    UserDefaults* defaults_;
    // Alive while the engine is; posts from other threads hold it weakly.
    const std::shared_ptr<int> life_ = std::make_shared<int>(0);
    struct WatchdogWait;
    std::shared_ptr<WatchdogWait> watchdogWait_;
    std::thread watchdogThread_;
    void cancelWatchdog();

    std::array<std::shared_ptr<MonitorOutput>, 3> outputs_;
    std::shared_ptr<AudioInputTap> tap_;
    std::array<SendSettings, 3> sends_;

    // Observable.
    std::vector<std::shared_ptr<AudioTrack>> tracks_;
    qint64 inputChannelCount_ = 0;
    qint64 hardwareChannelCount_ = 0;
    std::vector<NetworkAudioDeviceInfo> networkAudioDevices_;
    bool isRunning_ = false;
    std::optional<QString> errorMessage_;
    std::vector<AudioInputDeviceInfo> availableDevices_;
    std::vector<AudioInputDeviceInfo> availableOutputDevices_;
    QStringList activeDeviceUIDs_;
    std::atomic<double> sampleRate_{48000};
    QString activeInputDescription_;

    // Plain main-thread state.
    std::map<QString, std::int64_t> channelOffsets_;
    std::map<QString, std::int64_t> deliveredChannels_; // per opened device: channels that arrive
    std::vector<AudioInputDeviceInfo> openedDevices_;   // by the last start() that got that far
    HardwareLayout hardwareLayout_;
    std::optional<HardwareLayout> recordedHardware_; // the hardware part a running recording began with
    QHash<QString, QString> knownDeviceNames_;        // every input device listed this launch, by uid
    std::optional<QString> missingDeviceMessage_;     // the errorMessage() this engine set for missing devices
    std::uint64_t watchGeneration_ = 0;
    std::optional<std::uint32_t> aggregateDeviceID_;
    std::unique_ptr<AudioStream> stream_;
    std::uint32_t inputDeviceID_ = 0;
    AudioStreamFormat runningFormat_;
    std::uint64_t startGeneration_ = 0;
    std::shared_ptr<AudioSystem> observedSystem_;
    std::optional<int> listenerToken_;
    std::unique_ptr<DelayedCall> pendingRestart_;
    QTimer meterTimer_;
    std::vector<AudioChannelRange> callGuestChannelRanges_;
    std::optional<AudioChannelRange> soundboardChannelRange_;
    QHash<QString, bool> callGuestMuteCache_;
    QHash<QString, std::int64_t> resolvedCallChannels_;
    std::shared_ptr<AudioRingSource> soundboardSource_;
    std::uint64_t snapshotGeneration_ = 0;

    // The ring list (networkLock): written from any thread, read whole by the tap through
    // the published layout.
    mutable std::mutex networkMutex_;
    std::vector<AudioRingSlot> ringSlots_;
    bool layoutFrozen_ = false;
    int layoutInputChannels_ = 0;
    std::vector<int> layoutSources_; // the hardware part: input channel per channel, -1 silence
    int layoutFrames_ = kTapFrames;
};

} // namespace kb
