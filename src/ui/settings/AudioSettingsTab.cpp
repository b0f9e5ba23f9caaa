/*
 * Builds a settings page of four sections and keeps it in step with the audio engine, the recorder
 * and the stored settings. The constructor lays out the widgets, connects the change signals and
 * then runs the three show functions once; these dereference widgets and send rows, so they must
 * not run earlier. After that a change signal leads to a show function that reads the current
 * state again, while the tile box and the restart button call straight into the settings and the
 * engine.
 */
#include "ui/settings/AudioSettingsTab.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "ui/kit/DesignSystem.h"
#include "ui/settings/AudioSendRows.h"
#include "ui/settings/AudioSettingsText.h"
#include "ui/settings/SettingsForm.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kb {
namespace {

using Send = AudioCaptureEngine::Send;

// Returned without a parent; the row it is added to takes it over. The colour goes into a copy of
// the label's own palette, so the other colour roles stay as they were.
QLabel* badge(const QString& text, const QColor& colour)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(DesignSystem::sansFont(10, true));
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    return label;
}

} // namespace

AudioSettingsTab::AudioSettingsTab(AppState& state, QWidget* parent)
    : QWidget(parent)
    , state_(state)
{
    setObjectName(QStringLiteral("audioSettings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* column = SettingsForm::column(this);
    layout->addWidget(column);
    buildDevices(*column);

    AudioCaptureEngine& engine = state_.audioEngine();
    QFormLayout& monitor = SettingsForm::form(*SettingsForm::addSection(*column, tr("Monitoring (producer playback)")));
    monitor_ = std::make_unique<AudioSendRows>(engine, Send::monitor, tr("No monitoring"), monitor);
    SettingsForm::addCaptionRow(monitor, tr("Monitoring plays the program mix (gain/mute/solo) on the selected output "
                                            "so a producer can listen in. Use headphones \u2013 speakers in the same "
                                            "room will feed back into the microphones."));

    QFormLayout& guests = SettingsForm::form(*SettingsForm::addSection(*column, tr("Remote guest output")));
    call_ = std::make_unique<AudioSendRows>(engine, Send::call, tr("Off"), guests);
    SettingsForm::addCaptionRow(guests, tr("Plays remote call guests on the selected output, following the mixer's "
                                           "gain and mute. Route it into your mixer to give the hosts the guests in "
                                           "their headphones. Guest audio only, local microphones are not included."));

    QFormLayout& board = SettingsForm::form(*SettingsForm::addSection(*column, tr("Soundboard")));
    tile_ = new QCheckBox(tr("Show soundboard status in the multiviewer"));
    board.addRow(tile_);
    SettingsForm::addCaptionRow(board, tr("Adds a status card as the last tile in the multiviewer when a soundboard "
                                          "track exists \u2013 shows the playing sound's name, remaining time and "
                                          "progress. It is not a video source and is never recorded."));
    soundboard_ = std::make_unique<AudioSendRows>(engine, Send::soundboard, tr("Off"), board);
    SettingsForm::addCaptionRow(board, tr("Plays the soundboard on the selected output, following the track's gain "
                                          "and mute. Route it into your mixer to give the guests in the studio the "
                                          "jingles and music in their headphones. Soundboard audio only, no "
                                          "microphones, so it is safe to send back into the room."));
    connect(tile_, &QCheckBox::toggled, &state_.settings(), &AppSettings::setSoundboardTileInMultiview);

    // The slots take no arguments and read the engine afresh, so several signals can share one.
    // The device list gives showDevices its rows, the active UIDs the badges and the input
    // description the label below them.
    connect(&engine, &AudioCaptureEngine::availableDevicesChanged, this, &AudioSettingsTab::showDevices);
    connect(&engine, &AudioCaptureEngine::activeDeviceUIDsChanged, this, &AudioSettingsTab::showDevices);
    connect(&engine, &AudioCaptureEngine::activeInputDescriptionChanged, this, &AudioSettingsTab::showDevices);
    connect(&engine, &AudioCaptureEngine::availableOutputDevicesChanged, this, &AudioSettingsTab::showSends);
    connect(&engine, &AudioCaptureEngine::sendSettingsChanged, this, &AudioSettingsTab::showSends);
    connect(&engine, &AudioCaptureEngine::monitorVolumeChanged, this, &AudioSettingsTab::showSends);
    connect(&state_.settings(), &AppSettings::soundboardTileInMultiviewChanged, this, &AudioSettingsTab::showSends);
    connect(&state_.recorder(), &RecordingCoordinator::isRecordingChanged, this, &AudioSettingsTab::showRecording);
    // Signals report changes only, so the starting state has to be loaded by hand.
    showDevices();
    showSends();
    showRecording();
}

// Defined here because the header only forward-declares AudioSendRows and unique_ptr needs the
// complete type to delete it. The send rows are destroyed before the base class deletes the child
// widgets.
AudioSettingsTab::~AudioSettingsTab() = default;

void AudioSettingsTab::buildDevices(QWidget& column)
{
    QFormLayout& form = SettingsForm::form(*SettingsForm::addSection(column, tr("Devices")));
    SettingsForm::addCaptionRow(
        form, tr("Audio tracks are created with \"Add Track\" in the main window, and inputs are picked directly in "
                 "the track's dropdown. Devices activate automatically \u2013 when tracks reference multiple devices "
                 "they are combined into an aggregate device with a shared clock and drift compensation."));
    // A nested form of its own, so that showDevices can drop every row in it without touching the
    // caption, the active input or the restart button around it.
    auto* devices = new QWidget;
    devices_ = new QFormLayout(devices);
    devices_->setContentsMargins(0, 0, 0, 0);
    form.addRow(devices);
    activeInput_ = SettingsForm::plainLabel(QString());
    form.addRow(tr("Active input"), activeInput_);
    restart_ = new QPushButton(tr("Restart Audio Engine"));
    form.addRow(restart_);
    connect(restart_, &QPushButton::clicked, this, [this] { state_.audioEngine().start(); });
}

void AudioSettingsTab::showDevices()
{
    const AudioCaptureEngine& engine = state_.audioEngine();
    // removeRow also deletes the row's widgets and moves later rows up, so removing row 0 until
    // none is left empties the form. Pointers to old row widgets do not survive a refresh.
    while (devices_->rowCount() > 0)
        devices_->removeRow(0);
    for (const auto& device : engine.availableDevices()) {
        QWidget* value = SettingsForm::row(nullptr, 8);
        // With active UIDs A and B, A gets both badges and B only ACTIVE; with A alone, A gets
        // only ACTIVE.
        const auto badges = AudioSettingsText::deviceBadges(device.uid, engine.activeDeviceUIDs());
        if (badges.clockMaster)
            SettingsForm::rowLayout(*value).addWidget(badge(tr("CLOCK MASTER"), DesignSystem::orange()));
        if (badges.active)
            SettingsForm::rowLayout(*value).addWidget(badge(tr("ACTIVE"), DesignSystem::green()));
        QLabel* detail = SettingsForm::caption(
            AudioSettingsText::deviceDetailText(device.inputChannelCount, device.sampleRate));
        detail->setWordWrap(false);
        SettingsForm::rowLayout(*value).addWidget(detail);
        // The cast is unchecked and relies on the row's layout being horizontal. The stretch takes
        // the spare width and keeps badges and detail to the left.
        static_cast<QHBoxLayout&>(SettingsForm::rowLayout(*value)).addStretch(1);
        auto* name = new QLabel;
        // Plain text shows a device name that looks like markup literally.
        name->setTextFormat(Qt::PlainText);
        name->setText(device.name);
        devices_->addRow(name, value);
    }
    const QString& description = engine.activeInputDescription();
    activeInput_->setText(description.isEmpty() ? QStringLiteral("\u2013") : description);
}

void AudioSettingsTab::showSends()
{
    monitor_->show();
    call_->show();
    soundboard_->show();
    // toggled fires for setChecked as well as for clicks; without the blocker the value just read
    // would be sent back to the settings.
    const QSignalBlocker block(tile_);
    tile_->setChecked(state_.settings().soundboardTileInMultiview());
}

// The button's enabled state is what keeps a restart out of a running recording; the click handler
// makes no check of its own.
void AudioSettingsTab::showRecording()
{
    restart_->setEnabled(!state_.recorder().isRecording());
}

} // namespace kb
