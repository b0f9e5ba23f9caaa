/*
 * Shows how far one sound has played, from values cached by a timer. Each tick() takes a single
 * snapshot and derives both the fraction and the remaining text from it, so the two agree.
 * paintEvent() draws from those cached values and leaves the renderer alone, however often the
 * widget is repainted.
 */
#include "ui/audio/SoundProgressView.h"

#include "ui/kit/DesignSystem.h"
#include "ui/kit/SoundRemainingLabel.h"

#include <QPainter>

#include <algorithm>

namespace kb {

SoundProgressView::SoundProgressView(const QUuid& soundID, QColor accent, const SoundboardRenderer& renderer,
                                     QWidget* parent)
    : QWidget(parent)
    , soundID_(soundID)
    , accent_(accent)
    , renderer_(renderer)
{
    setObjectName(QStringLiteral("soundProgress"));
    setFixedHeight(kHeight);
    connect(&timer_, &QTimer::timeout, this, &SoundProgressView::tick);
    timer_.start(kTickMs);
    // The timer first fires after a full interval, so the first reading is taken here.
    tick();
}

double SoundProgressView::fraction(const std::optional<SoundboardRenderer::PlayingSnapshot>& snapshot)
{
    if (!snapshot)
        return 0;
    // Both values are divided by the same rate: 24000 of 96000 frames at 48000 is 0.5 s of 2 s, a
    // fraction of 0.25.
    const double rate = snapshot->sampleRate > 1 ? snapshot->sampleRate : 1.0;
    const double total = double(snapshot->totalFrames) / rate;
    const double position = double(snapshot->positionFrames) / rate;
    return total > 0 ? std::min(1.0, position / total) : 0.0;
}

std::optional<SoundboardRenderer::PlayingSnapshot> SoundProgressView::snapshot() const
{
    auto snapshot = renderer_.playingSnapshot();
    if (snapshot && snapshot->soundID != soundID_)
        return std::nullopt;
    return snapshot;
}

void SoundProgressView::tick()
{
    const auto now = snapshot();
    fraction_ = fraction(now);
    remaining_ = soundRemainingLabel(now);
    update();
}

void SoundProgressView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = DesignSystem::monoFont(kTextSize);
    const int textWidth = QFontMetrics(font).horizontalAdvance(remaining_);
    // The bar takes the width the text leaves, and none at all when the text alone fills the
    // widget.
    const double barWidth = std::max(0, width() - textWidth - kSpacing);
    const double top = (height() - kBarHeight) / 2.0;
    const double radius = kBarHeight / 2.0;
    painter.setPen(Qt::NoPen);
    QColor track = Qt::white;
    track.setAlphaF(0.12f);
    painter.setBrush(track);
    painter.drawRoundedRect(QRectF(0, top, barWidth, kBarHeight), radius, radius);
    painter.setBrush(accent_);
    // At fraction 0 this still draws 2 pixels.
    painter.drawRoundedRect(QRectF(0, top, std::max(fraction_ * barWidth, 2.0), kBarHeight), radius, radius);

    painter.setFont(font);
    painter.setPen(DesignSystem::secondaryText());
    painter.drawText(QRectF(barWidth + kSpacing, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     remaining_);
}

} // namespace kb
