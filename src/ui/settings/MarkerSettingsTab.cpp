/*
 * Edits the list of marker presets and the two clip lengths held in the application settings.
 * Edits go one way round: a row or button changes the settings, their change signal calls
 * showMarkers or showClipSeconds, and these update the widgets. Handlers therefore do not touch
 * the rows themselves. rows_ finds a row by preset id, while the layout holds the visible order.
 */
#include "ui/settings/MarkerSettingsTab.h"

#include "app/state/AppState.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/settings/MarkerRow.h"
#include "ui/settings/SecondsStepper.h"
#include "ui/settings/SettingsForm.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kb {

MarkerSettingsTab::MarkerSettingsTab(AppState& state, QWidget* parent)
    : QWidget(parent)
    , state_(state)
{
    setObjectName(QStringLiteral("markerSettings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* column = SettingsForm::column(this);
    layout->addWidget(column);

    QFormLayout& markers = SettingsForm::form(*SettingsForm::addSection(*column, tr("Predefined markers")));
    SettingsForm::addCaptionRow(markers, tr("Set during recording with Ctrl+1\u2013Ctrl+9 and exported to "
                                            "Premiere/Resolve/Final Cut \u2013 also drives the social clip sequence "
                                            "in the NLE project."));
    // The holder's layout contains marker rows and nothing else, which rows() relies on for its
    // unchecked cast and showMarkers for using list positions as layout positions.
    auto* rowsHolder = new QWidget;
    rowsLayout_ = new QVBoxLayout(rowsHolder);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    markers.addRow(rowsHolder);
    add_ = new QPushButton(SymbolIcon::icon(QStringLiteral("plus.circle"), DesignSystem::primaryText(), 14),
                           tr("Add Marker"));
    add_->setProperty("symbol", QStringLiteral("plus.circle"));
    markers.addRow(add_);
    connect(add_, &QPushButton::clicked, this, &MarkerSettingsTab::addMarker);

    QFormLayout& clips = SettingsForm::form(*SettingsForm::addSection(*column, tr("Social clips")));
    pre_ = new SecondsStepper;
    post_ = new SecondsStepper;
    clips.addRow(tr("Seconds before the marker"), pre_);
    clips.addRow(tr("Seconds after the marker"), post_);
    SettingsForm::addCaptionRow(
        clips, tr("Each marker becomes a clip in the vertical social sequence, cut from this many seconds before "
                  "the marker to this many seconds after. Markers are usually set just after the moment, so the "
                  "window leans backwards by default. Also applies when regenerating project files for an existing "
                  "session."));
    AppSettings& settings = state_.settings();
    connect(pre_, &SecondsStepper::stepped, &settings, &AppSettings::setSomeClipPreSeconds);
    connect(post_, &SecondsStepper::stepped, &settings, &AppSettings::setSomeClipPostSeconds);

    connect(&settings, &AppSettings::markerDefinitionsChanged, this, &MarkerSettingsTab::showMarkers);
    connect(&settings, &AppSettings::someClipPreSecondsChanged, this, &MarkerSettingsTab::showClipSeconds);
    connect(&settings, &AppSettings::someClipPostSecondsChanged, this, &MarkerSettingsTab::showClipSeconds);
    // Both are run once by hand, since the signals above report only later changes.
    showMarkers();
    showClipSeconds();
}

MarkerSettingsTab::~MarkerSettingsTab() = default;

// Reads the order from the layout, because the map is sorted by id and not by position.
std::vector<MarkerRow*> MarkerSettingsTab::rows() const
{
    std::vector<MarkerRow*> ordered;
    for (int i = 0; i < rowsLayout_->count(); ++i)
        ordered.push_back(static_cast<MarkerRow*>(rowsLayout_->itemAt(i)->widget()));
    return ordered;
}

MarkerRow* MarkerSettingsTab::row(const QUuid& id) const
{
    const auto found = rows_.find(id);
    return found == rows_.end() ? nullptr : found->second;
}

// Rows of presets that are gone are deleted, new presets get new rows, and the rest are
// shown again where they are; then the layout follows the list's order.
void MarkerSettingsTab::showMarkers()
{
    const auto& definitions = state_.settings().markerDefinitions();
    // Same limit as in removeMarker: a row can be removed only while the list is longer than the
    // minimum.
    const bool removable = std::int64_t(definitions.size()) >= kMinimumMarkers + 1;
    std::map<QUuid, MarkerRow*> kept;
    std::vector<MarkerRow*> order;
    for (const auto& definition : definitions) {
        if (kept.count(definition.id))
            continue; // a repeated id in a hand-edited file: its first entry has the row
        // rows_ still holds the previous set here, so a preset that was shown before gets its old
        // widget back, along with its focus and cursor.
        MarkerRow* markerRow = row(definition.id);
        if (!markerRow)
            markerRow = makeRow(definition.id);
        markerRow->show(definition, removable);
        kept.emplace(definition.id, markerRow);
        order.push_back(markerRow);
    }
    // A row may be gone from inside its own button's click: it leaves the layout now and
    // is deleted once the click is over.
    for (const auto& [id, markerRow] : rows_) {
        if (!kept.count(id)) {
            markerRow->hide();
            rowsLayout_->removeWidget(markerRow);
            markerRow->deleteLater();
        }
    }
    // Replaced only after the loop above, which needs the old map to find the rows that are gone.
    rows_ = std::move(kept);
    // Positions before the current one are already final, so one pass is enough. With A, B, C
    // shown and C, A, B wanted, C moves to the front and A and B then match without being touched.
    // A new row has index -1, never matches and is inserted here; rows already in place are not
    // taken out of the layout.
    for (int position = 0; position < int(order.size()); ++position) {
        if (rowsLayout_->indexOf(order[std::size_t(position)]) != position) {
            rowsLayout_->removeWidget(order[std::size_t(position)]);
            rowsLayout_->insertWidget(position, order[std::size_t(position)]);
        }
    }
    add_->setEnabled(std::int64_t(definitions.size()) < kMaximumMarkers);
}

// The row has no parent until showMarkers inserts it into the layout. Its handlers capture the
// settings by reference and find the preset by id at the time of the edit, so they keep working
// when the list is reordered.
MarkerRow* MarkerSettingsTab::makeRow(const QUuid& id)
{
    auto* markerRow = new MarkerRow(id);
    AppSettings& settings = state_.settings();
    connect(markerRow, &MarkerRow::colorChosen, this, [&settings](const QUuid& marker, MarkerColor color) {
        settings.editMarkerDefinitions([&](std::vector<MarkerDefinition>& list) {
            // There is no early exit: if an id occurs twice, both entries get the colour, although
            // only the first has a row.
            for (auto& entry : list)
                if (entry.id == marker)
                    entry.color = color;
        });
    });
    // Runs on each keystroke. The refresh that follows leaves the text alone, because the row's
    // name field has the focus.
    connect(markerRow, &MarkerRow::nameEdited, this, [&settings](const QUuid& marker, const QString& name) {
        const std::string text = name.toStdString();
        settings.editMarkerDefinitions([&](std::vector<MarkerDefinition>& list) {
            for (auto& entry : list)
                if (entry.id == marker)
                    entry.name = text;
        });
    });
    connect(markerRow, &MarkerRow::removeRequested, this, &MarkerSettingsTab::removeMarker);
    return markerRow;
}

void MarkerSettingsTab::showClipSeconds()
{
    pre_->setValue(state_.settings().someClipPreSeconds());
    post_->setValue(state_.settings().someClipPostSeconds());
}

// Appends to the settings only; the row appears through showMarkers when the change is announced.
// The limit is checked here as well as by the button's enabled state, so a call from elsewhere
// respects it too.
void MarkerSettingsTab::addMarker()
{
    if (std::int64_t(state_.settings().markerDefinitions().size()) >= kMaximumMarkers)
        return;
    MarkerDefinition marker;
    marker.id = QUuid::createUuid();
    marker.name = tr("New marker").toStdString();
    marker.color = MarkerColor::blue;
    state_.settings().editMarkerDefinitions([&](std::vector<MarkerDefinition>& list) { list.push_back(marker); });
}

// The id refers to a member of the row that sent the signal. It stays valid during the edit
// because showMarkers defers that row's deletion with deleteLater.
void MarkerSettingsTab::removeMarker(const QUuid& id)
{
    if (std::int64_t(state_.settings().markerDefinitions().size()) <= kMinimumMarkers)
        return;
    // remove_if moves the entries to keep to the front in their order and erase cuts off the rest;
    // an unknown id leaves the list as it was.
    state_.settings().editMarkerDefinitions([&](std::vector<MarkerDefinition>& list) {
        list.erase(std::remove_if(list.begin(), list.end(), [&](const MarkerDefinition& entry) { return entry.id == id; }),
                   list.end());
    });
}

} // namespace kb
