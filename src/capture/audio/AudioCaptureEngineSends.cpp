// AudioCaptureEngine: the three output sends as far as the engine drives them (route,
// restart after every start at the new rate, error texts) and the monitor volume.

#include "capture/audio/AudioCaptureEngine.h"

#include "diagnostics/Log.h"
#include "platform/UserDefaults.h"

#include <algorithm>

namespace kb {

void AudioCaptureEngine::setMonitorVolume(double volume)
{
    defaults().setReal(QLatin1String(kMonitorVolumeKey), volume);
    monitorOutput().setVolume(volume);
    if (monitorVolume_ == volume)
        return;
    monitorVolume_ = volume;
    emit monitorVolumeChanged();
}

void AudioCaptureEngine::setSendRoute(Send send, std::optional<SendRoute> route)
{
    sendRoutes_[static_cast<std::size_t>(send)] = std::move(route);
    applySendConfiguration(send);
}

void AudioCaptureEngine::applySends()
{
    applySendConfiguration(Send::monitor);
    applySendConfiguration(Send::call);
    applySendConfiguration(Send::soundboard);
}

void AudioCaptureEngine::applySendConfiguration(Send send)
{
    auto& output = tap_->output(send);
    tap_->setSendActive(send, false);
    output.stop();
    const auto& route = sendRoutes_[static_cast<std::size_t>(send)];
    if (!route)
        return;
    const auto device = std::find_if(availableOutputDevices_.begin(), availableOutputDevices_.end(),
                                      [&](const auto& d) { return d.uid == route->deviceUID; });
    if (device == availableOutputDevices_.end())
        return;
    const bool monitor = send == Send::monitor;
    if (monitor)
        output.setVolume(monitorVolume_);
    if (const auto error = output.start(device->id, sampleRate(), monitor ? 0 : route->channelOffset, !monitor && route->mono)) {
        const QByteArray text = error->description().toUtf8();
        switch (send) {
        case Send::monitor:
            setErrorMessage(tr("Monitoring could not start: ") + error->description());
            qCWarning(Log::audio, "Medlyt fejlede: %s", text.constData());
            break;
        case Send::call:
            setErrorMessage(tr("Call guest output could not start: ") + error->description());
            qCWarning(Log::audio, "Call-output fejlede: %s", text.constData());
            break;
        case Send::soundboard:
            setErrorMessage(tr("Soundboard output could not start: ") + error->description());
            qCWarning(Log::audio, "Soundboard-output fejlede: %s", text.constData());
            break;
        }
        return;
    }
    tap_->setSendActive(send, true);
}

} // namespace kb
