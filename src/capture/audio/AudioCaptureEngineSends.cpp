// AudioCaptureEngine: the three output sends as far as the engine drives them: their
// stored settings, the configuration step that (re)starts a send, the restore of stored
// sends after a device refresh and the error texts.

#include "capture/audio/AudioCaptureEngine.h"

#include "capture/audio/AudioDeviceManager.h"
#include "log/Log.h"
#include "platform/UserDefaults.h"

#include <algorithm>

namespace kb {
namespace {

// The user-defaults keys of one send's settings; the monitor has no offset or mono key.
struct SendKeys {
    const char* deviceUID;
    const char* channelOffset;
    const char* mono;
    const char* volume;
};

constexpr SendKeys kSendKeys[] = {
    {"monitorDeviceUID", nullptr, nullptr, AudioCaptureEngine::kMonitorVolumeKey},
    {"callSendDeviceUID", "callSendChannelOffset", "callSendMono", "callSendVolume"},
    {"soundboardSendDeviceUID", "soundboardSendChannelOffset", "soundboardSendMono", "soundboardSendVolume"},
};

std::size_t indexOf(AudioCaptureEngine::Send send) { return static_cast<std::size_t>(send); }

const SendKeys& keysOf(AudioCaptureEngine::Send send) { return kSendKeys[indexOf(send)]; }

QString key(const char* name) { return QString::fromLatin1(name); }

} // namespace

// ---- Settings -------------------------------------------------------------------------

void AudioCaptureEngine::storeSendDeviceUID(Send send)
{
    const auto& uid = sends_[indexOf(send)].deviceUID;
    if (uid)
        defaults().setString(key(keysOf(send).deviceUID), *uid);
    else
        defaults().remove(key(keysOf(send).deviceUID));
}

void AudioCaptureEngine::setSendDeviceUID(Send send, const std::optional<QString>& uid)
{
    auto& settings = sends_[indexOf(send)];
    const bool changed = settings.deviceUID != uid;
    settings.deviceUID = uid;
    if (changed)
        emit sendSettingsChanged();
    storeSendDeviceUID(send);
    applySendConfiguration(send);
}

void AudioCaptureEngine::setSendChannelOffset(Send send, std::int64_t offset)
{
    if (send == Send::monitor)
        return;
    auto& settings = sends_[indexOf(send)];
    const bool changed = settings.channelOffset != offset;
    settings.channelOffset = offset;
    if (changed)
        emit sendSettingsChanged();
    defaults().setInteger(key(keysOf(send).channelOffset), offset);
    applySendConfiguration(send);
}

void AudioCaptureEngine::setSendMono(Send send, bool mono)
{
    if (send == Send::monitor)
        return;
    auto& settings = sends_[indexOf(send)];
    const bool changed = settings.mono != mono;
    settings.mono = mono;
    if (changed)
        emit sendSettingsChanged();
    defaults().setBoolean(key(keysOf(send).mono), mono);
    applySendConfiguration(send);
}

void AudioCaptureEngine::setSendVolume(Send send, double volume)
{
    auto& settings = sends_[indexOf(send)];
    const bool changed = settings.volume != volume;
    settings.volume = volume;
    if (changed && send == Send::monitor)
        emit monitorVolumeChanged();
    else if (changed)
        emit sendSettingsChanged();
    defaults().setReal(key(keysOf(send).volume), volume);
    tap_->output(send).setVolume(volume); // a running send takes it at once
}

void AudioCaptureEngine::setSendRoute(Send send, std::optional<SendRoute> route)
{
    auto& settings = sends_[indexOf(send)];
    const auto before = sendRoute(send);
    if (route && send != Send::monitor) {
        settings.channelOffset = route->channelOffset;
        settings.mono = route->mono;
        defaults().setInteger(key(keysOf(send).channelOffset), route->channelOffset);
        defaults().setBoolean(key(keysOf(send).mono), route->mono);
    }
    settings.deviceUID = route ? std::optional<QString>(route->deviceUID) : std::nullopt;
    storeSendDeviceUID(send);
    if (sendRoute(send) != before)
        emit sendSettingsChanged();
    applySendConfiguration(send);
}

std::optional<AudioCaptureEngine::SendRoute> AudioCaptureEngine::sendRoute(Send send) const
{
    const auto& settings = sendSettings(send);
    if (!settings.deviceUID)
        return std::nullopt;
    return SendRoute{*settings.deviceUID, settings.channelOffset, settings.mono};
}

// ---- Configuration --------------------------------------------------------------------

void AudioCaptureEngine::applySends()
{
    applyMonitorConfiguration();
    applyCallSendConfiguration();
    applySoundboardSendConfiguration();
}

// Clears the send's flag and stops it first, so the tap never writes a ring that is being
// replaced; sets the flag only once the send plays.
void AudioCaptureEngine::applySendConfiguration(Send send)
{
    auto& output = tap_->output(send);
    tap_->setSendActive(send, false);
    output.stop();
    const auto& settings = sends_[indexOf(send)];
    const auto findDevice = [&]() -> std::optional<AudioInputDeviceInfo> {
        const auto it = std::find_if(availableOutputDevices_.begin(), availableOutputDevices_.end(),
                                     [&](const auto& d) { return settings.deviceUID && d.uid == *settings.deviceUID; });
        return it == availableOutputDevices_.end() ? std::nullopt : std::optional(*it);
    };
    auto device = findDevice();
    if (!device)
        return; // off; the stored device stays for a later refresh
    const bool monitor = send == Send::monitor;
    if (!monitor) {
        if (AudioDeviceManager::maximizeChannels(device->id, AudioScope::output)) {
            refreshDevices(); // the lists show the new channel count
            if (!(device = findDevice()))
                return;
        }
        const std::int64_t channels = AudioDeviceManager::channelCount(device->id, AudioScope::output);
        const std::int64_t need = settings.mono ? 1 : 2;
        // An offset from the settings file may be negative; it is as unusable as one
        // beyond the device. With offset 0 the send starts even on a narrower device.
        if (settings.channelOffset != 0 && (settings.channelOffset < 0 || settings.channelOffset > channels - need)) {
            setSendChannelOffset(send, 0); // stores 0 and runs this step again
            return;
        }
    }
    output.setVolume(settings.volume);
    if (const auto error = output.start(device->id, sampleRate(), monitor ? 0 : settings.channelOffset,
                                        !monitor && settings.mono)) {
        reportSendFailure(send, *error);
        return;
    }
    tap_->setSendActive(send, true);
}

void AudioCaptureEngine::reportSendFailure(Send send, const Error& error)
{
    const QByteArray text = error.description().toUtf8();
    switch (send) {
    case Send::monitor:
        setErrorMessage(tr("Monitoring could not start: ") + error.description());
        qCWarning(Log::audio, "Medlyt fejlede: %s", text.constData());
        break;
    case Send::call:
        setErrorMessage(tr("Call guest output could not start: ") + error.description());
        qCWarning(Log::audio, "Call-output fejlede: %s", text.constData());
        break;
    case Send::soundboard:
        setErrorMessage(tr("Soundboard output could not start: ") + error.description());
        qCWarning(Log::audio, "Soundboard-output fejlede: %s", text.constData());
        break;
    }
}

// ---- Restore --------------------------------------------------------------------------

void AudioCaptureEngine::restoreStoredSends()
{
    restoreStoredSend(Send::monitor);
    restoreStoredSend(Send::call);
    restoreStoredSend(Send::soundboard);
}

// A send that is set is never overwritten from the store, and a stored device that is not
// present leaves the send off with every stored value kept (the next refresh tries again).
// Values of the wrong type read as the defaults. The device comes last: only it starts
// the send.
void AudioCaptureEngine::restoreStoredSend(Send send)
{
    if (sends_[indexOf(send)].deviceUID)
        return;
    const auto& keys = keysOf(send);
    const auto uid = defaults().string(key(keys.deviceUID));
    if (!uid || std::none_of(availableOutputDevices_.begin(), availableOutputDevices_.end(),
                             [&](const auto& d) { return d.uid == *uid; }))
        return;
    if (send != Send::monitor) {
        setSendChannelOffset(send, defaults().integer(key(keys.channelOffset)));
        setSendMono(send, defaults().boolean(key(keys.mono)).value_or(false));
        const auto volume = defaults().value(key(keys.volume));
        setSendVolume(send, volume && volume->is_number() ? volume->get<double>() : kDefaultSendVolume);
    }
    setSendDeviceUID(send, uid);
}

} // namespace kb
