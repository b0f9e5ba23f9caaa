/*
 * Shows one source's live picture with badges over it and cuts the program to that source on a
 * left click. Signals from the state, the recorder and the source all lead to refresh, which reads
 * every value anew and then lays out the overlays, so it does not matter which one fired. A resize
 * repeats only the geometry. The click changes nothing here directly: the red border follows once
 * the state reports the new program source.
 */
#include "ui/multiview/MultiviewTileView.h"

#include "app/sources/ManagedVideoSource.h"
#include "app/state/AppState.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/FrameView.h"
#include "ui/multiview/DotBadge.h"
#include "ui/program/RecIndicator.h"
#include "ui/sources/SourceArmButton.h"

#include <QMouseEvent>

namespace kb {
namespace {

QColor multiviewIdleGray(double opacity)
{
    QColor gray = DesignSystem::gray();
    gray.setAlphaF(float(opacity));
    return gray;
}

DotBadge::Style cameraBadgeStyle()
{
    DotBadge::Style style;
    // pixelSize() is -1 for a font set in points, so this relies on the caption font being set in
    // pixels.
    style.font = DesignSystem::sansFont(DesignSystem::font(DesignSystem::TextStyle::caption).pixelSize(), true);
    return style;
}

DotBadge::Style recordBadgeStyle()
{
    DotBadge::Style style;
    style.dotSize = 6;
    style.font = DesignSystem::sansFont(9, true);
    style.font.setWeight(QFont::Black);
    style.letterSpacing = 1;
    style.spacing = 5;
    style.paddingX = 7;
    style.paddingY = 3;
    style.radius = 3;
    return style;
}

} // namespace

MultiviewTileView::MultiviewTileView(AppState& state, std::shared_ptr<ManagedVideoSource> source,
                                     int shortcutNumber, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , source_(std::move(source))
    , shortcutNumber_(shortcutNumber)
{
    setObjectName(QStringLiteral("multiviewTile"));
    // The source must not be null, as it is used from here on without a check. The shared pointer
    // keeps it alive as long as the tile.
    preview_ = new FrameView(source_->frameStore(), kPreviewFPS, this);
    preview_->setObjectName(QStringLiteral("multiviewPreview"));
    preview_->setCornerRadius(kCornerRadius);
    camera_ = new DotBadge(QString(), DesignSystem::gray(), cameraBadgeStyle(), this);
    camera_->setObjectName(QStringLiteral("cameraBadge"));
    // Made without a parent; setTrailing makes it a child of the camera badge, which then owns it.
    arm_ = new SourceArmButton(source_, state.recorder());
    camera_->setTrailing(arm_);
    record_ = new DotBadge(tr("RECORD"), DesignSystem::red(), recordBadgeStyle(), this);
    record_->setObjectName(QStringLiteral("recordBadge"));
    rec_ = new RecIndicator(state.recorder().recordStartDate(), {}, this);
    rec_->setObjectName(QStringLiteral("multiviewRec"));

    RecordingCoordinator& recorder = state.recorder();
    connect(&state, &AppState::programSourceIDChanged, this, &MultiviewTileView::refresh);
    connect(&recorder, &RecordingCoordinator::isRecordingChanged, this, &MultiviewTileView::refresh);
    connect(&recorder, &RecordingCoordinator::recordStartDateChanged, this, &MultiviewTileView::refresh);
    // With `this` as the receiver, the connections end with the tile even if the source lives on.
    connect(source_.get(), &ManagedVideoSource::nameChanged, this, &MultiviewTileView::refresh);
    connect(source_.get(), &ManagedVideoSource::isArmedForRecordingChanged, this, &MultiviewTileView::refresh);
    // Signals report only later changes, and the camera badge was created with empty text, so the
    // first state is read here.
    refresh();
}

MultiviewTileView::~MultiviewTileView() = default;

QString MultiviewTileView::cameraText(int shortcutNumber, const QString& name)
{
    return tr("CAM %1 \u2013 %2").arg(QString::number(shortcutNumber), name);
}

void MultiviewTileView::setShortcutNumber(int number)
{
    if (number == shortcutNumber_)
        return;
    shortcutNumber_ = number;
    refresh();
}

bool MultiviewTileView::isOnAir() const
{
    // An empty program ID means that no source is on air, so no tile matches.
    const auto& program = state_.programSourceID();
    return program && *program == source_->id();
}

bool MultiviewTileView::isRecordBadgeShown() const
{
    // Asks for the widget's own hidden flag. isVisible() would also be false whenever a parent is
    // not showing, whatever refresh had decided.
    return !record_->isHidden();
}

bool MultiviewTileView::isRecIndicatorShown() const
{
    return !rec_->isHidden();
}

void MultiviewTileView::refresh()
{
    const bool onAir = isOnAir();
    const RecordingCoordinator& recorder = state_.recorder();
    preview_->setInnerBorder(onAir ? DesignSystem::red() : multiviewIdleGray(kIdleBorderOpacity),
                             onAir ? kOnAirBorderWidth : 1);
    camera_->setDotColor(onAir ? DesignSystem::red() : DesignSystem::gray());
    camera_->setText(cameraText(shortcutNumber_, source_->name()));
    rec_->setStartDate(recorder.recordStartDate());
    // The two indicators are independent while recording: this one needs the source on air, the
    // RECORD badge needs it armed. An armed source that is off air shows RECORD alone.
    rec_->setVisible(onAir && recorder.isRecording());
    record_->setVisible(recorder.isRecording() && source_->isArmedForRecording());
    // Comes last, because the camera badge's room depends on whether the REC indicator was just
    // shown or hidden.
    layoutOverlays();
}

void MultiviewTileView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    preview_->setGeometry(rect());
    layoutOverlays();
}

void MultiviewTileView::layoutOverlays()
{
    const int inset = kOverlayInset;
    const QSize recSize = rec_->sizeHint();
    rec_->setGeometry(width() - inset - recSize.width(), inset, recSize.width(), recSize.height());
    // The camera badge gives way to the REC badge beside it.
    const int recRoom = rec_->isHidden() ? 0 : recSize.width() + inset;
    // Were the inset 8 and the REC badge 60 wide, a tile of 300 would leave 300 - 16 - 68 = 216
    // for the camera badge; with REC hidden it would be 284.
    camera_->setMaximumBadgeWidth(std::max(0, width() - 2 * inset - recRoom));
    camera_->move(inset, inset);
    // Only moved, not sized: a DotBadge keeps itself at its size hint. Its height is needed to set
    // it against the bottom edge.
    record_->move(inset, height() - inset - record_->height());
    // Keeps the overlays above the preview, which fills the tile. The REC indicator is raised last
    // and so lies on top where they overlap.
    camera_->raise();
    record_->raise();
    rec_->raise();
}

void MultiviewTileView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // The base class ignores the press, so it travels on to the parent widget.
        QWidget::mousePressEvent(event);
        return;
    }
    // Accepting keeps the press from the parent. The cut happens on the press itself, without
    // waiting for the release.
    event->accept();
    state_.cut(source_->id());
}

} // namespace kb
