#include "ui/kit/NameField.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace kb {
namespace {

// How far a line edit keeps its text from the sides of its contents.
constexpr int kLineEditTextInset = 2;

} // namespace

NameField::NameField(Escape escape, QWidget* parent)
    : QLineEdit(parent)
    , escape_(escape)
{
}

QString NameField::shownText() const
{
    // A line edit scrolls once its text and the cursor after it no longer fit.
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, textLine().width() - 1));
}

QRect NameField::textLine() const
{
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QRect contents =
        style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).marginsRemoved(textMargins());
    const QFontMetrics metrics = fontMetrics();
    const int height = std::max(metrics.boundingRect(text()).height(), metrics.height());
    return {contents.x() + kLineEditTextInset, contents.y() + (contents.height() - height + 1) / 2,
            contents.width() - 2 * kLineEditTextInset, height};
}

void NameField::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        QLineEdit::keyPressEvent(event); // returnPressed()
        break;
    case Qt::Key_Escape:
        if (escape_ == Escape::restoresText && text() != textBeforeEditing_) {
            setText(textBeforeEditing_);
            emit textEdited(textBeforeEditing_);
        }
        break;
    default:
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    // The window itself takes the keyboard: with nothing holding it, the window's next
    // activation would hand it to its first text field.
    window()->setFocus(Qt::OtherFocusReason);
}

void NameField::focusInEvent(QFocusEvent* event)
{
    if (!editing_) {
        editing_ = true;
        textBeforeEditing_ = text();
    }
    if (event->reason() == Qt::MouseFocusReason) {
        // The field showed the start of its text; editing starts from the same view, so the
        // click lands on the character under the pointer. The line edit works out its
        // scrolling as it paints, which must happen before the click is placed.
        setCursorPosition(0);
        repaint();
    }
    QLineEdit::focusInEvent(event);
}

void NameField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // The window's deactivation and a popup take the keyboard away in the middle of an
    // editing; it goes on when they give it back.
    if (editing_ && event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason) {
        editing_ = false;
        emit editingEnded();
    }
}

void NameField::paintEvent(QPaintEvent* event)
{
    const QString shown = shownText();
    if (hasFocus() || shown == text()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    const QRect line = textLine();
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QPoint(line.left(), line.top() + fontMetrics().ascent()), shown);
}

} // namespace kb
