/*
 * Adds the controls of one audio send to a form it is given and ties them to the engine. The
 * user's choices go out through the controls' signals to the engine's setters; show brings the
 * settings back and decides which rows are visible. No copy of the settings is kept and no engine
 * signal is connected here, so the rows catch up with the engine when show is called.
 */
#include "ui/settings/AudioSendRows.h"

#include "ui/settings/AudioSettingsText.h"

#include <QComboBox>
#include <QFormLayout>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

namespace kb {

using Send = AudioCaptureEngine::Send;

AudioSendRows::AudioSendRows(AudioCaptureEngine& engine, Send send, const QString& noneText, QFormLayout& form,
                             QObject* parent)
    : QObject(parent)
    , engine_(engine)
    , send_(send)
    , form_(form)
{
    output_ = new QComboBox;
    // The invalid QVariant marks the none entry; chooseOutput turns it into "no device".
    output_->addItem(noneText, QVariant());
    form.addRow(tr("Output"), output_);
    // activated reports the user's choice, even of the entry already current, and not an index set
    // by code.
    connect(output_, &QComboBox::activated, this, &AudioSendRows::chooseOutput);
    // For the monitor channels_ stays null, which the other methods test before using it.
    if (send != Send::monitor) {
        channels_ = new QComboBox;
        form.addRow(tr("Channels"), channels_);
        connect(channels_, &QComboBox::activated, this, &AudioSendRows::chooseChannels);
    }
    volume_ = new QSlider(Qt::Horizontal);
    volume_->setRange(0, kVolumeSteps);
    volume_->setFixedWidth(kVolumeWidth);
    form.addRow(tr("Volume"), volume_);
    // valueChanged also fires when code moves the slider, so show has to block it. Step 250
    // becomes 0.25; without the cast the integer division would give 0.
    connect(volume_, &QSlider::valueChanged, this,
            [this](int value) { engine_.setSendVolume(send_, double(value) / kVolumeSteps); });
}

// Null stands for two cases: no device is set, or the stored one is not listed. Where the
// difference matters, show looks at deviceUID itself.
const AudioInputDeviceInfo* AudioSendRows::chosenDevice() const
{
    const auto& uid = engine_.sendSettings(send_).deviceUID;
    if (!uid)
        return nullptr;
    for (const auto& device : engine_.availableOutputDevices()) {
        if (device.uid == *uid)
            return &device;
    }
    return nullptr;
}

void AudioSendRows::show()
{
    const AudioCaptureEngine::SendSettings& settings = engine_.sendSettings(send_);
    {
        const QSignalBlocker block(output_);
        // Entry 0, the none entry, stays; the devices after it are listed anew.
        while (output_->count() > 1)
            output_->removeItem(1);
        for (const auto& device : engine_.availableOutputDevices())
            output_->addItem(device.name, device.uid);
        // A stored device that is not listed shows no entry as chosen.
        output_->setCurrentIndex(settings.deviceUID ? output_->findData(*settings.deviceUID) : 0);
    }
    const AudioInputDeviceInfo* device = chosenDevice();
    if (channels_) {
        const QSignalBlocker block(channels_);
        channels_->clear();
        if (device) {
            for (const auto& entry : AudioSettingsText::channelEntries(device->inputChannelCount))
                channels_->addItem(entry.text, entry.choice);
        }
        // Without a device the list is empty, findData gives -1 and no entry is current.
        channels_->setCurrentIndex(
            channels_->findData(AudioSettingsText::channelChoice(settings.mono, settings.channelOffset)));
        form_.setRowVisible(channels_, device != nullptr);
    }
    {
        const QSignalBlocker block(volume_);
        // Clamped first, so the value stays on the slider, then rounded to the nearest step:
        // 0.3336 gives 334, where a plain cast would give 333.
        volume_->setValue(int(std::lround(std::clamp(settings.volume, 0.0, 1.0) * kVolumeSteps)));
    }
    // A monitor whose stored device is not listed keeps its volume row; the other sends lose
    // theirs.
    form_.setRowVisible(volume_, send_ == Send::monitor ? settings.deviceUID.has_value() : device != nullptr);
}

bool AudioSendRows::channelsShown() const
{
    // Stays -1 when there is no channel picker, which then counts as not shown.
    int row = -1;
    QFormLayout::ItemRole role{};
    if (channels_)
        form_.getWidgetPosition(channels_, &row, &role);
    return row >= 0 && form_.isRowVisible(row);
}

bool AudioSendRows::volumeShown() const
{
    int row = -1;
    QFormLayout::ItemRole role{};
    form_.getWidgetPosition(volume_, &row, &role);
    return row >= 0 && form_.isRowVisible(row);
}

void AudioSendRows::chooseOutput(int index)
{
    const QVariant uid = output_->itemData(index);
    engine_.setSendDeviceUID(send_, uid.isValid() ? std::optional(uid.toString()) : std::nullopt);
}

void AudioSendRows::chooseChannels(int index)
{
    const auto parsed = AudioSettingsText::parseChannelChoice(channels_->itemData(index).toString());
    if (parsed.mono != engine_.sendSettings(send_).mono)
        engine_.setSendMono(send_, parsed.mono);
    // The settings are read again here, so the offset is compared with what the engine holds after
    // the mono flag was set.
    if (parsed.offset != engine_.sendSettings(send_).channelOffset)
        engine_.setSendChannelOffset(send_, parsed.offset);
}

} // namespace kb
