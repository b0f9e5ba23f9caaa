/*
 * Shows the soundboard's state as a title, a badge and, while a sound plays, a progress view.
 * Timer ticks, show events and outside calls go through refresh(), which reads the model and hands
 * the content to display(). display() sets fonts and colours, makes or deletes the progress view
 * and then calls layoutContent(), which resizing also calls directly. content_ holds what was last
 * displayed, so a layout needs no new reading of the model.
 */
#include "ui/multiview/SoundboardTileView.h"

#include "ui/kit/DesignSystem.h"
#include "ui/multiview/DotBadge.h"
#include "ui/multiview/SoundboardTileProgressView.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kb {
namespace {

using DesignSystem::TextStyle;

DotBadge::Style soundboardBadgeStyle()
{
    DotBadge::Style style;
    style.font = DesignSystem::sansFont(DesignSystem::font(TextStyle::caption).pixelSize(), true);
    return style;
}

} // namespace

SoundboardTileView::SoundboardTileView(SoundboardTileModel model, QWidget* parent)
    : QWidget(parent)
    , model_(std::move(model))
{
    setObjectName(QStringLiteral("soundboardTile"));
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("soundboardTitle"));
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignCenter);
    badge_ = new DotBadge(QStringLiteral("SOUNDBOARD"), DesignSystem::gray(), soundboardBadgeStyle(), this);
    badge_->setObjectName(QStringLiteral("soundboardBadge"));
    timer_.setInterval(kRefreshMs);
    connect(&timer_, &QTimer::timeout, this, &SoundboardTileView::refresh);
    display(model_.content ? model_.content() : SoundboardTileContent{});
}

SoundboardTileView::~SoundboardTileView() = default;

void SoundboardTileView::refresh()
{
    display(model_.content ? model_.content() : SoundboardTileContent{});
}

void SoundboardTileView::display(const SoundboardTileContent& content)
{
    // Unchanged content costs no layout on the ticks. displayed_ lets the first call through even
    // when the content equals the default-constructed content_; otherwise the title would get no
    // text or font.
    if (displayed_ && content == content_)
        return;
    displayed_ = true;
    content_ = content;
    QPalette palette = title_->palette();
    if (content.playing) {
        title_->setFont(DesignSystem::sansFont(DesignSystem::font(TextStyle::title3).pixelSize(), true));
        // Takes the tile's own text colour again, since the idle branch leaves the title in the
        // secondary colour.
        palette.setColor(QPalette::WindowText, this->palette().color(QPalette::WindowText));
        if (!progress_) {
            progress_ = new SoundboardTileProgressView(content.playing->id, content.accent, content.playing->loop,
                                                       model_.playingSnapshot, this);
            // Made after the tile was shown, it must be shown itself.
            if (isVisible())
                progress_->show();
        } else {
            progress_->setSound(content.playing->id, content.accent, content.playing->loop);
        }
    } else {
        title_->setFont(DesignSystem::sansFont(DesignSystem::font(TextStyle::title2).pixelSize(), true));
        palette.setColor(QPalette::WindowText, DesignSystem::secondaryText());
        delete progress_;
        // The null pointer tells layoutContent() to centre the title alone, and the next sound to
        // make a new view.
        progress_ = nullptr;
    }
    title_->setPalette(palette);
    badge_->setDotColor(content.playing ? content.accent : DesignSystem::gray());
    // Must follow the font change, because eliding and the title's height are measured with the
    // title's current font.
    layoutContent();
}

void SoundboardTileView::layoutContent()
{
    const int inner = std::max(0, width() - 2 * kSidePadding);
    const QString text = content_.playing ? content_.playing->name : QStringLiteral("\u2013");
    // Elides from the full name in content_, not from the label's text, so a name cut on a small
    // tile comes back when the tile grows.
    title_->setText(title_->fontMetrics().elidedText(text, Qt::ElideRight, inner));
    const int titleHeight = title_->sizeHint().height();
    int columnHeight = titleHeight;
    QSize progressSize;
    if (progress_) {
        // A tile 400 wide leaves 372 inside the padding; the progress is held at 220 and starts at
        // x = 90. At 200 wide it takes all 172 and starts at 14.
        progressSize = QSize(std::min(inner, kMaximumProgressWidth), progress_->sizeHint().height());
        columnHeight += kColumnSpacing + progressSize.height();
    }
    // With a title 24 high and a progress 30 high the column is 24 + 8 + 30 = 62; in a tile 120
    // high the title starts at 29 and the progress at 61.
    int top = (height() - columnHeight) / 2;
    title_->setGeometry(kSidePadding, top, inner, titleHeight);
    if (progress_) {
        top += titleHeight + kColumnSpacing;
        progress_->setGeometry((width() - progressSize.width()) / 2, top, progressSize.width(), progressSize.height());
    }
    // On a small tile the badge's word gives way with "…" instead of running off the edge.
    badge_->setMaximumBadgeWidth(std::max(0, width() - 2 * kOverlayInset));
    badge_->move(kOverlayInset, kOverlayInset);
    // A progress view made later is stacked above its older siblings, so the badge is lifted again
    // at each layout.
    badge_->raise();
}

void SoundboardTileView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(shape, DesignSystem::canvasBackground());
    QColor border = DesignSystem::gray();
    border.setAlphaF(float(kBorderOpacity));
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    // A 1-pixel pen is centred on its path; half a pixel inwards the line fills exactly the
    // outermost pixels instead of being cut at the edge. The radius shrinks by the same half to
    // stay concentric with the fill.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius - 0.5, kCornerRadius - 0.5);
}

void SoundboardTileView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutContent();
}

void SoundboardTileView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The timer stands still while the tile is hidden, so the content may be out of date by now.
    refresh();
    timer_.start();
}

void SoundboardTileView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timer_.stop();
}

} // namespace kb
