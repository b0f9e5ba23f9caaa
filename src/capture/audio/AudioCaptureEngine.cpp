/*
 * Controls the audio input from the main thread and leaves the sound itself to an AudioInputTap.
 * start() ends the previous run, picks the devices, opens one of them or an aggregate of several,
 * lays out channels and tracks, and then starts a stream whose callback goes straight to the tap.
 * Stream errors, device changes and the watchdog's result arrive on other threads and are posted
 * to the main thread, where the life_ token guards against a destroyed engine and generation
 * numbers against a run that has ended. A repeating timer collects meter readings and carries out
 * layout changes the tap has asked for.
 */
#include "capture/audio/AudioCaptureEngine.h"

#include "capture/audio/AudioDeviceManager.h"
#include "log/Log.h"
#include "log/PlatformException.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "platform/audio/AudioSystemErrors.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace kb {
namespace {

constexpr int kMeterIntervalMilliseconds = 20;

QString exceptionText(const PlatformException& e)
{
    return QString::fromStdString(e.reason && !e.reason->empty() ? *e.reason : e.name);
}

} // namespace

// tap_ is built from the elements of outputs_, so outputs_ must be declared before it in the
// class: members are initialised in declaration order.
AudioCaptureEngine::AudioCaptureEngine(UserDefaults* defaults, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , outputs_{std::make_shared<MonitorOutput>(QStringLiteral("Medlyt")),
               std::make_shared<MonitorOutput>(QStringLiteral("Call-output")),
               std::make_shared<MonitorOutput>(QStringLiteral("Soundboard-output"))}
    , tap_(std::make_shared<AudioInputTap>(outputs_[0], outputs_[1], outputs_[2]))
    , pendingRestart_(DelayedCall::makeTimer())
{
    meterTimer_.setInterval(kMeterIntervalMilliseconds);
    connect(&meterTimer_, &QTimer::timeout, this, &AudioCaptureEngine::onMeterTimer);
}

AudioCaptureEngine::~AudioCaptureEngine()
{
    // The watchdog thread is joined before anything is taken apart. Then the stream stops, so that
    // no callback is still feeding the tap, and only after that do the outputs and the aggregate
    // device go.
    cancelWatchdog();
    stop();
    for (const auto& output : outputs_)
        output->stop();
    destroyAggregateDevice();
}

UserDefaults& AudioCaptureEngine::defaults() const
{
    return defaults_ ? *defaults_ : UserDefaults::standard();
}

namespace {

// Runs `work` on the main thread unless the engine is gone by then. Any thread; touches
// nothing of the engine before it runs (the engine is destroyed on the main thread, so
// the check and the work cannot race its destruction).
void postGuarded(std::weak_ptr<int> alive, AudioCaptureEngine* engine, std::function<void(AudioCaptureEngine&)> work)
{
    runOnMainThread([alive = std::move(alive), engine, work = std::move(work)] {
        if (!alive.expired())
            work(*engine);
    });
}

} // namespace

// The const_cast lets const methods post work that changes the engine; the work itself runs later
// with a non-const reference.
void AudioCaptureEngine::postToMain(std::function<void(AudioCaptureEngine&)> work) const
{
    postGuarded(life_, const_cast<AudioCaptureEngine*>(this), std::move(work));
}

// ---- Observable setters -------------------------------------------------------------

void AudioCaptureEngine::setErrorMessage(std::optional<QString> message)
{
    // Like the other setters in this group, returns early on an equal value and stores before it
    // emits. A signal therefore marks a real change, its handler reads the new value, and a
    // handler that writes the same value back does not loop.
    if (errorMessage_ == message)
        return;
    errorMessage_ = std::move(message);
    emit errorMessageChanged();
}

void AudioCaptureEngine::setIsRunning(bool running)
{
    if (isRunning_ == running)
        return;
    isRunning_ = running;
    emit isRunningChanged();
}

void AudioCaptureEngine::setInputChannelCount(qint64 count)
{
    if (inputChannelCount_ == count)
        return;
    inputChannelCount_ = count;
    emit inputChannelCountChanged();
}

void AudioCaptureEngine::setHardwareChannelCount(qint64 count)
{
    if (hardwareChannelCount_ == count)
        return;
    hardwareChannelCount_ = count;
    emit hardwareChannelCountChanged();
}

void AudioCaptureEngine::setSampleRate(double rate)
{
    if (sampleRate_.load() == rate)
        return;
    sampleRate_.store(rate);
    emit sampleRateChanged();
}

void AudioCaptureEngine::setActiveInputDescription(const QString& text)
{
    if (activeInputDescription_ == text)
        return;
    activeInputDescription_ = text;
    emit activeInputDescriptionChanged();
}

void AudioCaptureEngine::setActiveDeviceUIDs(const QStringList& uids)
{
    if (activeDeviceUIDs_ == uids)
        return;
    activeDeviceUIDs_ = uids;
    emit activeDeviceUIDsChanged();
}

void AudioCaptureEngine::setNetworkAudioDevices(std::vector<NetworkAudioDeviceInfo> devices)
{
    if (networkAudioDevices_ == devices)
        return;
    networkAudioDevices_ = std::move(devices);
    emit networkAudioDevicesChanged();
}

void AudioCaptureEngine::setTracks(std::vector<std::shared_ptr<AudioTrack>> tracks)
{
    // Compares the pointers in order, not what the tracks contain: reordering emits the signal,
    // editing a track in place does not.
    if (tracks_ == tracks)
        return;
    tracks_ = std::move(tracks);
    emit tracksChanged();
}

// ---- Devices --------------------------------------------------------------------------

void AudioCaptureEngine::refreshDevices()
{
    // The aggregate the engine has created may be listed like any other device. It is filtered out
    // so that it cannot be picked as one of its own sources.
    const auto withoutOwnAggregate = [this](std::vector<AudioInputDeviceInfo> list) {
        if (aggregateDeviceID_)
            std::erase_if(list, [&](const auto& d) { return d.id == *aggregateDeviceID_; });
        return list;
    };
    auto inputs = withoutOwnAggregate(AudioDeviceManager::inputDevices());
    for (const auto& d : inputs)
        knownDeviceNames_.insert(d.uid, d.name); // to name a device that tracks miss later
    if (inputs != availableDevices_) {
        availableDevices_ = std::move(inputs);
        emit availableDevicesChanged();
    }
    auto outputs = withoutOwnAggregate(AudioDeviceManager::outputDevices());
    if (outputs != availableOutputDevices_) {
        availableOutputDevices_ = std::move(outputs);
        emit availableOutputDevicesChanged();
    }
    restoreStoredSends();
}

std::vector<AudioInputDeviceInfo> AudioCaptureEngine::lookUpDevices(const std::vector<QString>& uids) const
{
    // Keeps the order of `uids`, which matters because the first device becomes the clock of an
    // aggregate. Uids without a present device are dropped, so the result may be shorter or empty.
    std::vector<AudioInputDeviceInfo> found;
    for (const auto& uid : uids) {
        const auto it = std::find_if(availableDevices_.begin(), availableDevices_.end(),
                                     [&](const auto& d) { return d.uid == uid; });
        if (it != availableDevices_.end())
            found.push_back(*it);
    }
    return found;
}

void AudioCaptureEngine::destroyAggregateDevice()
{
    if (!aggregateDeviceID_)
        return;
    AudioDeviceManager::destroyAggregateDevice(*aggregateDeviceID_);
    // Forgetting the id makes a second call do nothing and ends the filtering in refreshDevices().
    aggregateDeviceID_.reset();
}

// ---- start() --------------------------------------------------------------------------

void AudioCaptureEngine::start()
{
    // Closes the old stream before the devices under it are changed or destroyed, and cancels a
    // pending restart that would otherwise come on top of this one.
    stop();
    if (errorMessage_)
        setErrorMessage(std::nullopt);
    const bool started = startInput();
    // Watched either way: the open input may change, and a device that the tracks wait
    // for may come (back).
    installConfigurationChangeObserver();
    if (started && onEngineStarted)
        onEngineStarted(sampleRate());
}

// start() from the device lists to the running input; false after reporting why not.
bool AudioCaptureEngine::startInput()
{
    // The order counts: the device lists and the tracks must both be in place before the tracks
    // are asked which devices they use.
    refreshDevices();
    loadTracksIfNeeded();
    syncSoundboardRegistration();

    // Which devices: those the tracks use, else the system default, else the first.
    std::vector<QString> chosen = referencedDeviceUIDs();
    if (chosen.empty()) {
        // An id of 0 counts as no default. A default device that is not in availableDevices_, such
        // as the engine's own aggregate, is passed over in favour of the first one listed.
        if (const auto id = AudioSystem::shared()->defaultDevice(AudioScope::input); id && *id != 0) {
            const auto it = std::find_if(availableDevices_.begin(), availableDevices_.end(),
                                         [&](const auto& d) { return d.id == *id; });
            if (it != availableDevices_.end())
                chosen.push_back(it->uid);
        }
        if (chosen.empty() && !availableDevices_.empty())
            chosen.push_back(availableDevices_.front().uid);
    }
    // Devices that are not present drop out here and the others still start. If the tracks name
    // only absent devices the start fails, because the fallback above applies only when they name
    // none.
    auto devices = lookUpDevices(chosen);
    if (devices.empty()) {
        setErrorMessage(tr("No audio input device found."));
        return false;
    }

    std::int64_t expected = 0;
    // May replace the contents of `devices` after raising their channel counts. `expected` becomes
    // the sum of the input channels for several devices and stays 0 for one.
    const auto selected = openDevices(devices, expected);
    if (!selected)
        return false;

    // Selecting the device: on this platform, it must still be there to be opened.
    if (AudioDeviceManager::channelCount(*selected, AudioScope::input) <= 0) {
        const auto error = AudioSystemErrors::notFound(*selected);
        setErrorMessage(tr("Could not select the audio device: ") + error.description());
        qCWarning(Log::audio, "setInputDevice fejlede: %s", qUtf8Printable(error.description()));
        return false;
    }
    const auto format = settleFormat(*selected, devices.size(), expected);
    // Written as !(rate > 0) so that NaN is refused along with zero and negative rates.
    if (!format || format->channelCount <= 0 || !(format->sampleRate > 0)) {
        setErrorMessage(tr("The audio device provides no channels."));
        return false;
    }

    // The input's shape.
    setSampleRate(format->sampleRate);
    openedDevices_ = devices;
    // Assumes the buffer length that will be requested; installTapAndStart() lays the input out
    // again if the opened stream differs.
    layOutInput(format->channelCount, kTapFrames);
    std::int64_t ringChannels = 0;
    {
        // The lock covers only the sum and is gone before the setter emits, so a handler that
        // needs the same mutex does not deadlock.
        std::lock_guard lock(networkMutex_);
        for (const auto& slot : ringSlots_)
            ringChannels += slot.channels;
    }
    setInputChannelCount(hardwareChannelCount_ + ringChannels);
    QStringList uids;
    for (const auto& d : devices)
        uids << d.uid;
    setActiveDeviceUIDs(uids);

    if (tracks_.empty())
        createDefaultTracks(devices.front());
    recomputeCallGuestChannels();
    // Tracks are resolved and controls published before the stream starts, so that the first
    // buffer already meets the settings of this run.
    resolveTracks();
    publishControls();

    if (!installTapAndStart(*selected, *format))
        return false;

    setIsRunning(true);
    // A stored value that is not a number is treated like a missing one and gives the default
    // volume.
    const auto storedVolume = defaults().value(QLatin1String(kMonitorVolumeKey));
    setMonitorVolume(storedVolume && storedVolume->is_number() ? storedVolume->get<double>() : kDefaultSendVolume);
    applySends();
    qCInfo(Log::audio, "Lydengine startet: %s, %ld kanaler @ %.*f Hz", qUtf8Printable(activeInputDescription_),
           long(format->channelCount), 0, sampleRate());
    meterTimer_.start();
    return true;
}

// Raises the devices' channels and, for several devices, builds the aggregate. Gives the
// device id to open, or none after reporting why not.
std::optional<std::uint32_t> AudioCaptureEngine::openDevices(std::vector<AudioInputDeviceInfo>& devices,
                                                             std::int64_t& expected)
{
    bool raised = false;
    // The call stands to the left of || so that it is made for every device; the other way round,
    // the first success would skip the rest.
    for (const auto& d : devices)
        raised = AudioDeviceManager::maximizeChannels(d.id, AudioScope::input) || raised;
    // Raised channels make the listed channel counts out of date. The lists are read again and the
    // same devices looked up by uid, since `expected` below is summed from those counts.
    if (raised) {
        std::vector<QString> uids;
        for (const auto& d : devices)
            uids.push_back(d.uid);
        refreshDevices();
        devices = lookUpDevices(uids);
        if (devices.empty()) {
            setErrorMessage(tr("No audio input device found."));
            return std::nullopt;
        }
    }

    // Runs before the single-device return too, so going from several devices to one leaves no old
    // aggregate behind.
    destroyAggregateDevice();
    expected = 0;
    if (devices.size() == 1) {
        setActiveInputDescription(devices.front().name);
        return devices.front().id;
    }

    std::vector<QString> uids;
    QStringList names;
    for (const auto& d : devices) {
        uids.push_back(d.uid);
        names << d.name;
        // Two devices with 2 and 8 inputs give 10, the count that the waiting here and in
        // settleFormat() aims for.
        expected += d.inputChannelCount;
    }
    auto created = AudioDeviceManager::createAggregateDevice(QString::fromLatin1(kAggregateName), uids);
    if (!created) {
        setErrorMessage(tr("Could not combine the audio devices: ") + created.error().description());
        qCWarning(Log::audio, "Aggregate-oprettelse fejlede: %s", qUtf8Printable(created.error().description()));
        return std::nullopt;
    }
    // Stored before the wait, so that whatever fails later, the next openDevices() or the
    // destructor can still remove the device.
    aggregateDeviceID_ = created.value();
    setActiveInputDescription(names.join(QStringLiteral(" + ")) + QStringLiteral(" (clock: ") + devices.front().name
                              + QStringLiteral(")"));
    // Channels may appear some time after the aggregate is created. Falling short is only logged
    // here, because settleFormat() waits once more before it tells the user.
    const auto reached = AudioDeviceManager::waitForInputChannels(*aggregateDeviceID_, expected,
                                                                  kAggregateChannelTimeoutSeconds);
    if (reached < expected)
        qCWarning(Log::audio, "Aggregate publicerede kun %ld/%ld inputkanaler inden timeout", long(reached),
                  long(expected));
    return *aggregateDeviceID_;
}

// The device-side format; for an aggregate that still lacks channels, asked again every
// 50 ms for at most 0.5 s, then taken as it is (reported).
std::optional<AudioStreamFormat> AudioCaptureEngine::settleFormat(std::uint32_t deviceID, std::size_t deviceCount,
                                                                  std::int64_t expected)
{
    auto format = AudioDeviceManager::inputFormat(deviceID);
    // A missing format counts as zero channels, so it is asked for again just like one that is
    // incomplete.
    const auto channels = [&] { return format ? std::int64_t(format->channelCount) : std::int64_t(0); };
    if (deviceCount < 2 || channels() >= expected)
        return format;
    // The loop sleeps on the calling thread, so this deadline limits how long start() can block.
    // The steady clock keeps the limit true when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kFormatSettleSeconds);
    while (channels() < expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // A query that fails leaves the last good format in place.
        if (auto again = AudioDeviceManager::inputFormat(deviceID))
            format = again;
    }
    if (channels() < expected) {
        setErrorMessage(tr("Only %1 of %2 input channels became available – tracks on the missing device will not record.")
                            .arg(channels())
                            .arg(expected));
        qCWarning(Log::audio, "Device-side format gav kun %u/%ld kanaler – fortsætter med det vi har",
                  unsigned(channels()), long(expected));
    }
    return format;
}

bool AudioCaptureEngine::installTapAndStart(std::uint32_t deviceID, const AudioStreamFormat& format)
{
    // Marks the stream opened here. An error that reaches the main thread after a later start
    // carries an older number and is ignored, so a closed stream cannot restart its successor.
    const auto generation = ++startGeneration_;
    AudioInputRequest request;
    request.deviceId = deviceID;
    request.sampleRate = format.sampleRate;
    request.framesPerBuffer = kTapFrames;
    // The stream never outlives stop(), and the engine stops it before the tap goes.
    request.onBuffer = [tap = tap_.get()](const AudioInputBuffer& buffer) { tap->process(buffer); };
    // Captures the token and number by value, because the handler may run on another thread and
    // must read no engine members there; the comparison waits for the main thread.
    request.onError = [alive = std::weak_ptr<int>(life_), self = this, generation](const Error&) {
        postGuarded(alive, self, [generation](AudioCaptureEngine& engine) {
            if (engine.startGeneration_ == generation && engine.isRunning_)
                engine.inputConfigurationDidChange();
        });
    };

    // Empty until openInput() has returned, since the result is assigned inside the guarded
    // lambda.
    std::optional<AudioResult<std::unique_ptr<AudioStream>>> opened;
    if (const auto exception = KLCatchPlatformException([&] { opened = AudioDeviceManager::openInput(std::move(request)); })) {
        setErrorMessage(tr("Audio tap could not be installed: ") + exceptionText(*exception));
        qCWarning(Log::audio, "installTap kastede exception: %s", qUtf8Printable(exceptionText(*exception)));
        return false;
    }

    std::optional<Error> startError;
    if (!opened || !opened->hasValue()) {
        startError = opened ? opened->error() : AudioSystemErrors::notFound(deviceID);
    } else {
        stream_ = std::move(*opened).value();
        // A platform exception from start() is turned into an Error, so both kinds of failure
        // share the clean-up below.
        if (const auto exception = KLCatchPlatformException([&] { startError = stream_->start(); }))
            startError = Error{QString::fromLatin1(kErrorDomain), 3, exceptionText(*exception)};
    }
    if (startError) {
        // A stream that opened but did not start is released at once, so a set stream_ means one
        // that has started.
        if (stream_) {
            stream_->stop();
            stream_.reset();
        }
        setErrorMessage(tr("Audio engine could not start: ") + startError->description());
        qCWarning(Log::audio, "Engine start fejlede: %s", qUtf8Printable(startError->description()));
        return false;
    }
    inputDeviceID_ = deviceID;
    runningFormat_ = format;
    // The stream may settle on another buffer length or channel count than startInput() laid out;
    // the layout then follows the stream's own figures.
    if (stream_->framesPerBuffer() != kTapFrames || stream_->channelCount() != format.channelCount)
        relayOutInput(stream_->channelCount(), stream_->framesPerBuffer());
    return true;
}

// ---- stop(), watchdog, configuration changes --------------------------------------------

void AudioCaptureEngine::stop()
{
    // The device watch and the pending restart go first, so neither can start the engine again
    // after it has stopped. The monitor outputs and the aggregate device are left alone: the
    // destructor ends the outputs, and it or the next openDevices() removes the aggregate.
    removeConfigurationChangeObserver();
    pendingRestart_->cancel();
    if (stream_) {
        stream_->stop();
        stream_.reset();
    }
    meterTimer_.stop();
    setIsRunning(false);
    // Comes after the stream has stopped, so the last readings still reach their tracks.
    drainMeters();
    tap_->collect();
}

// What the watchdog thread waits for: the touch finishing, or the engine cancelling.
struct AudioCaptureEngine::WatchdogWait {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    bool cancelled = false;
};

void AudioCaptureEngine::cancelWatchdog()
{
    if (watchdogWait_) {
        // The flag changes under the mutex, so the waiting thread cannot miss the wake-up between
        // testing its condition and going to sleep.
        std::lock_guard lock(watchdogWait_->mutex);
        watchdogWait_->cancelled = true;
        watchdogWait_->changed.notify_all();
    }
    // A thread that has already finished stays joinable until joined, and assigning to a joinable
    // std::thread ends the program. startWithWatchdog() therefore comes through here before it
    // creates a new one.
    if (watchdogThread_.joinable())
        watchdogThread_.join();
    watchdogWait_.reset();
}

void AudioCaptureEngine::startWithWatchdog(double timeoutSeconds)
{
    cancelWatchdog();
    // Taken here, on the main thread, so no other thread ever reads the backend choice
    // while the main thread may be replacing or freeing it.
    std::shared_ptr<AudioSystem> system = AudioSystem::shared();
    // Shared by the engine and both threads: the detached one may finish after the engine is gone
    // and still needs a live mutex to lock.
    auto wait = std::make_shared<WatchdogWait>();
    watchdogWait_ = wait;
    std::weak_ptr<int> alive = life_;
    watchdogThread_ = std::thread([this, alive, timeoutSeconds, wait, system] {
        AudioDeviceManager::destroyStaleAggregate();
        // The first touch of the audio system may hang when its service does; it keeps
        // running in the background after a timeout and is never cancelled.
        std::thread([wait, system] {
            (void)system->devices(AudioScope::input);
            std::lock_guard lock(wait->mutex);
            wait->finished = true;
            wait->changed.notify_all();
        }).detach();
        bool inTime = false;
        {
            std::unique_lock lock(wait->mutex);
            // The condition is tested again at every wake-up, so a spurious one does not end the
            // wait. A negative timeout becomes 0 and accepts only a result that is already there.
            wait->changed.wait_for(lock, std::chrono::duration<double>(std::max(0.0, timeoutSeconds)),
                                   [&] { return wait->finished || wait->cancelled; });
            if (wait->cancelled)
                return;
            inTime = wait->finished;
        }
        // `this` is used only after the token has been checked on the main thread, where the
        // engine is also destroyed.
        runOnMainThread([this, alive, inTime, timeoutSeconds] {
            if (alive.expired())
                return;
            if (inTime) {
                start();
                return;
            }
            setErrorMessage(tr("The audio system is not responding – try \"Restart Audio Engine\" in Settings → Audio, "
                               "or reboot the machine."));
            qCWarning(Log::audio, "inputNode-warmup timeout efter %f s – lydengine ikke startet", timeoutSeconds);
        });
    });
}

// Watches the device list until stop(): checkDevices() runs on the main thread after
// every change the audio system reports, unless the watch has ended by then.
void AudioCaptureEngine::installConfigurationChangeObserver()
{
    removeConfigurationChangeObserver();
    // Kept so that the listener is later removed from the very system it was added to, even if
    // shared() returns a different one by then.
    observedSystem_ = AudioSystem::shared();
    const auto generation = ++watchGeneration_;
    listenerToken_ = observedSystem_->addDeviceChangeListener([alive = std::weak_ptr<int>(life_), self = this, generation] {
        postGuarded(alive, self, [generation](AudioCaptureEngine& engine) { engine.checkDevices(generation); });
    });
}

void AudioCaptureEngine::removeConfigurationChangeObserver()
{
    ++watchGeneration_; // reports already on their way to the main thread are dropped
    if (observedSystem_ && listenerToken_)
        observedSystem_->removeDeviceChangeListener(*listenerToken_);
    listenerToken_.reset();
    observedSystem_.reset();
}

// ---- Meters -----------------------------------------------------------------------------

void AudioCaptureEngine::onMeterTimer()
{
    drainMeters();
    // The layout is changed here on the main thread, not in the audio callback. A request may
    // lengthen the buffers beyond kTapFrames but does not shorten them below it.
    if (const auto shape = tap_->takeLayoutRequest())
        relayOutInput(shape->channels, std::max(shape->frames, kTapFrames));
    tap_->collect();
}

void AudioCaptureEngine::drainMeters()
{
    // Empties the queue in one go. `frame` belongs to the queue and must not be used after
    // endRead(). Readings of a track that has been removed meanwhile find no match and are
    // dropped.
    auto& queue = tap_->meters();
    while (const auto* frame = queue.beginRead()) {
        for (int i = 0; i < frame->count; ++i) {
            const auto& r = frame->readings[static_cast<std::size_t>(i)];
            if (auto* track = findTrack(r.trackID)) {
                if (r.stereo)
                    track->updateMeter(r.peak, r.rms, r.peakRight, r.rmsRight);
                else
                    track->updateMeter(r.peak, r.rms);
            }
        }
        queue.endRead();
    }
}

// The pointer is borrowed from tracks_ and lasts only as long as the track is kept there; an
// unknown id gives null.
AudioTrack* AudioCaptureEngine::findTrack(const QUuid& id) const
{
    for (const auto& track : tracks_)
        if (track->id() == id)
            return track.get();
    return nullptr;
}

// ---- Sinks and the recording flag ------------------------------------------------------

void AudioCaptureEngine::setRecordingSink(std::shared_ptr<AudioRecordingSink> sink)
{
    tap_->recordingSink().publish(std::move(sink));
}

void AudioCaptureEngine::setCallReturnSink(std::shared_ptr<AudioCallReturnSink> sink)
{
    tap_->callReturnSink().publish(std::move(sink));
}

std::shared_ptr<const AudioMixSnapshot> AudioCaptureEngine::mixSnapshot() const
{
    if (auto snapshot = tap_->controls().acquire())
        return snapshot;
    // Stands in when there is no snapshot to acquire, so that callers need not check for null.
    return std::make_shared<const AudioMixSnapshot>();
}

void AudioCaptureEngine::setTimelineActive(bool active)
{
    if (active) {
        // Set only when empty: activating again keeps the layout with which the recording began.
        if (!recordedHardware_)
            recordedHardware_ = hardwareLayout_;
        std::lock_guard lock(networkMutex_);
        // Frozen before the tap hears of the timeline, so the layout is already fixed when
        // recording begins.
        layoutFrozen_ = true;
    }
    tap_->setTimelineActive(active);
    if (active) {
        publishControls(); // gives every armed track's timeline its room
        return;
    }
    // The recorder stops taking buffers right after the flag drops (same main-thread
    // turn); compacting later keeps its last buffers in the recorded layout.
    postToMain([](AudioCaptureEngine& engine) {
        // Tested again because the timeline may have been activated anew before this ran;
        // compacting then would move channels under the new recording.
        if (!engine.tap_->timelineActive())
            engine.compactLayout();
    });
}

} // namespace kb
