/*
 * Shows the source settings and keeps controls and application state in step in both directions. A
 * control writes to the settings when the operator uses it; the settings' change signals lead back
 * to showTransition(), showFade() and the checkbox handler, which read the stored value again and
 * draw it. Those return paths must not write, so they block signals or rely on clicked, which
 * setChecked() doesn't emit. The constructor connects everything first and then draws each part
 * once. The NDI status has no signal here and is read at construction and at each non-spontaneous
 * show.
 */
#include "ui/settings/SourcesSettingsTab.h"

#include "app/state/AppState.h"
#include "recording/RecordingCoordinator.h"
#include "ui/kit/DesignSystem.h"
#include "ui/settings/SettingsForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

#include <cmath>

namespace kb {
namespace {

using Style = AppSettings::TransitionStyle;

QToolButton* segment(const QString& text, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setCheckable(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setMinimumWidth(64);
    return button;
}

} // namespace

SourcesSettingsTab::SourcesSettingsTab(AppState& state, QWidget* parent)
    : QWidget(parent)
    , state_(state)
{
    setObjectName(QStringLiteral("sourcesSettings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* column = SettingsForm::column(this);
    layout->addWidget(column);
    AppSettings& settings = state_.settings();

    QFormLayout& sources = SettingsForm::form(*SettingsForm::addSection(*column, tr("Video sources")));
    SettingsForm::addCaptionRow(
        sources, tr("Sources are added with \"Add Source\" in the main window (DeckLink inputs, NDI sources, "
                    "cameras, test patterns) and removed/reordered via right-click. Selected DeckLink inputs are "
                    "remembered and restored on next launch."));
    demo_ = new QCheckBox(tr("Use demo sources when no DeckLink devices are found"));
    sources.addRow(demo_);
    reload_ = new QPushButton(tr("Reload Sources"));
    sources.addRow(reload_);
    connect(demo_, &QCheckBox::toggled, &settings, &AppSettings::setUseDemoSources);
    connect(reload_, &QPushButton::clicked, &state_, &AppState::rebuildSources);

    QFormLayout& status = SettingsForm::form(*SettingsForm::addSection(*column, tr("Source status")));
    deckLink_ = SettingsForm::caption(QString());
    ndi_ = SettingsForm::caption(QString());
    status.addRow(tr("DeckLink"), deckLink_);
    status.addRow(tr("NDI"), ndi_);
    QLabel* note = SettingsForm::caption(tr("NDI\u00ae is a registered trademark of Vizrt NDI AB."));
    note->setFont(DesignSystem::font(DesignSystem::TextStyle::caption2));
    QPalette colours = note->palette();
    colours.setColor(QPalette::WindowText, DesignSystem::tertiaryText());
    note->setPalette(colours);
    status.addRow(note);

    QFormLayout& switching = SettingsForm::form(*SettingsForm::addSection(*column, tr("Switching")));
    QWidget* styles = SettingsForm::row(nullptr, 0);
    // The group is exclusive by default, so checking one segment unchecks the other. Owned by the
    // row, it is deleted with it.
    auto* group = new QButtonGroup(styles);
    // The segments show the styles' raw values as they are.
    cut_ = segment(AppSettings::rawValue(Style::cut), styles);
    fade_ = segment(AppSettings::rawValue(Style::dissolve), styles);
    for (QToolButton* button : {cut_, fade_}) {
        group->addButton(button);
        SettingsForm::rowLayout(*styles).addWidget(button);
    }
    // The stretch takes the spare width and keeps the segments at the left; addStretch() needs the
    // cast, as rowLayout() returns a plain QLayout.
    static_cast<QHBoxLayout&>(SettingsForm::rowLayout(*styles)).addStretch(1);
    // HexArgb keeps the divider's alpha, which a plain name() drops. The colours are written into
    // the sheet once, at construction.
    styles->setStyleSheet(QStringLiteral("QToolButton { padding: 2px 8px; border: 1px solid %1; "
                                         "border-radius: 3px; background: %2; }"
                                         "QToolButton:checked { background: %3; color: white; }")
                              .arg(DesignSystem::divider().name(QColor::HexArgb),
                                   palette().color(QPalette::Button).name(),
                                   palette().color(QPalette::Highlight).name()));
    switching.addRow(tr("Transition"), styles);
    connect(cut_, &QToolButton::clicked, &settings, [&settings] { settings.setTransitionStyle(Style::cut); });
    connect(fade_, &QToolButton::clicked, &settings, [&settings] { settings.setTransitionStyle(Style::dissolve); });

    fadeRow_ = SettingsForm::row();
    slider_ = new QSlider(Qt::Horizontal, fadeRow_);
    // Set before valueChanged is connected: the range lifts the slider's initial 0 to 1, which
    // would otherwise store 0.25 s as the duration.
    slider_->setRange(1, kFadeSteps);
    slider_->setPageStep(1);
    fadeLabel_ = new QLabel(fadeRow_);
    fadeLabel_->setTextFormat(Qt::PlainText);
    fadeLabel_->setFont(DesignSystem::monoFont(12));
    fadeLabel_->setFixedWidth(kFadeLabelWidth);
    fadeLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SettingsForm::rowLayout(*fadeRow_).addWidget(slider_);
    SettingsForm::rowLayout(*fadeRow_).addWidget(fadeLabel_);
    switching.addRow(tr("Fade duration"), fadeRow_);
    // Only a move of the slider writes: showing a value off the steps leaves it stored as is.
    connect(slider_, &QSlider::valueChanged, &settings,
            [&settings](int step) { settings.setFadeDuration(step * kFadeStepSeconds); });

    connect(&settings, &AppSettings::useDemoSourcesChanged, this, [this] {
        // Without the blocker, setChecked() would emit toggled and set the value again from inside
        // its own change signal.
        const QSignalBlocker quiet(demo_);
        demo_->setChecked(state_.settings().useDemoSources());
    });
    connect(&settings, &AppSettings::transitionStyleChanged, this, &SourcesSettingsTab::showTransition);
    connect(&settings, &AppSettings::fadeDurationChanged, this, &SourcesSettingsTab::showFade);
    connect(&state_, &AppState::deckLinkStatusChanged, this,
            [this] { deckLink_->setText(state_.deckLinkStatus()); });
    connect(&state_.recorder(), &RecordingCoordinator::isRecordingChanged, this, &SourcesSettingsTab::showRecording);

    demo_->setChecked(settings.useDemoSources());
    deckLink_->setText(state_.deckLinkStatus());
    refreshNdiStatus();
    showRecording();
    showTransition();
    showFade();
}

SourcesSettingsTab::~SourcesSettingsTab() = default;

QString SourcesSettingsTab::fadeText(double seconds)
{
    // QString::number ignores the locale: "0.60 s" under da_DK too.
    return QString::number(seconds, 'f', 2) + QStringLiteral(" s");
}

void SourcesSettingsTab::refreshNdiStatus()
{
    ndi_->setText(state_.ndiFinder().statusDescription());
}

void SourcesSettingsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        refreshNdiStatus();
}

void SourcesSettingsTab::showRecording()
{
    reload_->setEnabled(!state_.recorder().isRecording());
}

void SourcesSettingsTab::showTransition()
{
    const bool fade = state_.settings().transitionStyle() == Style::dissolve;
    // The checked button of an exclusive group can't be unchecked directly: going from Cut to
    // Fade, the first call does nothing, and the second checks Fade and thereby unchecks Cut.
    cut_->setChecked(!fade);
    fade_->setChecked(fade);
    // addRow() made the section the parent of fadeRow_, and the section's layout is the form, so
    // this works only once the row was added. setRowVisible() takes the "Fade duration" label
    // along; hiding the widget alone would leave it standing.
    auto& form = *static_cast<QFormLayout*>(fadeRow_->parentWidget()->layout());
    form.setRowVisible(fadeRow_, fade);
}

void SourcesSettingsTab::showFade()
{
    const double seconds = state_.settings().fadeDuration();
    // A stored 0.6 gives 0.6 / 0.25 = 2.4, so step 2; unblocked, that move would write 2 * 0.25 =
    // 0.5 over the stored 0.6. The label gets the stored seconds, not the step. A value beyond the
    // range, such as 3.0 (step 12), is held at 8 by the slider.
    const QSignalBlocker quiet(slider_);
    slider_->setValue(int(std::lround(seconds / kFadeStepSeconds)));
    fadeLabel_->setText(fadeText(seconds));
}

} // namespace kb
