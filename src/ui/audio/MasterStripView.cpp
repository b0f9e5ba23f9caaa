/*
 * Connects a vertical slider and a record button to the application's audio engine and recorder,
 * in both directions. Input goes out through the slider's valueChanged and the button's clicked;
 * change signals from the engine and the recorder come back to refreshFader and refreshRecording,
 * which read the state anew instead of keeping a copy. The constructor creates and wires the
 * widgets first, then sets the size and runs both refreshes, so the strip shows the present state
 * from the start.
 */
#include "ui/audio/MasterStripView.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "recording/RecordingCoordinator.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/ProminentButton.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kb {
namespace {

constexpr int kMonitorSpacing = 5;
constexpr double kMonitorCaptionPixelSize = 8;
constexpr double kMonitorCaptionLetterSpacing = 1;
constexpr double kButtonPixelSize = 10;
constexpr double kMonitorCornerRadius = 4;
constexpr double kMonitorBackgroundOpacity = 0.4;

QLabel* makeCaption(QWidget* parent)
{
    // A free function has no tr() of its own, so the caption is looked up in the translation
    // context of MasterStripView.
    auto* label = new QLabel(MasterStripView::tr("MONITOR"), parent);
    label->setObjectName(QStringLiteral("monitorCaption"));
    QFont font = DesignSystem::sansFont(kMonitorCaptionPixelSize, true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, kMonitorCaptionLetterSpacing);
    label->setFont(font);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, DesignSystem::secondaryText());
    label->setPalette(colours);
    return label;
}

QPushButton* makeRecordButton(QWidget* parent)
{
    // The bordered, prominent look tinted red: the red face of every record control.
    auto* button = new ProminentButton(DesignSystem::red(), parent);
    button->setObjectName(QStringLiteral("recordButton"));
    QFont font = DesignSystem::sansFont(kButtonPixelSize, true);
    font.setWeight(QFont::Black);
    button->setFont(font);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

} // namespace

MasterStripView::MasterStripView(AppState& state, int height, QWidget* parent)
    : QWidget(parent)
    , state_(state)
{
    setObjectName(QStringLiteral("masterStrip"));
    fader_ = new QSlider(Qt::Vertical, this);
    fader_->setObjectName(QStringLiteral("monitorVolume"));
    fader_->setRange(0, kFaderSteps);
    fader_->setFixedWidth(kFaderWidth);
    // Steps become a fraction: 250 of 1000 sets 0.25. The cast keeps this from being an integer
    // division, which would give 0 for every step below the top.
    connect(fader_, &QSlider::valueChanged, this,
            [this](int value) { state_.audioEngine().setMonitorVolume(double(value) / kFaderSteps); });
    record_ = makeRecordButton(this);
    // The label is not touched here; it changes when isRecordingChanged arrives, so it follows the
    // recorder and not the click.
    connect(record_, &QPushButton::clicked, this, [this] { state_.toggleRecording(); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kMonitorSpacing);
    column->addWidget(makeCaption(this), 0, Qt::AlignHCenter);
    column->addWidget(fader_, 0, Qt::AlignHCenter);
    // The stretch takes the spare height, which holds the fader at the top and the button at the
    // bottom.
    column->addStretch(1);
    column->addWidget(record_);

    AudioCaptureEngine& engine = state_.audioEngine();
    connect(&engine, &AudioCaptureEngine::monitorVolumeChanged, this, &MasterStripView::refreshFader);
    // refreshFader also reads the picked monitor device, so the volume signal alone would not be
    // enough.
    connect(&engine, &AudioCaptureEngine::sendSettingsChanged, this, &MasterStripView::refreshFader);
    connect(&state_.recorder(), &RecordingCoordinator::isRecordingChanged, this,
            &MasterStripView::refreshRecording);
    setContentHeight(height);
    refreshFader();
    refreshRecording();
}

int MasterStripView::faderLength(int height)
{
    // A height of 200 gives 200 - 63 = 137; below 133 the minimum of 70 wins.
    return std::max(kMinimumFaderLength, height - kRowsBesideFader);
}

// `height` excludes the padding: 200 makes the widget 212 high and 64 + 12 = 76 wide.
void MasterStripView::setContentHeight(int height)
{
    height_ = height;
    fader_->setFixedHeight(faderLength(height));
    setFixedSize(kContentWidth + 2 * kPadding, height + 2 * kPadding);
}

void MasterStripView::refreshFader()
{
    const AudioCaptureEngine& engine = state_.audioEngine();
    {
        // Without the blocker setValue would emit valueChanged and write the rounded step back to
        // the engine, turning a volume of 0.1234 into 0.123.
        const QSignalBlocker quiet(fader_);
        // A volume outside the range shows at the nearer end of the fader and is left as it is in
        // the engine.
        const double volume = std::clamp(engine.monitorVolume(), 0.0, 1.0);
        fader_->setValue(int(std::lround(volume * kFaderSteps)));
    }
    // A stored device that is not plugged in still counts as picked: the fader stays
    // usable and the engine plays nothing until it returns.
    const bool picked = engine.monitorDeviceUID().has_value();
    fader_->setEnabled(picked);
    fader_->setToolTip(picked ? tr("Monitor volume") : tr("Pick a monitor device under OUTPUT"));
}

void MasterStripView::refreshRecording()
{
    record_->setText(state_.recorder().isRecording() ? tr("STOP") : tr("REC"));
}

void MasterStripView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kMonitorCornerRadius, kMonitorCornerRadius);
    painter.fillPath(shape, QColor::fromRgbF(0, 0, 0, kMonitorBackgroundOpacity));
}

} // namespace kb
