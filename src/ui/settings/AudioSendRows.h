#pragma once

#include "capture/audio/AudioCaptureEngine.h"

#include <QObject>
#include <QString>

class QComboBox;
class QFormLayout;
class QSlider;

namespace kb {

// The rows of one audio send in the Audio settings tab: "Output" (the none entry, then
// every output device by name, its UID as the item's data), for the call and soundboard
// sends "Channels" (the chosen device's pairs and single channels), and "Volume" (0 to
// 1000 for 0 to 1, 180 pixels). Channels and Volume show only while the send's device is
// set and listed; the monitor's Volume whenever its device is set.
//
// The rows edit the engine's send settings directly; show() loads them with the
// controls' signals blocked, so showing writes nothing. A channel choice sets the mono
// flag first, then the offset, each only when it changes.
//
// Main thread only. The engine and the form must outlive the rows.
class AudioSendRows final : public QObject {
    Q_OBJECT
public:
    static constexpr int kVolumeWidth = 180;
    static constexpr int kVolumeSteps = 1000;

    AudioSendRows(AudioCaptureEngine& engine, AudioCaptureEngine::Send send, const QString& noneText,
                  QFormLayout& form, QObject* parent = nullptr);

    void show();

    QComboBox& outputPicker() const { return *output_; }
    // Null for the monitor.
    QComboBox* channelPicker() const { return channels_; }
    QSlider& volumeSlider() const { return *volume_; }
    bool channelsShown() const;
    bool volumeShown() const;

private:
    void chooseOutput(int index);
    void chooseChannels(int index);
    const AudioInputDeviceInfo* chosenDevice() const;

    AudioCaptureEngine& engine_;
    const AudioCaptureEngine::Send send_;
    QFormLayout& form_;
    QComboBox* output_ = nullptr;
    QComboBox* channels_ = nullptr;
    QSlider* volume_ = nullptr;
};

} // namespace kb
