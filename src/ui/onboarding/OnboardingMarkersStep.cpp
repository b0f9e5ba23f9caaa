/*
 * Keeps a list of name fields in step with the marker definitions in the settings. A keystroke
 * goes into the settings under the marker's id, and their change signal runs showSettings(), which
 * updates the rows in place or rebuilds them if the ids differ.
 */
#include "ui/onboarding/OnboardingMarkersStep.h"

#include "app/state/AppSettings.h"
#include "ui/kit/ColorDot.h"
#include "ui/kit/MarkerDisplayColor.h"
#include "ui/onboarding/OnboardingParts.h"
#include "ui/settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kb {
namespace {

constexpr int kDotSize = 10;

} // namespace

OnboardingMarkersStep::OnboardingMarkersStep(AppSettings& settings, QWidget* parent)
    : QWidget(parent)
    , settings_(settings)
{
    setObjectName(QStringLiteral("onboardingMarkers"));
    QVBoxLayout& column = OnboardingParts::column(*this);
    column.addWidget(OnboardingParts::title(tr("Markers")));
    column.addWidget(OnboardingParts::explanation(
        tr("Name your markers after your workflow \u2013 you drop them with Ctrl+1\u2013Ctrl+9 while recording, and "
           "they follow the timeline into your editor.")));
    auto* list = new QWidget(this);
    list_ = new QVBoxLayout(list);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(6);
    column.addWidget(list);
    column.addWidget(SettingsForm::caption(tr("Add, remove and recolor in Settings \u2192 Markers.")));
    column.addStretch(1);
    connect(&settings_, &AppSettings::markerDefinitionsChanged, this, &OnboardingMarkersStep::showSettings);
    showSettings();
}

// The row's widget has no parent yet; the caller must add it to the list's layout, which gives it
// an owner.
OnboardingMarkersStep::Row OnboardingMarkersStep::makeRow(const QUuid& id)
{
    Row row;
    row.id = id;
    row.widget = new QWidget;
    auto* layout = new QHBoxLayout(row.widget);
    layout->setContentsMargins(0, 0, 0, 0);
    row.dot = new ColorDot(kDotSize, row.widget);
    row.name = new QLineEdit(row.widget);
    row.name->setPlaceholderText(tr("Marker name"));
    row.name->setFixedWidth(280);
    layout->addWidget(row.dot);
    layout->addWidget(row.name);
    layout->addStretch(1);
    // textEdited is emitted for typing but not for setText(), so refreshing a field does not store
    // it again. The id is captured by value, as the reference belongs to the caller's list.
    connect(row.name, &QLineEdit::textEdited, this, [this, id](const QString& text) {
        const std::string name = text.toStdString();
        settings_.editMarkerDefinitions([&](std::vector<MarkerDefinition>& list) {
            for (auto& entry : list) {
                // An id no longer in the list changes nothing.
                if (entry.id == id)
                    entry.name = name;
            }
        });
    });
    return row;
}

void OnboardingMarkersStep::showSettings()
{
    const auto& definitions = settings_.markerDefinitions();
    // Compares ids in order: A, B against B, A has the same size but still rebuilds, while a new
    // name or colour does not.
    bool sameIds = definitions.size() == rows_.size();
    for (std::size_t i = 0; sameIds && i < rows_.size(); ++i)
        sameIds = rows_[i].id == definitions[i].id;
    if (!sameIds) {
        // Rows are rebuilt only when the list itself changed; a name being typed keeps its row.
        for (Row& row : rows_)
            delete row.widget;
        rows_.clear();
        for (const auto& definition : definitions) {
            rows_.push_back(makeRow(definition.id));
            list_->addWidget(rows_.back().widget);
        }
    }
    // Both lists have the same length and order by now, so one index serves both.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        static_cast<ColorDot*>(rows_[i].dot)->setColor(markerDisplayColor(definitions[i].color));
        const QString name = QString::fromStdString(definitions[i].name);
        // setText() would move the cursor to the end, so a field that already holds the name is
        // left alone.
        if (rows_[i].name->text() != name)
            rows_[i].name->setText(name);
    }
}

} // namespace kb
