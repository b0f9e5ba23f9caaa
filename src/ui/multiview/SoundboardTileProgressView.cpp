/*
 * Draws the time left and a progress bar for one sound, polling a snapshot function on a timer.
 * refresh() turns the snapshot into progress_ and remaining_, and painting uses only these cached
 * values, so the text and the bar come from the same reading. The timer runs between the show and
 * hide events.
 */
#include "ui/multiview/SoundboardTileProgressView.h"

#include "ui/kit/DesignSystem.h"
#include "ui/kit/SoundRemainingLabel.h"
#include "ui/kit/SymbolIcon.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

namespace kb {
namespace {

QFont progressLabelFont()
{
    return DesignSystem::monoFont(SoundboardTileProgressView::kLabelPixelSize, true);
}

int repeatSymbolSize()
{
    return DesignSystem::font(DesignSystem::TextStyle::caption).pixelSize() + 2;
}

QString loopHelpText()
{
    return SoundboardTileProgressView::tr("Loop: remaining time of the current pass");
}

void progressCapsule(QPainter& painter, const QRectF& box, const QColor& colour)
{
    QPainterPath path;
    path.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(path, colour);
}

} // namespace

SoundboardTileProgressView::SoundboardTileProgressView(const QUuid& soundID, const QColor& accent, bool loop,
                                                       SnapshotReader snapshot, QWidget* parent)
    : QWidget(parent)
    , soundID_(soundID)
    , accent_(accent)
    , loop_(loop)
    , snapshot_(std::move(snapshot))
{
    setObjectName(QStringLiteral("soundboardProgress"));
    timer_.setInterval(kRefreshMs);
    connect(&timer_, &QTimer::timeout, this, &SoundboardTileProgressView::refresh);
    refresh();
}

// The guard keeps a zero length out of the division. For example, 48000 of 192000 frames give
// 0.25, and a position past the end is held at 1.
double SoundboardTileProgressView::progress(const std::optional<Snapshot>& snapshot)
{
    if (!snapshot || snapshot->totalFrames <= 0)
        return 0;
    // Both counts would be divided by the same rate: the ratio is the frames'.
    return std::clamp(double(snapshot->positionFrames) / double(snapshot->totalFrames), 0.0, 1.0);
}

void SoundboardTileProgressView::setSound(const QUuid& soundID, const QColor& accent, bool loop)
{
    // The tile may pass the same sound again when something else in its content changed; then
    // neither layout nor snapshot needs work.
    if (soundID == soundID_ && accent == accent_ && loop == loop_)
        return;
    soundID_ = soundID;
    accent_ = accent;
    loop_ = loop;
    // The size hint depends on loop_, because the repeat symbol adds to the width.
    updateGeometry();
    refresh();
}

void SoundboardTileProgressView::refresh()
{
    std::optional<Snapshot> snapshot = snapshot_ ? snapshot_() : std::nullopt;
    // The renderer may already report another sound than the one this view was given. Dropping
    // that snapshot before both values are derived keeps a foreign time and progress off the
    // screen.
    if (snapshot && snapshot->soundID != soundID_)
        snapshot.reset();
    progress_ = progress(snapshot);
    remaining_ = soundRemainingLabel(snapshot);
    update();
}

double SoundboardTileProgressView::fillWidth() const
{
    // At 200 pixels wide, a progress of 0.25 gives 50 pixels, while 0.005 would give 1 and is
    // raised to 2.
    return std::max(kMinimumFillWidth, progress_ * width());
}

int SoundboardTileProgressView::labelHeight() const
{
    return QFontMetrics(progressLabelFont()).height();
}

QRectF SoundboardTileProgressView::repeatRect() const
{
    const int labelWidth = QFontMetrics(progressLabelFont()).horizontalAdvance(remaining_);
    const int size = repeatSymbolSize();
    // Placed after the text as it reads now, so the symbol moves when the label's width changes.
    // Painting and the tooltip test share this rectangle and therefore agree.
    return {double(labelWidth + kLabelSpacing), (labelHeight() - size) / 2.0, double(size), double(size)};
}

QSize SoundboardTileProgressView::sizeHint() const
{
    // Measures a fixed sample instead of the current text, so the hint stays the same while the
    // time counts down.
    const int labelWidth = QFontMetrics(progressLabelFont()).horizontalAdvance(QStringLiteral("-00:00"));
    return {labelWidth + (loop_ ? kLabelSpacing + repeatSymbolSize() : 0), labelHeight() + kLineSpacing + kBarHeight};
}

QSize SoundboardTileProgressView::minimumSizeHint() const
{
    return {kBarHeight, sizeHint().height()};
}

bool SoundboardTileProgressView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (loop_ && repeatRect().contains(help->pos()))
            QToolTip::showText(help->globalPos(), loopHelpText(), this);
        else
            QToolTip::hideText();
        // The tooltip event counts as handled outside the symbol too, after any open tooltip was
        // hidden.
        return true;
    }
    return QWidget::event(event);
}

void SoundboardTileProgressView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(progressLabelFont());
    painter.setPen(DesignSystem::secondaryText());
    painter.drawText(QRect(0, 0, width(), labelHeight()), Qt::AlignLeft | Qt::AlignVCenter, remaining_);
    if (loop_)
        SymbolIcon::paint(painter, repeatRect(), QStringLiteral("repeat"), DesignSystem::secondaryText());

    const QRectF bar(0, labelHeight() + kLineSpacing, width(), kBarHeight);
    progressCapsule(painter, bar, QColor::fromRgbF(1, 1, 1, 0.12f));
    // The minimum fill can exceed a very narrow view: at 1 pixel wide fillWidth() still gives 2,
    // and the cap keeps the capsule inside the bar.
    progressCapsule(painter, QRectF(bar.left(), bar.top(), std::min(double(width()), fillWidth()), kBarHeight), accent_);
}

void SoundboardTileProgressView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The first tick comes only after a full interval, so values left from before the view was
    // hidden are replaced at once.
    refresh();
    timer_.start();
}

void SoundboardTileProgressView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timer_.stop();
}

} // namespace kb
