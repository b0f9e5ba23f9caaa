/*
 * Builds the shared parts of the settings tabs. A tab starts with column(), adds group boxes with
 * addSection() and fills the form that form() returns; row() and rowLayout() put several widgets
 * in one field. The helpers cast layouts without checking, so each must be given a widget made by
 * its partner here.
 */
#include "ui/settings/SettingsForm.h"

#include "ui/kit/DesignSystem.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kb::SettingsForm {
namespace {

QColor toneColour(Tone tone)
{
    switch (tone) {
    case Tone::warning:
        return DesignSystem::orange();
    case Tone::error:
        return DesignSystem::red();
    case Tone::secondary:
        break;
    }
    // Secondary, and a value outside the enum, end up here.
    return DesignSystem::secondaryText();
}

} // namespace

QWidget* column(QWidget* parent)
{
    auto* content = new QWidget(parent);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(kTabMargin, kTabMargin, kTabMargin, kTabMargin);
    layout->setSpacing(kSectionSpacing);
    // addSection() relies on this stretch being the last item.
    layout->addStretch(1);
    return content;
}

QScrollArea* scrolled(QWidget* content)
{
    auto* area = new QScrollArea;
    area->setWidget(content);
    // The content follows the area's width, so captions wrap instead of needing the horizontal bar
    // that is turned off below.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return area;
}

QGroupBox* addSection(QWidget& tabColumn, const QString& title)
{
    auto* section = new QGroupBox(title, &tabColumn);
    auto* form = new QFormLayout(section);
    // Set explicitly because QFormLayout otherwise takes these policies from the platform style.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* layout = static_cast<QVBoxLayout*>(tabColumn.layout());
    // Before the closing stretch, so the sections stay at the top.
    layout->insertWidget(layout->count() - 1, section);
    return section;
}

QFormLayout& form(QGroupBox& section)
{
    return *static_cast<QFormLayout*>(section.layout());
}

QLabel* caption(const QString& text, Tone tone, QWidget* parent)
{
    QLabel* label = plainLabel(text, tone, parent);
    // Replaces the body font set by plainLabel().
    label->setFont(DesignSystem::font(DesignSystem::TextStyle::caption));
    label->setWordWrap(true);
    return label;
}

QLabel* plainLabel(const QString& text, Tone tone, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(DesignSystem::font(DesignSystem::TextStyle::body));
    setTone(*label, tone);
    return label;
}

void setTone(QLabel& label, Tone tone)
{
    // Starts from the label's own palette, so only the text colour changes. The tone is also kept
    // as a property, readable without comparing colours.
    QPalette colours = label.palette();
    colours.setColor(QPalette::WindowText, toneColour(tone));
    label.setPalette(colours);
    label.setProperty("tone", static_cast<int>(tone));
}

QLabel* addCaptionRow(QFormLayout& form, const QString& text, Tone tone)
{
    QLabel* label = caption(text, tone);
    form.addRow(label);
    return label;
}

QWidget* row(QWidget* parent, int spacing)
{
    auto* group = new QWidget(parent);
    auto* layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    // A negative spacing keeps the style's default.
    if (spacing >= 0)
        layout->setSpacing(spacing);
    return group;
}

QLayout& rowLayout(QWidget& row)
{
    return *row.layout();
}

} // namespace kb::SettingsForm
