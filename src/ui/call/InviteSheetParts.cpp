/*
 * Supplies small widgets that hold no settings of their own. The stepper in particular never
 * changes its value on a press: it emits the proposed value through stepped(), and the title and
 * buttons follow only when setValue() is called with it.
 */
#include "ui/call/InviteSheetParts.h"

#include "ui/kit/DesignSystem.h"
#include "ui/kit/SymbolButton.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace kb {
void setTextColour(QLabel& label, const QColor& colour)
{
    // Changes a copy of the palette, since a label's palette can only be replaced as a whole. No
    // colour group is named, so the colour also applies while the label is disabled.
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, colour);
    label.setPalette(palette);
}

CaptionedToggle::CaptionedToggle(const QString& title, const QString& caption, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    box_ = new QCheckBox(title, this);
    box_->setFont(DesignSystem::font(DesignSystem::TextStyle::body));
    column->addWidget(box_);
    auto* line = new QLabel(caption, this);
    line->setObjectName(QStringLiteral("toggleCaption"));
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->setFont(DesignSystem::font(DesignSystem::TextStyle::caption));
    setTextColour(*line, DesignSystem::secondaryText());
    // Under the title, not under the box.
    const int indent = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box_)
                       + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box_);
    // The indent is the box's width plus the gap before its title: a style reporting 16 and 6
    // gives 22 pixels. It is read once, at construction.
    line->setContentsMargins(indent, 0, 0, 0);
    column->addWidget(line);
}

// `minimum` must not exceed `maximum`, because std::clamp requires ordered bounds.
MinuteStepper::MinuteStepper(std::int64_t minimum, std::int64_t maximum, QWidget* parent)
    : QWidget(parent)
    , minimum_(minimum)
    , maximum_(maximum)
    , value_(minimum)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("stepperTitle"));
    title_->setFont(DesignSystem::font(DesignSystem::TextStyle::body));
    row->addWidget(title_);
    down_ = new SymbolButton(QStringLiteral("minus"), this);
    down_->setObjectName(QStringLiteral("stepDown"));
    down_->setToolTip(tr("One minute less"));
    up_ = new SymbolButton(QStringLiteral("plus"), this);
    up_->setObjectName(QStringLiteral("stepUp"));
    up_->setToolTip(tr("One minute more"));
    for (SymbolButton* button : {down_, up_}) {
        button->setSymbolSize(10);
        button->setRing(20, DesignSystem::secondaryText(), 1);
        row->addWidget(button);
    }
    row->addStretch(1);
    connect(down_, &QAbstractButton::clicked, this, [this] { emit stepped(valueBelow()); });
    connect(up_, &QAbstractButton::clicked, this, [this] { emit stepped(valueAbove()); });
    // Needs the title and both buttons to exist, so it runs last. It also disables the minus
    // button, as the value starts at the lower bound.
    setValue(minimum);
}

// Stores the value as given, even outside the range. With a range of 2 to 120, a value of 200 is
// shown as 200 with plus disabled, and a value of 0 leaves only plus enabled.
void MinuteStepper::setValue(std::int64_t value)
{
    value_ = value;
    title_->setText(title());
    down_->setEnabled(value_ > minimum_);
    up_->setEnabled(value_ < maximum_);
}

QString MinuteStepper::title() const
{
    return tr("After %1 min with no guests").arg(value_);
}

std::int64_t MinuteStepper::valueBelow() const
{
    // Clamping after the step brings an outside value straight to the bound: with 2 to 120, 200
    // gives 199 and then 120. valueAbove() likewise turns 0 into 1 and then 2.
    return std::clamp(value_ - 1, minimum_, maximum_);
}

std::int64_t MinuteStepper::valueAbove() const
{
    return std::clamp(value_ + 1, minimum_, maximum_);
}

SheetDivider::SheetDivider(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SheetDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // White at 12 percent opacity, so the line takes its tone from whatever is painted behind it.
    painter.fillRect(rect(), QColor::fromRgbF(1, 1, 1, 0.12f));
}

} // namespace kb
