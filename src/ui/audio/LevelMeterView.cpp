/*
 * Paints a vertical level bar from a stored level, clip state and opacity. The setters ask for a
 * repaint only when a value differs from the stored one. paintEvent() then gets the height from
 * fillFraction() and the colour from fillColor(), which are static and depend on their arguments
 * alone.
 */
#include "ui/audio/LevelMeterView.h"

#include "ui/kit/DesignSystem.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kb {
namespace {

constexpr double kBarRedAboveDB = -6;
constexpr double kBarYellowAboveDB = -18;
constexpr double kBarBackgroundOpacity = 0.6;

// Zero and negative levels have no finite logarithm, so both conversions to decibels below ask
// this first.
bool audible(float level)
{
    return std::isfinite(level) && level > 0;
}

} // namespace

LevelMeterView::LevelMeterView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LevelMeterView::setLevel(float level, bool clipping)
{
    if (level == level_ && clipping == clipping_)
        return;
    level_ = level;
    clipping_ = clipping;
    update();
}

void LevelMeterView::setOpacity(double opacity)
{
    if (opacity == opacity_)
        return;
    opacity_ = opacity;
    update();
}

double LevelMeterView::fillFraction(float level)
{
    if (!audible(level))
        return 0;
    const double dB = 20 * std::log10(double(level));
    // Maps the floor to 0 and 0 dB to 1: a level of 0.5 is about -6.02 dB, and 41.98 / 48 fills
    // about 0.87 of the height.
    return std::clamp((dB - kFloorDB) / -kFloorDB, 0.0, 1.0);
}

QColor LevelMeterView::fillColor(float level, bool clipping)
{
    // The clip state outranks the level, so a quiet level is still red while the track clips.
    if (clipping)
        return DesignSystem::red();
    if (!audible(level))
        return DesignSystem::green();
    const double dB = 20 * std::log10(double(level));
    // The limits themselves belong to the lower colour: exactly -6 dB is yellow.
    if (dB > kBarRedAboveDB)
        return DesignSystem::red();
    return dB > kBarYellowAboveDB ? DesignSystem::yellow() : DesignSystem::green();
}

void LevelMeterView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    const QRectF box = rect();
    QPainterPath clip;
    clip.addRoundedRect(box, kCornerRadius, kCornerRadius);
    painter.setClipPath(clip);
    painter.fillRect(box, QColor::fromRgbF(0, 0, 0, kBarBackgroundOpacity));
    const double filled = box.height() * fillFraction(level_);
    // y grows downwards, so the bar starts at height - filled to stand on the bottom edge.
    if (filled > 0)
        painter.fillRect(QRectF(0, box.height() - filled, box.width(), filled), fillColor(level_, clipping_));
}

} // namespace kb
