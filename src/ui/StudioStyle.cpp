/*
 * Adapts Qt's Fusion style to the studio's look. Each override picks out the few elements it
 * changes and passes the rest, or an option or painter it can't use, on to QProxyStyle. Some
 * elements are painted here from scratch (check boxes, radio buttons, menu headings and
 * separators); others are drawn by the base and then added to or dimmed (selected tabs, menu tool
 * buttons, disabled sliders). The painting helpers hand the painter back in the state they got it,
 * because the caller goes on using it.
 */
#include "ui/StudioStyle.h"

#include "ui/kit/DesignSystem.h"
#include "ui/kit/SymbolIcon.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>
#include <QTabBar>

#include <algorithm>

namespace kb {
namespace {

QColor accentOf(const QStyleOption& option)
{
    // Read from the Active group whatever the control's state, so the accent stays the same in an
    // inactive window; a disabled control is set apart by Dimmed instead.
    return option.palette.color(QPalette::Active, QPalette::Highlight);
}

// Drawn at the disabled opacity when the control is out of use; restores the painter.
class Dimmed {
public:
    Dimmed(QPainter& painter, const QStyleOption& option)
        : painter_(painter)
    {
        painter_.save();
        // Multiplied, not set, so that a painter that is already translucent stays so: at 0.5 the
        // control ends up at half of kDisabledOpacity.
        if (!(option.state & QStyle::State_Enabled))
            painter_.setOpacity(painter_.opacity() * DesignSystem::kDisabledOpacity);
    }
    // Also undoes the pen, brush and render hints set during the object's life, so the functions
    // that hold one need no restore of their own, even on an early return.
    ~Dimmed() { painter_.restore(); }
    // A copy would call restore() a second time for a single save().
    Dimmed(const Dimmed&) = delete;
    Dimmed& operator=(const Dimmed&) = delete;

private:
    QPainter& painter_;
};

// An unticked box: the field colour inside a light edge; ticked (or partly): the accent
// with a white tick (or bar).
void paintCheckBox(QPainter& painter, const QStyleOption& option)
{
    // It must have a name: an unnamed temporary would restore the painter before anything is
    // drawn.
    const Dimmed look(painter, option);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so that the one-pixel edge covers whole pixels: a 16-pixel box
    // at 0 becomes 0.5 to 15.5, and its outline fills pixels 0 and 15 sharply.
    const QRectF box = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool on = option.state & QStyle::State_On;
    const bool partly = option.state & QStyle::State_NoChange;
    if (!on && !partly) {
        // A disabled box must not react to the pointer, so hovering counts only together with the
        // enabled state.
        const bool hovered = (option.state & QStyle::State_MouseOver) && (option.state & QStyle::State_Enabled);
        painter.setPen(QPen(hovered ? DesignSystem::secondaryText() : DesignSystem::controlOutline(), 1));
        painter.setBrush(option.palette.color(QPalette::Active, QPalette::Base));
        painter.drawRoundedRect(box, StudioStyle::kBoxRadius, StudioStyle::kBoxRadius);
        return;
    }
    QColor fill = accentOf(option);
    if (option.state & QStyle::State_Sunken)
        fill = fill.darker(115);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, StudioStyle::kBoxRadius, StudioStyle::kBoxRadius);
    // The stroke grows with the box, 1.875 for a width of 15, and stops shrinking at 1.5, which is
    // reached at a width of 12.
    QPen mark(option.palette.color(QPalette::Active, QPalette::HighlightedText), std::max(1.5, box.width() / 8));
    mark.setCapStyle(Qt::RoundCap);
    mark.setJoinStyle(Qt::RoundJoin);
    painter.setPen(mark);
    painter.setBrush(Qt::NoBrush);
    const double w = box.width();
    const double h = box.height();
    if (partly) {
        painter.drawLine(QPointF(box.left() + w * 0.28, box.center().y()), QPointF(box.right() - w * 0.28, box.center().y()));
        return;
    }
    QPainterPath tick;
    // The points are fractions of the box, so the tick scales with it. In a box of 15 by 15
    // starting at 0.5 they are about (4.1, 8.3), (7.0, 11.0) and (11.9, 5.3).
    tick.moveTo(box.left() + w * 0.24, box.top() + h * 0.52);
    tick.lineTo(box.left() + w * 0.43, box.top() + h * 0.70);
    tick.lineTo(box.left() + w * 0.76, box.top() + h * 0.32);
    painter.drawPath(tick);
}

// Unselected: the field colour inside a light ring; selected: an accent disc with a
// white dot.
void paintRadioButton(QPainter& painter, const QStyleOption& option)
{
    const Dimmed look(painter, option);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shorter side decides, so the ring stays a circle in an oblong rectangle; the pixel taken
    // off leaves room for the outline.
    const double side = std::min(option.rect.width(), option.rect.height()) - 1.0;
    // QRect::center() is a whole pixel, and the 0.5 moves to the middle of it. A 15-pixel square
    // at 0 has centre 7 and side 14, so the ring runs from 0.5 to 14.5.
    const QRectF ring(QPointF(option.rect.center()) - QPointF(side / 2 - 0.5, side / 2 - 0.5), QSizeF(side, side));
    if (!(option.state & QStyle::State_On)) {
        const bool hovered = (option.state & QStyle::State_MouseOver) && (option.state & QStyle::State_Enabled);
        painter.setPen(QPen(hovered ? DesignSystem::secondaryText() : DesignSystem::controlOutline(), 1));
        painter.setBrush(option.palette.color(QPalette::Active, QPalette::Base));
        painter.drawEllipse(ring);
        return;
    }
    QColor fill = accentOf(option);
    if (option.state & QStyle::State_Sunken)
        fill = fill.darker(115);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(ring);
    painter.setBrush(option.palette.color(QPalette::Active, QPalette::HighlightedText));
    // A diameter, while drawEllipse() takes radii, hence the halves below.
    const double dot = side * 0.36;
    painter.drawEllipse(ring.center(), dot / 2, dot / 2);
}

// A section's title (QMenu::addSection): smaller, bold and in the secondary colour at the
// menu's edge, so it reads as the heading of the items under it and not as one of them.
void paintMenuSection(QPainter& painter, const QStyleOptionMenuItem& item)
{
    painter.save();
    // Set before fontMetrics() is read below; otherwise the title would be shortened by the
    // measure of another font.
    painter.setFont(DesignSystem::sansFont(StudioStyle::kSectionTextSize, true));
    painter.setPen(DesignSystem::secondaryText());
    const QRect text = item.rect.adjusted(StudioStyle::kSeparatorInset, 0, -StudioStyle::kSeparatorInset, 0);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(item.text, Qt::ElideRight, text.width()));
    painter.restore();
}

void paintMenuSeparator(QPainter& painter, const QStyleOptionMenuItem& item)
{
    painter.save();
    painter.setPen(QPen(DesignSystem::menuSeparator(), 1));
    const int y = item.rect.center().y();
    painter.drawLine(item.rect.left() + StudioStyle::kSeparatorInset, y, item.rect.right() - StudioStyle::kSeparatorInset,
                     y);
    painter.restore();
}

// The selected tab: a wash of the accent and a line of it on the edge towards the page.
void paintSelectedTab(QPainter& painter, const QStyleOptionTab& tab)
{
    QColor wash = accentOf(tab);
    wash.setAlphaF(float(StudioStyle::kSelectedTabFill));
    painter.fillRect(tab.rect, wash);
    const QRect r = tab.rect;
    const int line = StudioStyle::kSelectedTabLine;
    // The default is for tabs above the page, whose lower edge touches it. QRect::bottom() is the
    // last row inside, hence the + 1: with a height of 30 and a line of 2, the line takes rows 28
    // and 29.
    QRect edge(r.left(), r.bottom() - line + 1, r.width(), line);
    switch (tab.shape) {
    case QTabBar::RoundedSouth:
    case QTabBar::TriangularSouth:
        edge = QRect(r.left(), r.top(), r.width(), line);
        break;
    case QTabBar::RoundedWest:
    case QTabBar::TriangularWest:
        edge = QRect(r.right() - line + 1, r.top(), line, r.height());
        break;
    case QTabBar::RoundedEast:
    case QTabBar::TriangularEast:
        edge = QRect(r.left(), r.top(), line, r.height());
        break;
    default:
        break;
    }
    painter.fillRect(edge, accentOf(tab));
}

} // namespace

// Naming Fusion gives the same base on every platform, instead of the desktop's own style.
StudioStyle::StudioStyle()
    : QProxyStyle(QStringLiteral("Fusion"))
{
}

void StudioStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const
{
    if (option && painter) {
        if (element == PE_IndicatorCheckBox)
            return paintCheckBox(*painter, *option);
        if (element == PE_IndicatorRadioButton)
            return paintRadioButton(*painter, *option);
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void StudioStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const
{
    if (element == CE_MenuItem && painter) {
        // The cast gives null for a missing option or one of another type, which then goes to the
        // base style.
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (item && item->menuItemType == QStyleOptionMenuItem::Separator)
            return item->text.isEmpty() ? paintMenuSeparator(*painter, *item) : paintMenuSection(*painter, *item);
    }
    // The base draws the tab first, since the wash and the line go on top of its shape; the label
    // is a separate element and is not covered.
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element == CE_TabBarTabShape && painter) {
        const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
        if (tab && (tab->state & State_Selected))
            paintSelectedTab(*painter, *tab);
    }
}

// A tool button that opens its menu at once: Fusion puts the menu's arrow in the bottom
// corner, under the text's baseline; here a chevron stands in the same place at the text's
// height.
void StudioStyle::drawMenuToolButton(const QStyleOptionToolButton& button, QPainter& painter,
                                     const QWidget* widget) const
{
    // The caller's option is const, so the flag is cleared in a copy: the base then draws the
    // button without its own arrow.
    QStyleOptionToolButton plain(button);
    plain.features.setFlag(QStyleOptionToolButton::HasMenu, false);
    QProxyStyle::drawComplexControl(CC_ToolButton, &plain, &painter, widget);
    const int indicator = pixelMetric(PM_MenuButtonIndicator, &button, widget);
    // With an indicator of 12 and a button 80 wide at 0, the chevron is 7 wide and covers 71 to
    // 77. The vertical position is set by the next line.
    QRect chevron(button.rect.right() + 4 - indicator, 0, indicator - 5, indicator - 5);
    chevron.moveCenter(QPoint(chevron.center().x(), button.rect.center().y()));
    // Mirrors the place for right-to-left layouts: 71 to 77 in that button becomes 2 to 8.
    chevron = visualRect(button.direction, button.rect, chevron);
    SymbolIcon::paint(painter, chevron, QStringLiteral("chevron.down"), button.palette.color(QPalette::ButtonText));
}

void StudioStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                     const QWidget* widget) const
{
    if (control == CC_ToolButton && painter) {
        const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
        // A button with MenuButtonPopup has a separate arrow part to click, so it is left to the
        // base style.
        if (button && (button->features & QStyleOptionToolButton::HasMenu)
            && !(button->features & QStyleOptionToolButton::MenuButtonPopup))
            return drawMenuToolButton(*button, *painter, widget);
    }
    if (control == CC_Slider && option && painter && !(option->state & State_Enabled)) {
        // The base draws the slider inside this scope, so the lowered opacity applies to all of
        // it.
        const Dimmed look(*painter, *option);
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

int StudioStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    if (metric == PM_TabBarTabHSpace)
        return kTabSpace;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int StudioStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* returnData) const
{
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QIcon StudioStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const
{
    const int size = pixelMetric(PM_MessageBoxIconSize, option, widget);
    switch (icon) {
    case SP_MessageBoxWarning:
        return SymbolIcon::icon(QStringLiteral("exclamationmark.triangle.fill"), DesignSystem::orange(), size);
    case SP_MessageBoxCritical:
        return SymbolIcon::icon(QStringLiteral("xmark.octagon.fill"), DesignSystem::red(), size);
    case SP_MessageBoxInformation:
    case SP_MessageBoxQuestion:
        // A null icon, so information and question boxes carry no picture; the default branch
        // would give them Fusion's.
        return {};
    default:
        return QProxyStyle::standardIcon(icon, option, widget);
    }
}

} // namespace kb
