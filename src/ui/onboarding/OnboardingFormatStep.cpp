/*
 * Shows the recording format and lets the operator change it, with the settings as the single
 * source of truth. A control writes only to the settings; their change signals, and those of the
 * sources and the two speed testers, run showSettings(), which redraws the whole step from the
 * models. These display connections last as long as the step. A second set, made by enter() and
 * dropped by leave(), starts measurements and realigns the outputs, so those side effects happen
 * only between the two calls.
 */
#include "ui/onboarding/OnboardingFormatStep.h"

#include "app/output/VideoOutputController.h"
#include "app/state/AppState.h"
#include "app/state/StorageFolder.h"
#include "ui/kit/DesignSystem.h"
#include "ui/onboarding/OnboardingParts.h"
#include "ui/onboarding/OnboardingText.h"
#include "ui/settings/MeasurementRow.h"
#include "ui/settings/RecordingSettingsText.h"
#include "ui/settings/SettingsForm.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kb {
namespace {

// A shorter guidance text still takes this height, so changing the codec does not pull the pickers
// below it upwards.
constexpr int kGuidanceMinimumHeight = 34;

// Each item carries the option's integer value as its data. The handlers and select() go by that
// data, so neither the order of the list nor the wording of an item matters to them.
template <class Option, std::size_t N>
QComboBox* optionPicker(const std::array<Option, N>& options, QWidget* parent)
{
    auto* picker = new QComboBox(parent);
    for (const Option option : options)
        picker->addItem(rawValue(option), static_cast<int>(option));
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return picker;
}

// Shows an option without announcing it. An option the picker does not hold makes findData()
// return -1, which leaves the picker with nothing selected.
template <class Option>
void select(QComboBox& picker, Option option)
{
    const QSignalBlocker block(&picker);
    picker.setCurrentIndex(picker.findData(static_cast<int>(option)));
}

QLabel* boldCaption(QWidget* parent)
{
    QLabel* label = SettingsForm::caption(QString(), SettingsForm::Tone::secondary, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// No value hides the label, so it takes no room in the layout. A value that is an empty string
// still counts as present and keeps the label visible.
void showOptional(QLabel& label, const std::optional<QString>& text)
{
    label.setText(text.value_or(QString()));
    label.setVisible(text.has_value());
}

} // namespace

OnboardingFormatStep::OnboardingFormatStep(AppState& state, VideoOutputController& outputs, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , outputs_(outputs)
{
    setObjectName(QStringLiteral("onboardingFormat"));
    QVBoxLayout& column = OnboardingParts::column(*this);
    column.addWidget(OnboardingParts::title(tr("Recording format")));
    column.addWidget(buildCodecPicker());
    guidance_ = SettingsForm::caption(QString(), SettingsForm::Tone::secondary, this);
    guidance_->setMinimumHeight(kGuidanceMinimumHeight);
    guidance_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    column.addWidget(guidance_);
    column.addWidget(buildFormatPickers());
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(DesignSystem::divider().name(QColor::HexArgb)));
    column.addWidget(divider);
    diskEstimate_ = SettingsForm::caption(QString(), SettingsForm::Tone::secondary, this);
    column.addWidget(diskEstimate_);
    // buildMeasurement() fills the three pointers passed by reference, so both calls must come
    // before the connections below and before showSettings(), which dereference them.
    encoderBlock_ = buildMeasurement(tr("Measured encoder speed:"), encoderRow_, encoderEstimate_, encoderWarning_);
    diskBlock_ = buildMeasurement(tr("Measured disk speed:"), diskRow_, diskCameraEstimate_, diskWarning_);
    column.addWidget(encoderBlock_);
    column.addWidget(diskBlock_);
    column.addStretch(1);

    // The codec here, and the folder in the next handler, are read at the click, so the test runs
    // on the current setting and not on the one the step was built with.
    connect(encoderRow_, &MeasurementRow::measureRequested, this,
            [this] { state_.encoderSpeedTester().measure(state_.settings().codec()); });
    connect(diskRow_, &MeasurementRow::measureRequested, this, [this] {
        state_.diskSpeedTester().measure(StorageFolder::expand(state_.settings().storagePath()));
    });
    connectModel();
    // Last, because it writes to nearly every widget made above.
    showSettings();
}

OnboardingFormatStep::~OnboardingFormatStep() = default;

QWidget* OnboardingFormatStep::buildCodecPicker()
{
    // The five codecs as one radio group: the ProRes family in the first column, the two
    // encoder-measured codecs in the second.
    auto* picker = new QWidget(this);
    auto* grid = new QGridLayout(picker);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(4);
    grid->addWidget(new QLabel(tr("Video codec:"), picker), 0, 0, Qt::AlignTop);
    codecs_ = new QButtonGroup(picker);
    // Each column counts its own rows, so both fill from the top however the list mixes the
    // families: with three ProRes codecs and two others, the rows used are 0 to 2 on the left and
    // 0 to 1 on the right.
    int proResRow = 0;
    int otherRow = 0;
    for (const VideoCodecOption codec : kAllVideoCodecOptions) {
        auto* button = new QRadioButton(rawValue(codec), picker);
        // The codec's integer value is the button's id; the click handler casts it back and
        // codecButton() looks the button up by it.
        codecs_->addButton(button, static_cast<int>(codec));
        if (isProRes(codec))
            grid->addWidget(button, proResRow++, 1);
        else
            grid->addWidget(button, otherRow++, 2);
    }
    grid->setColumnStretch(3, 1);
    // idClicked comes from a click and not from setChecked(), so showing a codec in showSettings()
    // never stores it again.
    connect(codecs_, &QButtonGroup::idClicked, this,
            [this](int id) { state_.settings().setCodec(static_cast<VideoCodecOption>(id)); });
    return picker;
}

QWidget* OnboardingFormatStep::buildFormatPickers()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    resolution_ = optionPicker(kAllResolutionOptions, row);
    frameRate_ = optionPicker(kAllFrameRateOptions, row);
    for (auto [label, picker] : {std::pair{tr("Resolution"), resolution_}, std::pair{tr("Frame rate"), frameRate_}}) {
        auto* pair = new QWidget(row);
        auto* pairLayout = new QHBoxLayout(pair);
        pairLayout->setContentsMargins(0, 0, 0, 0);
        pairLayout->addWidget(new QLabel(label, pair));
        // The picker was created as a child of the row; it moves into the pair so that the label
        // and its picker are laid out, and stay, together.
        picker->setParent(pair);
        pairLayout->addWidget(picker);
        layout->addWidget(pair);
    }
    layout->addStretch(1);

    AppSettings& settings = state_.settings();
    // activated is emitted for the user's choice only, even if it is the option already shown; a
    // change made in code does not reach this handler.
    connect(resolution_, &QComboBox::activated, this, [this, &settings](int index) {
        const auto option = static_cast<RecordingQuality::ResolutionOption>(resolution_->itemData(index).toInt());
        // Edits one field in place, so the frame rate and the rest of the quality stay as they
        // are.
        settings.editQuality([option](RecordingQuality& quality) { quality.resolution = option; });
    });
    connect(frameRate_, &QComboBox::activated, this, [this, &settings](int index) {
        const auto option = static_cast<RecordingQuality::FrameRateOption>(frameRate_->itemData(index).toInt());
        settings.editQuality([option](RecordingQuality& quality) { quality.frameRate = option; });
    });
    return row;
}

// Makes one block: a line with label, value and button, then the estimate, then the warning. The
// row, estimate and warning go back through the reference parameters, while the returned block is
// what gets shown or hidden as a whole. Both texts start empty and are filled by showSettings().
QWidget* OnboardingFormatStep::buildMeasurement(const QString& label, MeasurementRow*& row, QLabel*& estimate,
                                                QLabel*& warning)
{
    auto* block = new QWidget(this);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* line = new QWidget(block);
    auto* lineLayout = new QHBoxLayout(line);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    lineLayout->setSpacing(8);
    QLabel* title = SettingsForm::caption(label, SettingsForm::Tone::secondary, line);
    title->setWordWrap(false);
    lineLayout->addWidget(title);
    row = new MeasurementRow(line);
    row->button().setText(tr("Measure"));
    row->status().setFont(DesignSystem::font(DesignSystem::TextStyle::caption));
    // The button right after the value, as one row.
    row->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    lineLayout->addWidget(row);
    lineLayout->addStretch(1);
    layout->addWidget(line);
    estimate = boldCaption(block);
    warning = SettingsForm::caption(QString(), SettingsForm::Tone::warning, block);
    layout->addWidget(estimate);
    layout->addWidget(warning);
    return block;
}

void OnboardingFormatStep::connectModel()
{
    AppSettings& settings = state_.settings();
    // The loop works only while these three signals have the same signature, since a braced list
    // needs one common pointer type.
    for (auto signal : {&AppSettings::codecChanged, &AppSettings::qualityChanged, &AppSettings::storagePathChanged})
        connect(&settings, signal, this, &OnboardingFormatStep::showSettings);
    connect(&state_, &AppState::sourcesChanged, this, &OnboardingFormatStep::showSettings);
    connect(&state_, &AppState::recordingLoadChanged, this, &OnboardingFormatStep::showSettings);
    AbstractEncoderSpeedTester& encoder = state_.encoderSpeedTester();
    connect(&encoder, &AbstractEncoderSpeedTester::measuredFPS1080Changed, this, &OnboardingFormatStep::showSettings);
    connect(&encoder, &AbstractEncoderSpeedTester::isMeasuringChanged, this, &OnboardingFormatStep::showSettings);
    AbstractDiskSpeedTester& disk = state_.diskSpeedTester();
    connect(&disk, &AbstractDiskSpeedTester::measuredBytesPerSecondChanged, this, &OnboardingFormatStep::showSettings);
    connect(&disk, &AbstractDiskSpeedTester::isMeasuringChanged, this, &OnboardingFormatStep::showSettings);
}

void OnboardingFormatStep::enter()
{
    // Entering twice without leaving would otherwise connect each handler a second time.
    leave();
    const AppSettings& settings = state_.settings();
    state_.encoderSpeedTester().measureIfNeeded(settings.codec());
    state_.diskSpeedTester().measureIfNeeded(StorageFolder::expand(settings.storagePath()));
    // Noted before the handlers are connected, so the first quality change is compared with the
    // format the step was entered with.
    seenResolution_ = settings.quality().resolution;
    seenFrameRate_ = settings.quality().frameRate;
    // The handles are kept so that leave() can cut exactly these connections. The codec and
    // quality signals also drive showSettings(), whose connections must survive.
    handlers_.push_back(
        connect(&state_.settings(), &AppSettings::codecChanged, this, &OnboardingFormatStep::codecChanged));
    handlers_.push_back(
        connect(&state_.settings(), &AppSettings::qualityChanged, this, &OnboardingFormatStep::qualityChanged));
}

// Does nothing if the step was not entered. The display keeps following the models afterwards;
// only the measuring and the outputs stop reacting.
void OnboardingFormatStep::leave()
{
    for (const auto& handler : handlers_)
        disconnect(handler);
    handlers_.clear();
}

// Runs after showSettings() for the same signal, because Qt calls slots in the order they were
// connected. A measurement that starts here reaches the display through the tester's own signals.
void OnboardingFormatStep::codecChanged()
{
    state_.encoderSpeedTester().measureIfNeeded(state_.settings().codec());
}

void OnboardingFormatStep::qualityChanged()
{
    // Every store of the quality is announced (a bit rate too); the outputs follow only a
    // new size or rate.
    const RecordingQuality& quality = state_.settings().quality();
    if (quality.resolution == seenResolution_ && quality.frameRate == seenFrameRate_)
        return;
    // Stored before the outputs are touched, so a quality change announced during those calls is
    // compared with this format and not the previous one.
    seenResolution_ = quality.resolution;
    seenFrameRate_ = quality.frameRate;
    outputs_.reconcileNDI();
    outputs_.reconcileDeckLink();
}

// The codec must be one of kAllVideoCodecOptions: for an id that was never added the group returns
// null, which is dereferenced here. The cast holds because buildCodecPicker() adds radio buttons
// only.
QRadioButton& OnboardingFormatStep::codecButton(VideoCodecOption codec) const
{
    return *static_cast<QRadioButton*>(codecs_->button(static_cast<int>(codec)));
}

// Redraws everything whichever signal came in, so no handler needs to know what else depends on
// its value; the disk estimate, for one, depends on codec, quality and number of sources together.
void OnboardingFormatStep::showSettings()
{
    const AppSettings& settings = state_.settings();
    const VideoCodecOption codec = settings.codec();
    const RecordingQuality& quality = settings.quality();
    {
        // Silences the group only while the button is set; the group still unchecks the button
        // chosen before.
        const QSignalBlocker block(codecs_);
        codecButton(codec).setChecked(true);
    }
    select(*resolution_, quality.resolution);
    select(*frameRate_, quality.frameRate);
    guidance_->setText(OnboardingText::codecGuidance(codec));
    diskEstimate_->setText(
        OnboardingText::diskEstimate(codec, quality, std::int64_t(state_.sources().size())));

    // Exactly one block is visible for any codec. Both are filled below all the same, so the
    // hidden one is already up to date when the codec changes family.
    const bool encoderMeasured = !isProRes(codec);
    encoderBlock_->setVisible(encoderMeasured);
    diskBlock_->setVisible(!encoderMeasured);

    const AbstractEncoderSpeedTester& encoder = state_.encoderSpeedTester();
    // Empty until this codec has a measured value; the row then gets no text, and the estimate
    // decides for itself whether there is something to show.
    const auto fps = encoder.measuredFPS1080(codec);
    const auto encoderWarning = state_.encoderCapacityWarning();
    encoderRow_->showState(encoder.isMeasuring(),
                           fps ? std::optional(RecordingSettingsText::encoderSpeedText(*fps)) : std::nullopt,
                           encoderWarning.has_value());
    // Disabled during a run, so a second click cannot ask for another one; isMeasuringChanged
    // brings the step back here to enable it again.
    encoderRow_->setButtonEnabled(!encoder.isMeasuring());
    showOptional(*encoderEstimate_, OnboardingText::encoderCameraEstimate(quality, fps));
    showOptional(*encoderWarning_, encoderWarning);

    const AbstractDiskSpeedTester& disk = state_.diskSpeedTester();
    // Unlike the encoder's figure this one is not asked for per codec: the one measured speed is
    // set against the data rate through the codec and quality passed to the estimate.
    const auto& speed = disk.measuredBytesPerSecond();
    const auto diskWarning = state_.diskSpeedWarning();
    diskRow_->showState(disk.isMeasuring(),
                        speed ? std::optional(AbstractDiskSpeedTester::format(*speed)) : std::nullopt,
                        diskWarning.has_value());
    diskRow_->setButtonEnabled(!disk.isMeasuring());
    showOptional(*diskCameraEstimate_, OnboardingText::diskCameraEstimate(codec, quality, speed));
    showOptional(*diskWarning_, diskWarning);
}

} // namespace kb
