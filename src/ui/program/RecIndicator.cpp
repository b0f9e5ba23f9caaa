/*
 * Draws a badge whose text, dot and size hint all derive from the start date and from now_, the
 * clock's last reading, so one painting shows one moment. The clock is read at construction, at
 * each tick, when the start date changes and when the badge is shown. The timer is started by
 * showEvent and stopped by hideEvent.
 */
#include "ui/program/RecIndicator.h"

#include "ui/kit/DesignSystem.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace kb {

// The clock must be initialised before now_, which calls it; the order of the member declarations
// ensures this.
RecIndicator::RecIndicator(std::optional<TimePoint> startDate, Clock clock, QWidget* parent)
    : QWidget(parent)
    , startDate_(startDate)
    , clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); }))
    , now_(clock_())
{
    setObjectName(QStringLiteral("recIndicator"));
    // Mouse events pass through to what lies beneath the badge.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    adjustSize();
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, &RecIndicator::tick);
}

QString RecIndicator::elapsedString(const std::optional<TimePoint>& start, TimePoint now)
{
    std::int64_t seconds = 0;
    if (start) {
        // duration_cast truncates toward zero, so the second before the zero reads 0 too.
        seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *start).count();
        // A clock set back behind the start would give a negative count; it is held at 0.
        seconds = std::max<std::int64_t>(seconds, 0);
    }
    // 3725 s gives 1 hour, 62 - 60 = 2 minutes and 5 seconds: "01:02:05". The field width of 2 is
    // a minimum, so larger hours keep their digits.
    const std::int64_t hours = seconds / 3600;
    const std::int64_t minutes = seconds / 60 - 60 * hours;
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

bool RecIndicator::isDotDimmed(TimePoint now)
{
    // 1500 to 1999 ms give 3, which is odd and so dimmed; 2000 ms gives 4, which is bright. The
    // phase comes from the clock, not from the recording's start.
    const auto halfSeconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() / 500;
    return halfSeconds % 2 != 0;
}

void RecIndicator::setStartDate(std::optional<TimePoint> startDate)
{
    // ProgramView passes the date at each refresh, so an unchanged one costs no resizing or
    // repainting.
    if (startDate == startDate_)
        return;
    startDate_ = startDate;
    // A new start is measured against a fresh time, not against the last tick, which may lie
    // before it.
    now_ = clock_();
    adjustSize();
    update();
}

QString RecIndicator::text() const
{
    return tr("REC %1").arg(elapsedString(startDate_, now_));
}

QSize RecIndicator::sizeHint() const
{
    // The font and the horizontal offsets must match those in paintEvent, or the text would not
    // fit the badge.
    const QFontMetrics metrics(DesignSystem::monoFont(kTextPixelSize, true));
    const int width = kPaddingX + kDotSize + kSpacing + metrics.horizontalAdvance(text()) + kPaddingX;
    const int height = std::max(kDotSize, metrics.height()) + 2 * kPaddingY;
    return {width, height};
}

void RecIndicator::tick()
{
    // Measured before now_ moves on, because the hint depends on the text and so on now_.
    const QSize before = sizeHint();
    now_ = clock_();
    // "99:59:59" to "100:00:00" widens the badge.
    if (sizeHint() != before)
        adjustSize();
    update();
}

void RecIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    QPainterPath capsule;
    // A radius of half the height makes both ends half circles.
    capsule.addRoundedRect(area, area.height() / 2, area.height() / 2);
    painter.fillPath(capsule, QColor::fromRgbF(0, 0, 0, float(kBackgroundOpacity)));

    QColor dot = DesignSystem::red();
    dot.setAlphaF(dotDimmed() ? float(kDimmedDotOpacity) : 1.0f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot);
    const double centreY = area.center().y();
    painter.drawEllipse(QRectF(kPaddingX, centreY - kDotSize / 2.0, kDotSize, kDotSize));

    painter.setFont(DesignSystem::monoFont(kTextPixelSize, true));
    painter.setPen(Qt::white);
    const QRectF textArea(kPaddingX + kDotSize + kSpacing, 0, area.width() - kPaddingX - kDotSize - kSpacing,
                          area.height());
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, text());
}

void RecIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // No ticks arrive while hidden, so the time is read again before the first painting.
    now_ = clock_();
    timer_.start();
}

void RecIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timer_.stop();
}

} // namespace kb
