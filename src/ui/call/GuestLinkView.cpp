/*
 * Shows the invitation once a room exists: the room code, the link in a rounded field, and the
 * copy and done buttons. The owner passes in the room through setRoom() and the state of the copy
 * button through setCopied(); neither button is connected to an action here. LinkField keeps the
 * whole link but shows a version shortened to the width it is given.
 */
#include "ui/call/GuestLinkView.h"

#include "ui/call/InviteSheetParts.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/OutsideText.h"
#include "ui/kit/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kb {
namespace {

using DesignSystem::TextStyle;

QLabel* secondaryLabel(const QString& text, TextStyle style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(DesignSystem::font(style));
    setTextColour(*label, DesignSystem::secondaryText());
    return label;
}

} // namespace

LinkField::LinkField(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("guestLink"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("guestLinkText"));
    label_->setTextFormat(Qt::PlainText);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label_->setFont(DesignSystem::font(DesignSystem::TextStyle::callout));
    row->addWidget(label_, 1);
}

// Shortens the link for the width passed in, not the widget's current one, so it works before the
// first layout; another width needs another call. The padding comes off both sides, and the result
// stops at 0 for a very narrow field. Cutting the middle keeps the start and the end of the link
// readable.
void LinkField::setLink(const QString& link, int width)
{
    link_ = link;
    const int room = std::max(0, width - 2 * kPadding);
    label_->setText(label_->fontMetrics().elidedText(link, Qt::ElideMiddle, room));
    // The tooltip carries the full link. Qt tooltips render text that looks like markup, so
    // outside text goes through OutsideText first.
    label_->setToolTip(OutsideText::tooltip(link));
}

// The shortened text as drawn, which differs from link_ when the link did not fit.
QString LinkField::shownText() const
{
    return label_->text();
}

void LinkField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = DesignSystem::secondaryText();
    // Scales the colour's own alpha instead of replacing it: an opaque colour ends at 0.12, a
    // half-transparent one at 0.06.
    fill.setAlphaF(fill.alphaF() * 0.12f);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    painter.fillPath(shape, fill);
}

// The width is fixed for the life of the view, and setRoom() uses it to shorten the link.
GuestLinkView::GuestLinkView(int width, QWidget* parent)
    : QWidget(parent)
    , width_(width)
{
    setObjectName(QStringLiteral("guestLinkView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
    QLabel* intro = secondaryLabel(tr("Send this link to your guest. They join from their browser (no install) and "
                                      "appear here as a source."),
                                   TextStyle::callout, this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    roomRow_ = new QWidget(this);
    auto* roomLayout = new QHBoxLayout(roomRow_);
    roomLayout->setContentsMargins(0, 0, 0, 0);
    roomLayout->setSpacing(6);
    roomCode_ = new QLabel(roomRow_);
    roomCode_->setObjectName(QStringLiteral("roomCode"));
    roomCode_->setTextFormat(Qt::PlainText);
    roomCode_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    roomCode_->setFont(DesignSystem::monoFont(DesignSystem::font(TextStyle::body).pixelSize(), true));
    roomLayout->addWidget(secondaryLabel(tr("Room code"), TextStyle::caption, roomRow_));
    roomLayout->addWidget(roomCode_);
    roomLayout->addStretch(1);
    layout->addWidget(roomRow_);

    link_ = new LinkField(this);
    layout->addWidget(link_);

    auto* buttons = new QHBoxLayout;
    copy_ = new QPushButton(this);
    copy_->setObjectName(QStringLiteral("copyLink"));
    copy_->setMaximumWidth(kCopyButtonMaxWidth);
    copy_->setDefault(true);
    done_ = new QPushButton(tr("Done"), this);
    // In a dialog a focused auto-default button takes over the Enter key. Turning that off here
    // keeps the copy button as the default when "Done" gets the focus.
    done_->setAutoDefault(false);
    buttons->addWidget(copy_);
    buttons->addStretch(1);
    buttons->addWidget(done_);
    layout->addLayout(buttons);
    // The copy button was created without text or icon and gets both here.
    setCopied(false);
}

// Without a code the row is hidden and its old text cleared, so a previous room's code does not
// linger.
void GuestLinkView::setRoom(const std::optional<QString>& roomCode, const QString& link)
{
    roomRow_->setVisible(roomCode.has_value());
    roomCode_->setText(roomCode.value_or(QString()));
    link_->setLink(link, width_);
}

// Changes just the button's look. It does not touch the clipboard, and the button reads "Copied!"
// until it is called again with false.
void GuestLinkView::setCopied(bool copied)
{
    copy_->setText(copied ? tr("Copied!") : tr("Copy link"));
    copy_->setIcon(SymbolIcon::icon(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
                                    DesignSystem::primaryText(), 14));
}

// isHidden() tells whether the row itself was hidden by setRoom(), so the code can be read even
// before the view is on screen.
QString GuestLinkView::roomCodeText() const
{
    return roomRow_->isHidden() ? QString() : roomCode_->text();
}

} // namespace kb
