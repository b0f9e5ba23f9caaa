#pragma once

#include "ui/status/StatusItems.h"

#include <QTimer>
#include <QWidget>

#include <map>
#include <vector>

class QHBoxLayout;

namespace kb {

class AppState;

// The line at the foot of the main window: statusItems() of the state as one row, 20
// pixels apart, in the caption font, each item its symbol and its plain text in the
// item's colour. It starts nothing: it follows the values it reads (the disk and system
// monitors, the recorder, the tests' warnings, the session player, the export, the audio
// engine and its tracks' arming, the DeckLink status) and brings the row up to date once
// per turn of the event loop after any of them changed. Each item keeps its widget while
// it is shown and is changed in place (an item that goes is hidden), so a tooltip stays
// up while the CPU and network figures move.
//
// Main thread only. The state must outlive the bar.
class StatusBarView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 20;
    static constexpr int kSymbolSize = 12;

    explicit StatusBarView(AppState& state, QWidget* parent = nullptr);

    // The items the row shows now.
    const std::vector<StatusItem>& items() const { return items_; }
    // The row's widget of the item of `kind`; null when it is not shown.
    QWidget* itemWidget(StatusItem::Kind kind) const;
    // How often the row has been brought up to date (tests: changes are coalesced).
    int refreshCount() const { return refreshes_; }

private:
    class ItemView;

    void followState();
    void followTracks();
    void scheduleRefresh();
    void refresh();
    ItemView& viewFor(const StatusItem& item);

    AppState& state_;
    QHBoxLayout* row_ = nullptr;
    QTimer refreshTimer_;
    std::vector<StatusItem> items_;
    // One per kind once it has been shown, in the row's order; the spacer has none.
    std::map<StatusItem::Kind, ItemView*> views_;
    std::vector<QMetaObject::Connection> trackConnections_;
    int refreshes_ = 0;
};

} // namespace kb
