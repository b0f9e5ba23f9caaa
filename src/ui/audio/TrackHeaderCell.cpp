/*
 * Holds a header view in a cell that can grow taller than the header. The header keeps its fixed
 * place at the top; setRowHeight() resizes only the cell, and paintEvent() continues the colour
 * bar and the edge line through the space left below.
 */
#include "ui/audio/TrackHeaderCell.h"

#include "capture/audio/AudioTrack.h"
#include "ui/audio/TrackHeaderView.h"
#include "ui/kit/DesignSystem.h"

#include <QPainter>

namespace kb {

TrackHeaderCell::TrackHeaderCell(TrackHeaderView* header, int width, int laneHeight, QWidget* parent)
    : QWidget(parent)
    , header_(header)
    , laneHeight_(laneHeight)
{
    setObjectName(QStringLiteral("trackHeaderCell"));
    header_->setParent(this);
    header_->setGeometry(0, 0, width, laneHeight);
    setFixedSize(width, laneHeight);
    // The filler belongs to this cell, not to the header, so a colour change needs a repaint here
    // too.
    connect(header_->track().get(), &AudioTrack::colorIndexChanged, this, qOverload<>(&QWidget::update));
}

void TrackHeaderCell::setRowHeight(int height)
{
    setFixedHeight(std::max(height, laneHeight_));
}

void TrackHeaderCell::paintEvent(QPaintEvent*)
{
    if (height() <= laneHeight_)
        return;
    QPainter painter(this);
    const QRect filler(0, laneHeight_, width(), height() - laneHeight_);
    painter.fillRect(filler, QColor(0, 0, 0, int(255 * kFillerOpacity)));
    painter.fillRect(QRect(filler.left(), filler.top(), kColorBarWidth, filler.height()),
                     DesignSystem::trackColor(header_->track()->colorIndex()));
    QColor line = Qt::white;
    line.setAlphaF(0.08f);
    // QRect::right() is left + width - 1, so the line covers the last pixel column inside the
    // cell.
    painter.fillRect(QRect(filler.right(), filler.top(), 1, filler.height()), line);
}

} // namespace kb
