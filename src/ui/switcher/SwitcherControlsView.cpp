/*
 * Builds the toolbar row and ties its two sliders, call button and layout switch to the
 * application state. A control only writes to the settings or the state; the change signal that
 * comes back runs the matching show method, which reads the stored value and updates the widgets.
 * The same path serves changes made elsewhere, and signal blockers keep it from writing back. The
 * constructor creates the widgets first and calls bindSettings() last, because the show methods
 * use them without null checks.
 */
#include "ui/switcher/SwitcherControlsView.h"

#include "app/state/AppSettings.h"
#include "app/state/AppState.h"
#include "ui/call/CallButton.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/SymbolButton.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/sources/AddVideoSourceMenu.h"
#include "ui/switcher/SoloIndicator.h"
#include "ui/switcher/TransitionPicker.h"
#include "ui/switcher/VideoOutputMenu.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <charconv>
#include <cmath>

namespace kb {
namespace {

// The grids' own sizes, where their lines fall on whole pixels.
constexpr int kSmallGridSize = 11;
constexpr int kLargeGridSize = 12;
constexpr int kLayoutSymbolSize = 12;
constexpr int kSliderHeight = 16;
constexpr int kFadeLabelPixelSize = 10;

QLabel* symbolLabel(const QString& symbol, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(symbol);
    label->setPixmap(SymbolIcon::icon(symbol, DesignSystem::secondaryText(), size).pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}

// The fixed size keeps the row's layout from stretching the slider, and without focus it leaves
// the keyboard to the rest of the window.
QSlider* miniSlider(int minimum, int maximum, int width, QWidget* parent)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(minimum, maximum);
    slider->setFocusPolicy(Qt::NoFocus);
    slider->setFixedSize(width, kSliderHeight);
    // Every position is stored as the knob moves, not only when it is let go.
    slider->setTracking(true);
    return slider;
}

} // namespace

SwitcherControlsView::SwitcherControlsView(AppState& state, UiServices services, QWidget* parent)
    : QWidget(parent)
    , state_(state)
{
    setObjectName(QStringLiteral("switcherControls"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    solo_ = new SoloIndicator(state.audioEngine(), this);
    picker_ = new TransitionPicker(state.settings(), this);
    // Positions are quarter seconds, 1 to 2 * 4 = 8, so position 5 stands for 1.25 s. Zero is left
    // out: the shortest fade the slider can store is 0.25 s.
    fadeSlider_ = miniSlider(1, 2 * kFadeStepsPerSecond, kFadeSliderWidth, this);
    fadeSlider_->setObjectName(QStringLiteral("fadeDurationSlider"));
    // Qt's default page step of 10 is more than the whole range, so a click beside the knob would
    // jump to an end.
    fadeSlider_->setPageStep(1);
    fadeLabel_ = new QLabel(this);
    fadeLabel_->setObjectName(QStringLiteral("fadeDurationLabel"));
    fadeLabel_->setTextFormat(Qt::PlainText);
    fadeLabel_->setFont(DesignSystem::monoFont(kFadeLabelPixelSize));
    QPalette secondary = fadeLabel_->palette();
    secondary.setColor(QPalette::WindowText, DesignSystem::secondaryText());
    fadeLabel_->setPalette(secondary);
    // As wide as the widest step's text, so that the slider does not move under the
    // pointer while its label changes.
    fadeLabel_->setMinimumWidth(QFontMetrics(fadeLabel_->font()).horizontalAdvance(fadeDurationText(0.25)));
    // Also sets tileWidthSlider_, which bindSettings() needs.
    previewGroup_ = makePreviewSizeGroup();
    outputs_ = new VideoOutputMenu(state, this);
    call_ = new CallButton(state, this);
    connect(call_, &CallButton::panelRequested, this, &SwitcherControlsView::callPanelRequested);
    addSource_ = new AddVideoSourceMenu(state, services, this);
    layoutSwitch_ = new SymbolButton(QStringLiteral("square.grid.2x2"), this);
    layoutSwitch_->setObjectName(QStringLiteral("layoutSwitch"));
    layoutSwitch_->setSymbolSize(kLayoutSymbolSize);
    // The click changes the state only; the button's symbol and tooltip follow in showLayout()
    // when the state reports the change.
    connect(layoutSwitch_, &SymbolButton::clicked, this, [this] { state_.setIsMultiview(!state_.isMultiview()); });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    // The list order is the order on screen, left to right. The casts give the elements one common
    // type, without which the braced list cannot be deduced.
    for (QWidget* item : {static_cast<QWidget*>(solo_), static_cast<QWidget*>(picker_),
                          static_cast<QWidget*>(fadeSlider_), static_cast<QWidget*>(fadeLabel_), previewGroup_,
                          static_cast<QWidget*>(outputs_), static_cast<QWidget*>(call_),
                          static_cast<QWidget*>(addSource_), static_cast<QWidget*>(layoutSwitch_)})
        row->addWidget(item, 0, Qt::AlignVCenter);

    bindSettings();
}

QWidget* SwitcherControlsView::makePreviewSizeGroup()
{
    auto* group = new QWidget(this);
    group->setObjectName(QStringLiteral("previewSizeGroup"));
    group->setToolTip(previewSizeHelp());
    tileWidthSlider_ = miniSlider(kMinTileWidth, kMaxTileWidth, kTileWidthSliderWidth, group);
    tileWidthSlider_->setObjectName(QStringLiteral("tileWidthSlider"));
    // Ten page steps cross the range: (340 - 140) / 20.
    tileWidthSlider_->setPageStep(20);
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kPreviewGroupSpacing);
    row->addWidget(symbolLabel(QStringLiteral("square.grid.3x3"), kSmallGridSize, group), 0, Qt::AlignVCenter);
    row->addWidget(tileWidthSlider_, 0, Qt::AlignVCenter);
    row->addWidget(symbolLabel(QStringLiteral("square.grid.2x2"), kLargeGridSize, group), 0, Qt::AlignVCenter);
    return group;
}

void SwitcherControlsView::bindSettings()
{
    AppSettings& settings = state_.settings();
    // Connected only now that the ranges are set: setRange() moves a new slider from 0 to its
    // minimum, and an earlier connection would have stored that as the user's choice. The cast
    // matters too, since integer division would turn 5 steps into 1 s instead of 1.25 s.
    connect(fadeSlider_, &QSlider::valueChanged, this,
            [&settings](int steps) { settings.setFadeDuration(double(steps) / kFadeStepsPerSecond); });
    connect(tileWidthSlider_, &QSlider::valueChanged, this,
            [&settings](int width) { settings.setSourceTileMinWidth(width); });

    connect(&settings, &AppSettings::transitionStyleChanged, this, &SwitcherControlsView::showTransition);
    connect(&settings, &AppSettings::fadeDurationChanged, this, &SwitcherControlsView::showFadeDuration);
    connect(&settings, &AppSettings::sourceTileMinWidthChanged, this, &SwitcherControlsView::showTileWidth);
    connect(&settings, &AppSettings::callEnabledChanged, this,
            [this, &settings] { call_->setVisible(settings.callEnabled()); });
    connect(&state_, &AppState::isMultiviewChanged, this, &SwitcherControlsView::showLayout);
    // The signals above tell of later changes only, so each control is brought to its stored value
    // once here.
    call_->setVisible(settings.callEnabled());
    showTransition();
    showFadeDuration();
    showTileWidth();
    showLayout();
}

QString SwitcherControlsView::fadeDurationText(double seconds)
{
    // Not QString::asprintf, whose "%.2g" rounds 1.25 up to "1.3"; to_chars gives C's
    // digits in the C locale whatever the process's locale.
    char digits[32];
    // The precision counts significant digits, not decimals: 0.25 stays "0.25", 1.75 becomes "1.8"
    // and 2 becomes "2". The result is not null-terminated, so its length is taken from the end
    // pointer below.
    const auto written = std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::general, 2);
    if (written.ec != std::errc())
        return QStringLiteral("?s");
    return QString::fromLatin1(digits, written.ptr - digits) + QLatin1Char('s');
}

QString SwitcherControlsView::previewSizeHelp()
{
    return tr("Source preview size");
}

// The two tooltips of the layout switch are Danish in every language.
QString SwitcherControlsView::multiviewHelp()
{
    return QStringLiteral("Skift til stor multiviewer (tast V)");
}

QString SwitcherControlsView::mixerLayoutHelp()
{
    return QStringLiteral("Skift til mixer-layout (tast V)");
}

// The slider and its label show and hide together; while hidden they give up their room in the
// row, and the stored duration is untouched.
void SwitcherControlsView::showTransition()
{
    const bool fade = state_.settings().transitionStyle() == AppSettings::TransitionStyle::dissolve;
    fadeSlider_->setVisible(fade);
    fadeLabel_->setVisible(fade);
}

void SwitcherControlsView::showFadeDuration()
{
    const double seconds = state_.settings().fadeDuration();
    // Without the blocker, setValue() would emit valueChanged and store the slider's rounded or
    // clamped value over the real one. The knob still moves, as blocking stops only the signals.
    const QSignalBlocker quiet(fadeSlider_);
    // The knob goes to the nearest step while the label keeps the stored figure: 1.1 s gives 4.4,
    // so position 4 (1 s) beside "1.1s". A duration of 3 s gives 12, which the slider clamps to 8.
    fadeSlider_->setValue(int(std::lround(seconds * kFadeStepsPerSecond)));
    fadeLabel_->setText(fadeDurationText(seconds));
}

void SwitcherControlsView::showTileWidth()
{
    // Blocked for the same reason as the fade slider: a stored width of 400 puts the knob at 340
    // but must remain 400 in the settings.
    const QSignalBlocker quiet(tileWidthSlider_);
    tileWidthSlider_->setValue(int(std::lround(state_.settings().sourceTileMinWidth())));
}

void SwitcherControlsView::showLayout()
{
    const bool multiview = state_.isMultiview();
    // Symbol and tooltip both name the layout that a click leads to, not the one on screen, so
    // they must be changed as a pair.
    layoutSwitch_->setSymbol(multiview ? QStringLiteral("rectangle.leadinghalf.inset.filled")
                                       : QStringLiteral("square.grid.2x2"));
    layoutSwitch_->setToolTip(multiview ? mixerLayoutHelp() : multiviewHelp());
}

} // namespace kb
