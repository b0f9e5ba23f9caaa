/*
 * Lays out the marker tool bar and keeps it in step with the settings and the recorder. A change
 * of the marker definitions rebuilds the buttons; a change of the recording state or of the
 * markers only refreshes what is enabled and the count. The row's layout is the one list of
 * buttons, which markerButtons() reads back whenever they are needed. A click hands the preset's
 * position to the app state, while the count is read from the recorder and not kept here.
 */
#include "ui/audio/MarkerBarView.h"

#include "app/state/AppSettings.h"
#include "app/state/AppState.h"
#include "recording/RecordingCoordinator.h"
#include "ui/audio/AddTrackMenu.h"
#include "ui/audio/MarkerButton.h"
#include "ui/audio/TimelineMoment.h"
#include "ui/kit/DesignSystem.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include <cstdlib>

namespace kb {
namespace {

// The angle a mouse wheel reports for one notch (eighths of a degree).
constexpr int kWheelNotch = 120;

QLabel* captionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Keeps Qt from guessing the format, so text that looks like markup is shown as it stands.
    label->setTextFormat(Qt::PlainText);
    label->setFont(DesignSystem::font(DesignSystem::TextStyle::caption));
    QPalette look = label->palette();
    look.setColor(QPalette::WindowText, DesignSystem::secondaryText());
    label->setPalette(look);
    return label;
}

} // namespace

MarkerBarView::MarkerBarView(AppState& state, QWidget* parent)
    : QWidget(parent)
    , state_(state)
{
    setObjectName(QStringLiteral("markerBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);

    addTrack_ = AddTrackMenu::makeButton(state_, AddTrackMenu::Look::symbols, this);
    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::VLine);
    separator->setFixedHeight(kSeparatorHeight);
    separator->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 20);"));

    // Created without a parent because setWidget() below gives it to the scroll area, which then
    // owns it.
    row_ = new QWidget;
    row_->setObjectName(QStringLiteral("markerRow"));
    rowLayout_ = new QHBoxLayout(row_);
    rowLayout_->setContentsMargins(0, 0, 0, 0);
    rowLayout_->setSpacing(kSpacing);
    // Holds the row at its layout's size hint, so it grows and shrinks with the buttons. The
    // scroll area leaves that size alone because it is set not to resize its widget.
    rowLayout_->setSizeConstraint(QLayout::SetFixedSize);
    area_ = new QScrollArea(this);
    area_->setObjectName(QStringLiteral("markerArea"));
    area_->setFrameShape(QFrame::NoFrame);
    // A hidden scroll bar still keeps its range and value, and wheelEvent() scrolls the row
    // through them.
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setWidget(row_);
    area_->setWidgetResizable(false);
    area_->viewport()->setAutoFillBackground(false);
    area_->setFixedHeight(MarkerButton::kHeight);
    count_ = captionLabel(QString(), this);
    count_->setObjectName(QStringLiteral("markerCount"));

    layout->addWidget(addTrack_);
    layout->addWidget(separator);
    layout->addWidget(captionLabel(tr("Markers:"), this));
    // The stretch gives the spare width to the markers, which pushes the count to the right edge.
    layout->addWidget(area_, 1);
    layout->addWidget(count_);

    connect(&state_.settings(), &AppSettings::markerDefinitionsChanged, this, &MarkerBarView::rebuildButtons);
    connect(&state_.recorder(), &RecordingCoordinator::isRecordingChanged, this, &MarkerBarView::refresh);
    connect(&state_.recorder(), &RecordingCoordinator::timelineMarkersChanged, this, &MarkerBarView::refresh);
    // Also runs refresh(), so the bar is right from the start without waiting for a signal.
    rebuildButtons();
}

QString MarkerBarView::shortcutHint(int position)
{
    if (position < 0 || position >= kHintedPresets)
        return {};
    return tr("Ctrl+%1").arg(position + 1);
}

std::vector<MarkerButton*> MarkerBarView::markerButtons() const
{
    std::vector<MarkerButton*> buttons;
    for (int i = 0; i < rowLayout_->count(); ++i)
        if (auto* button = qobject_cast<MarkerButton*>(rowLayout_->itemAt(i)->widget()))
            buttons.push_back(button);
    return buttons;
}

void MarkerBarView::rebuildButtons()
{
    // The loop walks a separate vector, so it is not disturbed when each deleted button drops out
    // of the layout. Deleting at once matters: with deleteLater() the old buttons would still be
    // in the row when refresh() looks for them.
    for (MarkerButton* old : markerButtons())
        delete old;
    const auto& definitions = state_.settings().markerDefinitions();
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        const MarkerDefinition& definition = definitions[i];
        auto* button = new MarkerButton(QString::fromStdString(definition.name),
                                        timelineMarkerColor(std::string(rawValue(definition.color))),
                                        shortcutHint(int(i)), row_);
        // Captured by value, since the loop index is gone by the time of a click. The position
        // stays right because a change of the definitions rebuilds the buttons with new ones.
        const auto position = std::int64_t(i);
        connect(button, &QAbstractButton::clicked, this, [this, position] { state_.addMarker(position); });
        rowLayout_->addWidget(button);
    }
    // Brings the new buttons in line with the recorder now, as a change of presets need not be
    // followed by a recording signal.
    refresh();
}

void MarkerBarView::wheelEvent(QWheelEvent* event)
{
    // The marker row's own scroll area lets every vertical turn pass, having nothing to
    // scroll that way; here it moves the row sideways, down/right growing the position.
    QScrollBar* bar = area_->horizontalScrollBar();
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    // Picks the axis with the larger movement, the vertical one on a tie, so either wheel
    // direction moves the row.
    const auto dominant = [](QPoint delta) {
        return std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    };
    // Pixel deltas are used as they come. Otherwise a notch of 120 with 3 lines and a single step
    // of 20 moves 120 * 3 * 20 / 120 = 60 pixels; dividing last lets a part notch of 30 still move
    // 15 instead of rounding to 0.
    const int step = pixels.isNull()
                         ? dominant(angle) * QApplication::wheelScrollLines() * bar->singleStep() / kWheelNotch
                         : dominant(pixels);
    const int before = bar->value();
    // A turn down reports a negative delta, so subtracting it raises the value. The bar clamps the
    // result to its range, which is why an unchanged value means there was nowhere left to go.
    bar->setValue(before - step);
    // At an end (or with every marker in view) the wheel goes on to the timeline.
    event->setAccepted(bar->value() != before);
}

void MarkerBarView::refresh()
{
    const RecordingCoordinator& recorder = state_.recorder();
    for (MarkerButton* button : markerButtons())
        button->setEnabled(recorder.isRecording());
    const auto markers = std::int64_t(recorder.timelineMarkers().size());
    const bool counted = recorder.isRecording() && markers > 0;
    count_->setText(!counted ? QString() : markers == 1 ? tr("1 marker set") : tr("%1 markers set").arg(markers));
    // Hidden as well as emptied, because a hidden label takes neither width nor spacing from the
    // markers.
    count_->setVisible(counted);
}

} // namespace kb
