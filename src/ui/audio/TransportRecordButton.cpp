/*
 * Draws a ring with a dot or a rounded square inside, chosen by the one flag that setRecording()
 * stores. A click does not change that flag; the owner has to call setRecording() for the face to
 * follow.
 */
#include "ui/audio/TransportRecordButton.h"

#include "ui/kit/DesignSystem.h"

#include <QPainter>

namespace kb {

TransportRecordButton::TransportRecordButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("recordButton"));
    setFixedSize(kRingSize, kRingSize);
    setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it is, and the space bar cannot press the button by
    // way of the focus.
    setFocusPolicy(Qt::NoFocus);
    // Called for the tool tip, which has no text before this.
    setRecording(false);
}

void TransportRecordButton::setRecording(bool recording)
{
    recording_ = recording;
    setToolTip(recording ? tr("Stop recording (Ctrl+R)") : tr("Start recording (Ctrl+R)"));
    update();
}

void TransportRecordButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Converted to QRectF first: the centre is then exactly 15, where the integer QRect would give
    // 14.
    const QPointF centre = QRectF(rect()).center();
    QColor ring = DesignSystem::red();
    ring.setAlphaF(float(kRingOpacity));
    painter.setPen(QPen(ring, kRingWidth));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the circle: radius (30 - 2) / 2 = 14 plus half the pen reaches 15, the
    // edge of the frame.
    const double ringRadius = (kRingSize - kRingWidth) / 2;
    painter.drawEllipse(centre, ringRadius, ringRadius);

    painter.setPen(Qt::NoPen);
    painter.setBrush(DesignSystem::red());
    if (recording_) {
        const QRectF square(centre.x() - kSquareSize / 2.0, centre.y() - kSquareSize / 2.0, kSquareSize, kSquareSize);
        painter.drawRoundedRect(square, kSquareRadius, kSquareRadius);
    } else {
        painter.drawEllipse(centre, kDotSize / 2.0, kDotSize / 2.0);
    }
}

} // namespace kb
