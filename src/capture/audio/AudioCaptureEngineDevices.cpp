// AudioCaptureEngine: watching the device list while started, the restart after a
// change of the open input or the return of a device that tracks use, and the error
// text that names the devices armed tracks are missing.

#include "capture/audio/AudioCaptureEngine.h"

#include "capture/audio/AudioDeviceManager.h"
#include "log/Log.h"

#include <QSet>

#include <algorithm>

namespace kb {
namespace {

// Ring sources name their kind by a prefix; every other input names a device.
bool namesRing(const QString& uid)
{
    return uid.startsWith(QLatin1String(AudioCaptureEngine::kCallUIDPrefix)) || uid.startsWith(QLatin1String("ndi:"))
           || uid.startsWith(QLatin1String("sb:"));
}

} // namespace

// A device appeared, vanished or changed somewhere. A change of the open input (gone, or
// another channel count or rate) restarts the engine, and so does a device that tracks
// use and that is present but not open: an interface back after a dropout, or one that
// a start found missing.
void AudioCaptureEngine::checkDevices(std::uint64_t watchGeneration)
{
    if (watchGeneration != watchGeneration_)
        return;
    if (isRunning_) {
        const auto format = AudioDeviceManager::inputFormat(inputDeviceID_);
        if (!format || format->channelCount != runningFormat_.channelCount
            || format->sampleRate != runningFormat_.sampleRate) {
            inputConfigurationDidChange();
            return;
        }
    }
    refreshDevices();
    const auto returned = returnedDeviceUIDs();
    if (returned.empty())
        return;
    for (const auto& uid : returned)
        qCInfo(Log::audio, "Lydenhed tilbage: %s – genstarter om 0,7 s", qUtf8Printable(knownDeviceNames_.value(uid, uid)));
    scheduleRestart();
}

// The devices that tracks use, that are present and that the input does not hold open.
std::vector<QString> AudioCaptureEngine::returnedDeviceUIDs() const
{
    auto uids = referencedDeviceUIDs();
    if (isRunning_)
        std::erase_if(uids, [&](const QString& uid) { return activeDeviceUIDs_.contains(uid); });
    return uids;
}

void AudioCaptureEngine::inputConfigurationDidChange()
{
    qCWarning(Log::audio, "Audio-konfiguration ændret (enhed fjernet/ændret?) – genstarter om 0,7 s");
    setErrorMessage(tr("The audio device changed or was disconnected – restarting audio engine."));
    scheduleRestart();
}

// Restarts 0.7 s from now, so a burst of changes gives one restart after its last.
void AudioCaptureEngine::scheduleRestart()
{
    std::weak_ptr<int> alive = life_;
    pendingRestart_->schedule(kRestartDelaySeconds, [this, alive] {
        if (!alive.expired())
            start();
    });
}

bool AudioCaptureEngine::isRestartPending() const { return pendingRestart_->isPending(); }

void AudioCaptureEngine::setRestartTimer(std::unique_ptr<DelayedCall> timer)
{
    pendingRestart_->cancel();
    pendingRestart_ = timer ? std::move(timer) : DelayedCall::makeTimer();
}

// Names the devices that armed tracks use and that are not connected, as long as no other
// failure is being shown; clears its own text once nothing is missing.
void AudioCaptureEngine::updateMissingDeviceMessage()
{
    QStringList missing;
    QSet<QString> seen;
    for (const auto& track : tracks_) {
        const auto& input = track->input();
        if (!track->isArmed() || track->resolvedInput() || !input || namesRing(input->deviceUID)
            || seen.contains(input->deviceUID))
            continue;
        if (std::any_of(availableDevices_.begin(), availableDevices_.end(),
                        [&](const auto& d) { return d.uid == input->deviceUID; }))
            continue; // present: unresolved for another reason (shown at the track)
        seen.insert(input->deviceUID);
        missing << QStringLiteral("\u201c%1\u201d").arg(knownDeviceNames_.value(input->deviceUID, input->deviceUID));
    }
    std::optional<QString> text;
    if (missing.size() == 1) {
        text = tr("The audio device %1 is not connected – armed tracks on it get no sound until it is back.")
                   .arg(missing.front());
    } else if (missing.size() > 1) {
        const QString last = missing.takeLast();
        text = tr("The audio devices %1 and %2 are not connected – armed tracks on them get no sound until they are back.")
                   .arg(missing.join(QStringLiteral(", ")), last);
    }
    const bool showingOwn = errorMessage_ && errorMessage_ == missingDeviceMessage_;
    if (errorMessage_ && !showingOwn)
        return; // another failure is on show; it goes with the next start()
    missingDeviceMessage_ = text;
    setErrorMessage(text);
}

} // namespace kb
