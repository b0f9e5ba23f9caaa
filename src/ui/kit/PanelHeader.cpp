/*
 * Lays out a fixed-height bar as a row of title, stretch and optional trailing widget, and paints
 * its background. The divider is a child outside that row: resizeEvent places it by hand, and both
 * resizeEvent and setTrailing raise it above its siblings.
 */
#include "ui/kit/PanelHeader.h"

#include "ui/kit/DesignSystem.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace kb {
namespace {

// The divider, a child of its own so that it is painted after (over) the header's other
// children; it takes no pointer input.
class HeaderDivider final : public QWidget {
public:
    explicit HeaderDivider(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), DesignSystem::divider());
    }
};

} // namespace

PanelHeader::PanelHeader(const QString& title, QWidget* trailing, QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // paintEvent fills the whole rectangle, so Qt need not erase the background first; a paint
    // that left pixels out would show stale ones.
    setAttribute(Qt::WA_OpaquePaintEvent);

    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("panelTitle"));
    title_->setTextFormat(Qt::PlainText);
    QFont titleFont = DesignSystem::sansFont(kTitlePixelSize, true);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, kTitleLetterSpacing);
    title_->setFont(titleFont);
    QPalette colours = title_->palette();
    colours.setColor(QPalette::WindowText, DesignSystem::secondaryText());
    title_->setPalette(colours);

    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(kSidePadding, 0, kSidePadding, 0);
    row_->setSpacing(kSpacing);
    row_->addWidget(title_, 0, Qt::AlignVCenter);
    row_->addStretch(1);

    // Must exist before setTrailing, which raises it when given a widget.
    divider_ = new HeaderDivider(this);
    setTrailing(trailing);
}

QString PanelHeader::title() const
{
    return title_->text();
}

void PanelHeader::setTitle(const QString& title)
{
    title_->setText(title);
}

void PanelHeader::setTrailing(QWidget* trailing)
{
    // Passing the current widget again must not reach the delete below, which would destroy the
    // widget about to be added.
    if (trailing_ == trailing)
        return;
    // The QPointer is null if the widget was already destroyed elsewhere, so nothing is deleted
    // twice.
    delete trailing_;
    trailing_ = trailing;
    if (trailing_)
        row_->addWidget(trailing_, 0, Qt::AlignVCenter);
    divider_->raise();
}

void PanelHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), DesignSystem::headerBackground());
}

void PanelHeader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // At a height of 30 this is row 29, the last one.
    divider_->setGeometry(0, height() - 1, width(), 1);
    divider_->raise();
}

} // namespace kb
