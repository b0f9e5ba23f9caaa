#pragma once

#include "app/state/AppSettings.h"

#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <map>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace kb {

class AppState;
class MarkerRow;
class SecondsStepper;

// The Markers tab of the settings window: "Predefined markers" (one row per preset, in
// list order, then "Add Marker") and "Social clips" (the seconds before and after a
// marker that its vertical clip takes).
//
// Every edit is one change of the settings' list, stored at once, each keystroke of a
// name included. Rows are keyed by preset id and updated in place when the list changes,
// so the row being typed in keeps its focus. The list stays within 1…9 presets here: the
// remove buttons are off with one left, "Add Marker" with nine.
//
// Main thread only. The state must outlive the tab.
class MarkerSettingsTab final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t kMinimumMarkers = 1;
    static constexpr std::int64_t kMaximumMarkers = std::int64_t(AppSettings::kMaxMarkerDefinitions);

    explicit MarkerSettingsTab(AppState& state, QWidget* parent = nullptr);
    ~MarkerSettingsTab() override;

    // The rows in list order.
    std::vector<MarkerRow*> rows() const;
    MarkerRow* row(const QUuid& id) const;
    QPushButton& addButton() const { return *add_; }
    SecondsStepper& preSecondsStepper() const { return *pre_; }
    SecondsStepper& postSecondsStepper() const { return *post_; }

private:
    void showMarkers();
    MarkerRow* makeRow(const QUuid& id);
    void showClipSeconds();
    void addMarker();
    void removeMarker(const QUuid& id);

    AppState& state_;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::map<QUuid, MarkerRow*> rows_;
    QPushButton* add_ = nullptr;
    SecondsStepper* pre_ = nullptr;
    SecondsStepper* post_ = nullptr;
};

} // namespace kb
