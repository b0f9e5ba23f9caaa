/*
 * Ties one audio track's gain, mute, solo, armed state, colour and name to a column of widgets and
 * keeps both sides in step. Input goes straight to the track's setters; the track's change signals
 * then update the widgets, through refreshGain for the gain and refreshLook for armed state,
 * colour and name. Apart from its height the strip stores no values of its own, so a change made
 * elsewhere shows in the same way. The constructor creates the children before connecting the
 * signals, and sizes and refreshes them last.
 */
#include "ui/audio/MixerStripView.h"

#include "capture/audio/AudioTrack.h"
#include "ui/audio/LogMeterView.h"
#include "ui/audio/MixStateButton.h"
#include "ui/audio/WidgetOpacity.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/OutsideText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kb {
namespace {

constexpr int kStripSpacing = 5;
constexpr int kButtonSpacing = 3;
constexpr int kReadoutMinimumWidth = 26;
constexpr double kTextPixelSize = 9;
constexpr double kStripCornerRadius = 4;
constexpr double kStripBackgroundOpacity = 0.25;
// The fader works in half decibels: -24…+12 dB is -48…24.
constexpr int kFaderMinimum = -48;
constexpr int kFaderMaximum = 24;

// The track's name on its colour (90 %, 25 % when not armed), black 9-pixel bold text;
// a double-click returns the gain to 0 dB.
class StripNameLabel final : public QWidget {
public:
    StripNameLabel(std::shared_ptr<AudioTrack> track, QWidget* parent)
        : QWidget(parent)
        , track_(std::move(track))
    {
        setObjectName(QStringLiteral("stripName"));
        setFont(DesignSystem::sansFont(kTextPixelSize, true));
        // Depends on the font set above: the text height plus 3 pixels above and below.
        setFixedHeight(QFontMetrics(font()).height() + 2 * kPaddingY);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        QColor colour = DesignSystem::trackColor(track_->colorIndex());
        // Name, colour and armed state are read from the track at each paint, so a change shows
        // only after update(), which refreshLook calls.
        colour.setAlphaF(track_->isArmed() ? 0.9f : 0.25f);
        painter.fillPath(shape, colour);
        painter.setPen(Qt::black);
        const QRect text = rect().adjusted(kPaddingX, 0, -kPaddingX, 0);
        painter.drawText(text, Qt::AlignCenter,
                         QFontMetrics(font()).elidedText(track_->name(), Qt::ElideRight, text.width()));
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // Only the track is changed here; the fader and the readout follow through gainDBChanged.
        if (event->button() == Qt::LeftButton)
            track_->setGainDB(0);
    }

private:
    static constexpr int kPaddingY = 3;
    static constexpr int kPaddingX = 2;
    static constexpr double kRadius = 3;
    const std::shared_ptr<AudioTrack> track_;
};

} // namespace

// The argument is moved into track_ in the initialiser list, so the body has to use track_;
// `track` is empty by then.
MixerStripView::MixerStripView(std::shared_ptr<AudioTrack> track, int height, QWidget* parent)
    : QWidget(parent)
    , track_(std::move(track))
{
    setObjectName(QStringLiteral("mixerStrip"));
    meter_ = new LogMeterView(track_, this);
    fader_ = new QSlider(Qt::Vertical, this);
    fader_->setObjectName(QStringLiteral("gainFader"));
    fader_->setRange(kFaderMinimum, kFaderMaximum);
    // In half decibels, a single step is 0.5 dB and a page step 2 dB.
    fader_->setSingleStep(1);
    fader_->setPageStep(4);
    fader_->setFixedWidth(kFaderWidth);
    // A slider value of -7 sets -3.5 dB; dividing by an integer 2 would lose the half.
    connect(fader_, &QSlider::valueChanged, this, [this](int halves) { track_->setGainDB(halves / 2.0); });

    auto* meterRow = new QHBoxLayout;
    meterRow->setSpacing(kStripSpacing);
    meterRow->addStretch(1);
    meterRow->addWidget(meter_);
    meterRow->addWidget(fader_);
    meterRow->addStretch(1);

    // Buttons and name share this parent so that one opacity setting in refreshLook covers both.
    // It has to exist before buildButtonRow, which puts its row inside it.
    lower_ = new QWidget(this);
    auto* lowerColumn = new QVBoxLayout(lower_);
    lowerColumn->setContentsMargins(0, 0, 0, 0);
    lowerColumn->setSpacing(kStripSpacing);
    lowerColumn->addWidget(buildButtonRow());
    name_ = new StripNameLabel(track_, lower_);
    lowerColumn->addWidget(name_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kStripSpacing);
    column->addLayout(meterRow);
    column->addWidget(lower_);

    AudioTrack* model = track_.get();
    connect(model, &AudioTrack::gainDBChanged, this, &MixerStripView::refreshGain);
    // No signal blocker is needed: setChecked emits toggled only on a real change, so the echo
    // between button and track ends after one round.
    connect(model, &AudioTrack::isMutedChanged, this, [this] { mute_->setChecked(track_->isMuted()); });
    connect(model, &AudioTrack::isSoloChanged, this, [this] { solo_->setChecked(track_->isSolo()); });
    connect(model, &AudioTrack::isArmedChanged, this, &MixerStripView::refreshLook);
    connect(model, &AudioTrack::colorIndexChanged, this, &MixerStripView::refreshLook);
    connect(model, &AudioTrack::nameChanged, this, &MixerStripView::refreshLook);
    setContentHeight(height);
    refreshGain();
    refreshLook();
}

// Besides returning the row this fills mute_, solo_ and readout_, which the constructor's later
// connections and refreshGain use without a null check.
QWidget* MixerStripView::buildButtonRow()
{
    auto* row = new QWidget(lower_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kButtonSpacing);
    mute_ = new MixStateButton(QStringLiteral("M"), DesignSystem::red(), row);
    mute_->setObjectName(QStringLiteral("mute"));
    mute_->setToolTip(tr("Mute"));
    // Set before toggled is connected, so the starting state is not written back to the track.
    mute_->setChecked(track_->isMuted());
    connect(mute_, &QAbstractButton::toggled, this, [this](bool on) { track_->setIsMuted(on); });
    solo_ = new MixStateButton(QStringLiteral("S"), DesignSystem::yellow(), row);
    solo_->setObjectName(QStringLiteral("solo"));
    solo_->setToolTip(tr("Solo"));
    solo_->setChecked(track_->isSolo());
    connect(solo_, &QAbstractButton::toggled, this, [this](bool on) { track_->setIsSolo(on); });
    readout_ = new QLabel(row);
    readout_->setObjectName(QStringLiteral("gainReadout"));
    readout_->setTextFormat(Qt::PlainText);
    readout_->setFont(DesignSystem::monoFont(kTextPixelSize));
    // Keeps the centred row from shifting while the readout's text changes within this width.
    readout_->setMinimumWidth(kReadoutMinimumWidth);
    readout_->setAlignment(Qt::AlignCenter);
    readout_->setToolTip(tr("Gain in dB (double-click chip = 0)"));
    layout->addStretch(1);
    layout->addWidget(mute_);
    layout->addWidget(solo_);
    layout->addWidget(readout_);
    layout->addStretch(1);
    return row;
}

int MixerStripView::meterLength(int height)
{
    return std::max(kMinimumMeterLength, height - kRowsBesideMeter);
}

QString MixerStripView::gainText(double gainDB)
{
    // A gain of -0.0 (or one rounding to it from below) reads as the +0.0 it is.
    const double shown = std::round(gainDB * 10) / 10;
    // A gain of -0.04 rounds to -0.0, which equals 0 and is replaced, giving "+0.0"; 3.25 gives
    // "+3.3".
    return QString::asprintf("%+.1f", shown == 0 ? 0.0 : shown);
}

QString MixerStripView::gainHelp(double gainDB)
{
    return tr("Gain: %1 dB (program mix/monitor only \u2013 ISO stays clean)").arg(gainText(gainDB));
}

// `height` is the inside height, as the padding is added on top of it. Meter and fader get the
// same length so that their ends line up.
void MixerStripView::setContentHeight(int height)
{
    height_ = height;
    const int length = meterLength(height);
    meter_->setFixedSize(kMeterWidth, length);
    fader_->setFixedHeight(length);
    setFixedSize(kContentWidth + 2 * kPadding, height + 2 * kPadding);
}

double MixerStripView::opacity() const
{
    return track_->isArmed() ? 1.0 : kUnarmedOpacity;
}

void MixerStripView::refreshGain()
{
    const double gain = track_->gainDB();
    {
        // The fader may be coarser than the gain: 3.3 dB becomes lround(6.6) = 7, which stands for
        // 3.5 dB. The blocker keeps that from being written back to the track, and the readout
        // still shows +3.3. A gain beyond the fader's range parks it at the nearer end.
        const QSignalBlocker quiet(fader_);
        fader_->setValue(std::clamp(int(std::lround(gain * 2)), kFaderMinimum, kFaderMaximum));
    }
    fader_->setToolTip(gainHelp(gain));
    readout_->setText(gainText(gain));
    QPalette colours = readout_->palette();
    colours.setColor(QPalette::WindowText, gain != 0 ? DesignSystem::orange() : DesignSystem::secondaryText());
    readout_->setPalette(colours);
}

void MixerStripView::refreshLook()
{
    const double o = opacity();
    meter_->setOpacity(o);
    // The strip's own background over the rail's, as one solid colour behind the meter.
    const QColor panel = DesignSystem::panelBackground();
    // Black at alpha a over a solid colour multiplies each channel by 1 - a. With o = 1 that is
    // 0.75, with o = 0.5 it would be 0.875.
    const double shade = 1 - kStripBackgroundOpacity * o;
    meter_->setBackdrop(QColor::fromRgbF(float(panel.redF() * shade), float(panel.greenF() * shade),
                                         float(panel.blueF() * shade)));
    setWidgetOpacity(*fader_, o);
    setWidgetOpacity(*lower_, o);
    name_->setToolTip(OutsideText::tooltip(track_->name()));
    // The label gets its own update() because it reads the track while painting; the strip's
    // update() below redraws the background at the new opacity.
    name_->update();
    update();
}

void MixerStripView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Opacity, black and background alpha have to agree with the backdrop worked out in
    // refreshLook, or the meter would stand out as a rectangle of another shade.
    painter.setOpacity(opacity());
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kStripCornerRadius, kStripCornerRadius);
    painter.fillPath(shape, QColor::fromRgbF(0, 0, 0, kStripBackgroundOpacity));
}

} // namespace kb
