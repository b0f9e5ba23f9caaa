/*
 * Makes the layout and labels the steps share; the labels come without a parent and belong to the
 * caller until a layout takes them in.
 */
#include "ui/onboarding/OnboardingParts.h"

#include "ui/kit/DesignSystem.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kb::OnboardingParts {

// The step must not have a layout yet: Qt keeps the existing one, and this column would not be
// installed.
QVBoxLayout& column(QWidget& step)
{
    auto* layout = new QVBoxLayout(&step);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kStepSpacing);
    return *layout;
}

QLabel* title(const QString& text, TitleSize size)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(size == TitleSize::large ? DesignSystem::sansFont(22, true)
                                            : DesignSystem::font(DesignSystem::TextStyle::title2));
    // font() gives read-only access, so the bold weight is set on a copy.
    if (size == TitleSize::step) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

QLabel* explanation(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(DesignSystem::font(DesignSystem::TextStyle::body));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, DesignSystem::secondaryText());
    label->setPalette(palette);
    return label;
}

} // namespace kb::OnboardingParts
