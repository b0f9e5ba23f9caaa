/*
 * Shows the transition style as two checkable buttons styled to look like one control. An
 * exclusive button group links them to the settings, with the style's enum value as the button id
 * in both directions. A click stores the style through the group's idClicked signal; a change in
 * the settings runs showStyle(), which checks the matching button and stores nothing.
 */
#include "ui/switcher/TransitionPicker.h"

#include "app/state/AppSettings.h"
#include "ui/kit/DesignSystem.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

namespace kb {
namespace {

using Style = AppSettings::TransitionStyle;

// Writes a colour in style sheet form, with alpha as a fraction of 1: opaque white gives
// "rgba(255,255,255,1)".
QString colour(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// A segmented control's look: one outlined capsule split in two, the chosen half filled.
QString segmentSheet(bool leading)
{
    // The right half drops its left border so that the shared edge is drawn once, by the left
    // half. These rules go in at the end of the block, since the general border rule would
    // otherwise put that edge back.
    const QString corners = leading ? QStringLiteral("border-top-left-radius: 4px; border-bottom-left-radius: 4px;")
                                    : QStringLiteral("border-top-right-radius: 4px; border-bottom-right-radius: 4px;"
                                                     " border-left: none;");
    // The checked rule comes after the hover rule, so the chosen half keeps its fill under the
    // pointer.
    return QStringLiteral("QToolButton { color: %1; background: rgba(255,255,255,0.05);"
                          " border: 1px solid rgba(255,255,255,0.14); padding: 0px; %2 }"
                          " QToolButton:hover { background: rgba(255,255,255,0.10); }"
                          " QToolButton:checked { color: white; background: rgba(255,255,255,0.24); }")
        .arg(colour(DesignSystem::primaryText()), corners);
}

QToolButton* segment(Style style, bool leading, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(AppSettings::rawValue(style));
    button->setCheckable(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(DesignSystem::font(DesignSystem::TextStyle::caption));
    button->setStyleSheet(segmentSheet(leading));
    // Each half is 110 / 2 = 55 pixels wide; with no spacing in the row the two fill the picker
    // exactly, which needs an even kWidth.
    button->setFixedSize(TransitionPicker::kWidth / 2, TransitionPicker::kHeight);
    return button;
}

} // namespace

TransitionPicker::TransitionPicker(AppSettings& settings, QWidget* parent)
    : QWidget(parent)
    , settings_(settings)
{
    setObjectName(QStringLiteral("transitionPicker"));
    setToolTip(helpText());
    setFixedSize(kWidth, kHeight);

    cut_ = segment(Style::cut, true, this);
    cut_->setObjectName(QStringLiteral("cutSegment"));
    fade_ = segment(Style::dissolve, false, this);
    fade_->setObjectName(QStringLiteral("fadeSegment"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(cut_);
    row->addWidget(fade_);

    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    group_->addButton(cut_, int(Style::cut));
    group_->addButton(fade_, int(Style::dissolve));
    // Only a click stores: showing a change from elsewhere checks a segment silently.
    connect(group_, &QButtonGroup::idClicked, this,
            [this](int id) { settings_.setTransitionStyle(static_cast<Style>(id)); });
    connect(&settings_, &AppSettings::transitionStyleChanged, this, &TransitionPicker::showStyle);
    showStyle();
}

QString TransitionPicker::helpText()
{
    return tr("Transition when switching source");
}

void TransitionPicker::showStyle()
{
    // Checking one button unchecks the other through the exclusive group. button() returns null
    // for an unknown id, so a further style would need its own segment in the group.
    group_->button(int(settings_.transitionStyle()))->setChecked(true);
}

} // namespace kb
