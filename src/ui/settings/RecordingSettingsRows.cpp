// The Recording tab's "Format" and "Storage" sections: their rows, and which of them show
// for the codec, the bit-rate preset, the speed tests and the warnings.

#include "ui/settings/RecordingSettingsTab.h"

#include "app/state/AppState.h"
#include "app/state/StorageFolder.h"
#include "ui/kit/DesignSystem.h"
#include "ui/settings/BitrateField.h"
#include "ui/settings/MeasurementRow.h"
#include "ui/settings/RecordingSettingsText.h"
#include "ui/settings/SettingsForm.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>

namespace kb {
namespace {

using Preset = RecordingQuality::BitratePreset;
using Tone = SettingsForm::Tone;

// Fills a picker with the options in array order. The text is the option's raw value,
// untranslated, and the item data its enum number, which select() and the pick handlers use, so
// the order of entries carries no meaning.
template <class Option, std::size_t N>
QComboBox* optionPicker(const std::array<Option, N>& options)
{
    auto* picker = new QComboBox;
    for (const Option option : options)
        picker->addItem(rawValue(option), static_cast<int>(option));
    return picker;
}

template <class Option>
void select(QComboBox& picker, Option option)
{
    // Keeps the box's index signals quiet while the model is shown. An option that has no entry
    // gives index -1, which leaves the box empty.
    const QSignalBlocker block(&picker);
    picker.setCurrentIndex(picker.findData(static_cast<int>(option)));
}

} // namespace

// Creates every row the section can have, whatever the codec; showFormat() later fills them and
// decides which are visible. The handlers write to the settings only and leave the redraw to the
// settings' change signals.
void RecordingSettingsTab::buildFormat(QWidget& column)
{
    formatForm_ = &SettingsForm::form(*SettingsForm::addSection(column, tr("Format")));
    QFormLayout& form = *formatForm_;
    AppSettings& settings = state_.settings();

    codec_ = optionPicker(kAllVideoCodecOptions);
    resolution_ = optionPicker(kAllResolutionOptions);
    frameRate_ = optionPicker(kAllFrameRateOptions);
    form.addRow(tr("Video codec"), codec_);
    form.addRow(tr("Resolution"), resolution_);
    form.addRow(tr("Frame rate"), frameRate_);
    // activated() comes from the operator alone, so showFormat() can set the index without storing
    // it again. The settings are captured by reference and must outlive the tab.
    connect(codec_, &QComboBox::activated, this, [this, &settings](int index) {
        settings.setCodec(static_cast<VideoCodecOption>(codec_->itemData(index).toInt()));
    });
    connect(resolution_, &QComboBox::activated, this, [this, &settings](int index) {
        const auto option = static_cast<RecordingQuality::ResolutionOption>(resolution_->itemData(index).toInt());
        // The edit changes one field of the quality and leaves the others as they are, so a new
        // resolution keeps the frame rate and the bit rate.
        settings.editQuality([option](RecordingQuality& quality) { quality.resolution = option; });
    });
    connect(frameRate_, &QComboBox::activated, this, [this, &settings](int index) {
        const auto option = static_cast<RecordingQuality::FrameRateOption>(frameRate_->itemData(index).toInt());
        settings.editQuality([option](RecordingQuality& quality) { quality.frameRate = option; });
    });

    // Four exclusive buttons side by side, the segmented picker of the bit-rate preset.
    bitrateButtons_ = SettingsForm::row(nullptr, 0);
    // The group is exclusive by default: checking one button unchecks the others, and clicking the
    // checked one does not clear it.
    auto* group = new QButtonGroup(bitrateButtons_);
    const std::array<QString, 4> titles{tr("Low"), tr("Medium"), tr("High"), tr("Custom")};
    // `titles`, `presets_` and kAllBitratePresets run in step, so index 0 must be Low in each.
    // bitrateButton() also uses the enum's number as index, so the enum has to keep this order
    // too.
    for (std::size_t i = 0; i < presets_.size(); ++i) {
        const Preset preset = kAllBitratePresets[i];
        presets_[i] = new QToolButton(bitrateButtons_);
        presets_[i]->setText(titles[i]);
        presets_[i]->setCheckable(true);
        presets_[i]->setToolButtonStyle(Qt::ToolButtonTextOnly);
        presets_[i]->setMinimumWidth(64);
        group->addButton(presets_[i]);
        SettingsForm::rowLayout(*bitrateButtons_).addWidget(presets_[i]);
        // clicked() is not sent by setChecked(), so showing a preset does not choose it. The
        // preset is captured by value because the loop variable ends here.
        connect(presets_[i], &QToolButton::clicked, this, [this, preset] { choosePreset(preset); });
    }
    // The stretch takes the spare width and keeps the four buttons together at the start of the
    // row. The cast is there because addStretch() belongs to box layouts.
    static_cast<QHBoxLayout&>(SettingsForm::rowLayout(*bitrateButtons_)).addStretch(1);
    // The chosen segment in the accent colour, as a segmented picker shows it.
    bitrateButtons_->setStyleSheet(QStringLiteral("QToolButton { padding: 2px 8px; border: 1px solid %1; "
                                                  "border-radius: 3px; background: %2; }"
                                                  "QToolButton:checked { background: %3; color: white; }")
                                       .arg(DesignSystem::divider().name(QColor::HexArgb),
                                            palette().color(QPalette::Button).name(),
                                            palette().color(QPalette::Highlight).name()));
    form.addRow(tr("Bitrate"), bitrateButtons_);

    kbit_ = new BitrateField;
    form.addRow(tr("Bitrate (kbit/s)"), kbit_);
    connect(kbit_, &BitrateField::committed, this, [&settings](std::int64_t kbit) {
        // The field works in kbit/s and the setting in Mbit/s: 8500 typed is stored as 8.5.
        // Dividing by the integer 1000 is exact enough only because `kbit` is made a double first;
        // integers would give 8.
        settings.editQuality([kbit](RecordingQuality& quality) { quality.manualBitrateMbps = double(kbit) / 1000; });
    });
    // This caption and the warning start empty; showFormat() sets their texts.
    bitrateCaption_ = SettingsForm::addCaptionRow(form, QString());
    encoderRow_ = new MeasurementRow;
    form.addRow(tr("Measured encoder speed"), encoderRow_);
    // The codec is read at the click, not when the row is built, so the test is for the one chosen
    // now.
    connect(encoderRow_, &MeasurementRow::measureRequested, this,
            [this] { state_.encoderSpeedTester().measure(state_.settings().codec()); });
    encoderWarning_ = SettingsForm::addCaptionRow(form, QString(), Tone::warning);
    proResCaption_ = SettingsForm::addCaptionRow(
        form, tr("ProRes is quality-driven and has no adjustable bitrate. Choose H.264/HEVC to control bitrate."));
}

// Creates the folder, estimate and disk-speed rows, with the problem, warning and error lines
// below the rows they concern. showStorage() fills them and hides the lines that have nothing to
// say.
void RecordingSettingsTab::buildStorage(QWidget& column)
{
    storageForm_ = &SettingsForm::form(*SettingsForm::addSection(column, tr("Storage")));
    QFormLayout& form = *storageForm_;
    folderRow_ = SettingsForm::row();
    folder_ = new QLineEdit(folderRow_);
    folder_->setPlaceholderText(tr("Recording folder"));
    choose_ = new QPushButton(tr("Choose\u2026"), folderRow_);
    SettingsForm::rowLayout(*folderRow_).addWidget(folder_);
    SettingsForm::rowLayout(*folderRow_).addWidget(choose_);
    form.addRow(tr("Recording folder"), folderRow_);
    // Stored as typed; only the operator's own edits count.
    connect(folder_, &QLineEdit::textEdited, &state_.settings(), &AppSettings::setStoragePath);
    connect(choose_, &QPushButton::clicked, this, &RecordingSettingsTab::chooseFolder);
    folderProblem_ = SettingsForm::addCaptionRow(form, QString(), Tone::error);

    diskEstimate_ = SettingsForm::plainLabel(QString());
    form.addRow(tr("Estimated disk usage"), diskEstimate_);
    diskRow_ = new MeasurementRow;
    form.addRow(tr("Measured disk speed"), diskRow_);
    connect(diskRow_, &MeasurementRow::measureRequested, this, [this] {
        // The setting holds the path as typed, so it is expanded before the tester gets it.
        state_.diskSpeedTester().measure(StorageFolder::expand(state_.settings().storagePath()));
    });
    diskWarning_ = SettingsForm::addCaptionRow(form, QString(), Tone::warning);
    diskError_ = SettingsForm::addCaptionRow(form, QString(), Tone::error);
}

QToolButton& RecordingSettingsTab::bitrateButton(Preset preset) const
{
    return *presets_[static_cast<std::size_t>(preset)];
}

void RecordingSettingsTab::choosePreset(Preset preset)
{
    // The preset is stored first and the manual rate checked afterwards. A first Custom therefore
    // makes two edits, and a later one finds its old rate and makes one: after Custom, High,
    // Custom the number typed before is back.
    AppSettings& settings = state_.settings();
    settings.editQuality([preset](RecordingQuality& quality) { quality.bitratePreset = preset; });
    // The first Custom starts from a usual rate; Low, Medium and High keep a manual rate
    // for the next Custom.
    if (preset == Preset::custom && !settings.quality().manualBitrateMbps)
        settings.editQuality(
            [](RecordingQuality& quality) { quality.manualBitrateMbps = RecordingSettingsText::kFirstCustomMbps; });
}

// Brings the whole section in line with the model and can be called at any time, as it stores
// nothing. Hidden rows are filled as well, so they are right when a codec or preset change shows
// them.
void RecordingSettingsTab::showFormat()
{
    const AppSettings& settings = state_.settings();
    const VideoCodecOption codec = settings.codec();
    const RecordingQuality& quality = settings.quality();
    select(*codec_, codec);
    select(*resolution_, quality.resolution);
    select(*frameRate_, quality.frameRate);

    const bool bitrate = RecordingSettingsText::hasBitrate(codec);
    // The buttons show the effective preset, which is worked out from the whole quality, and the
    // same value decides below between field and caption.
    const Preset preset = RecordingSettingsText::effectiveBitratePreset(quality);
    for (std::size_t i = 0; i < presets_.size(); ++i) {
        // Blocks each button's own signals while its check mark is set.
        const QSignalBlocker block(presets_[i]);
        presets_[i]->setChecked(kAllBitratePresets[i] == preset);
    }
    kbit_->setValue(RecordingSettingsText::kbitFieldValue(quality));
    bitrateCaption_->setText(tr("\u2248 %1 Mbit/s per camera at the current resolution and frame rate")
                                 .arg(RecordingSettingsText::bitrateEstimateMbps(codec, quality)));

    const AbstractEncoderSpeedTester& encoder = state_.encoderSpeedTester();
    const auto warning = state_.encoderCapacityWarning();
    const auto fps = encoder.measuredFPS1080(codec);
    // An encoder result belongs to one codec, so a change of codec can turn the row back to "Not
    // measured". The warning only colours the result here; its text has its own line.
    encoderRow_->showState(encoder.isMeasuring(),
                           fps ? std::optional(RecordingSettingsText::encoderSpeedText(*fps)) : std::nullopt,
                           warning.has_value());
    // No test can be started during a recording or while another one runs.
    encoderRow_->setButtonEnabled(!state_.recorder().isRecording() && !encoder.isMeasuring());
    encoderWarning_->setText(warning.value_or(QString()));

    QFormLayout& form = *formatForm_;
    // With a codec that has no bit rate, only the ProRes caption joins the three pickers. With one
    // that has, the buttons and the encoder speed show, and Custom puts the kbit/s field where
    // Low, Medium and High have the estimate.
    showRow(form, *bitrateButtons_, bitrate);
    showRow(form, *kbit_, bitrate && preset == Preset::custom);
    showRow(form, *bitrateCaption_, bitrate && preset != Preset::custom);
    showRow(form, *encoderRow_, bitrate);
    showRow(form, *encoderWarning_, bitrate && warning);
    showRow(form, *proResCaption_, !bitrate);
}

// Checks the folder and shows the disk figures again. It runs after every keystroke in the folder
// field, since each one is stored and announced.
void RecordingSettingsTab::showStorage()
{
    const AppSettings& settings = state_.settings();
    // While the field has the focus its text is left alone, so typing is not disturbed by the
    // update it causes. The comparison avoids setting the same text again.
    if (!folder_->hasFocus() && folder_->text() != settings.storagePath())
        folder_->setText(settings.storagePath());
    const auto problem = StorageFolder::problem(settings.storagePath());
    folderProblem_->setText(problem.value_or(QString()));
    diskEstimate_->setText(diskEstimateText());

    const AbstractDiskSpeedTester& disk = state_.diskSpeedTester();
    const auto warning = state_.diskSpeedWarning();
    const auto& speed = disk.measuredBytesPerSecond();
    diskRow_->showState(disk.isMeasuring(),
                        speed ? std::optional(AbstractDiskSpeedTester::format(*speed)) : std::nullopt,
                        warning.has_value());
    // A folder with a problem cannot be measured, so the button is off for that as well as during
    // a recording or a running test.
    diskRow_->setButtonEnabled(!state_.recorder().isRecording() && !disk.isMeasuring() && !problem);
    diskWarning_->setText(warning.value_or(QString()));
    diskError_->setText(disk.lastError().value_or(QString()));

    QFormLayout& form = *storageForm_;
    showRow(form, *folderProblem_, problem.has_value());
    showRow(form, *diskWarning_, warning.has_value());
    // A warning takes the place of the last error, so at most one of the two lines shows.
    showRow(form, *diskError_, !warning && disk.lastError());
}

} // namespace kb
