/*
 * Shows a number of seconds with a button on either side of the step. A press works out the
 * neighbouring value and emits it without storing it, so the label and the buttons change only
 * when the owner calls setValue().
 */
#include "ui/settings/SecondsStepper.h"

#include "ui/kit/DesignSystem.h"
#include "ui/kit/SymbolButton.h"

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>
#include <cmath>

namespace kb {

SecondsStepper::SecondsStepper(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(DesignSystem::monoFont(13));
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label_->setMinimumWidth(kMinimumValueWidth);
    down_ = new SymbolButton(QStringLiteral("minus"), this);
    up_ = new SymbolButton(QStringLiteral("plus"), this);
    for (SymbolButton* button : {down_, up_}) {
        button->setRing(22, DesignSystem::secondaryText(), 1);
        button->setSymbolSize(10);
        button->setSymbolColor(DesignSystem::primaryText());
    }
    down_->setAccessibleName(tr("Decrease"));
    up_->setAccessibleName(tr("Increase"));
    layout->addStretch(1);
    layout->addWidget(label_);
    layout->addWidget(down_);
    layout->addWidget(up_);
    connect(down_, &SymbolButton::clicked, this, [this] { emit stepped(valueBelow()); });
    connect(up_, &SymbolButton::clicked, this, [this] { emit stepped(valueAbove()); });
    // Needs the label and both buttons, so it comes last.
    setValue(kMinimum);
}

// Emits nothing, so an owner can call it from its stepped() handler without a loop. A finite value
// outside the range is kept and shown as it is; NaN and infinity become the minimum.
void SecondsStepper::setValue(double seconds)
{
    value_ = std::isfinite(seconds) ? seconds : kMinimum;
    label_->setText(text());
    down_->setEnabled(value_ > kMinimum);
    up_->setEnabled(value_ < kMaximum);
}

QString SecondsStepper::text() const
{
    const auto whole = static_cast<long long>(std::trunc(std::clamp(value_, -1e15, 1e15)));
    return tr("%1 s").arg(whole);
}

double SecondsStepper::valueBelow() const
{
    // 3 gives 1, and 400 gives 300.
    return std::clamp(value_ - kStep, kMinimum, kMaximum);
}

double SecondsStepper::valueAbove() const
{
    return std::clamp(value_ + kStep, kMinimum, kMaximum);
}

} // namespace kb
