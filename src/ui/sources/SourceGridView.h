#pragma once

#include "ui/kit/UiServices.h"
#include "ui/sources/SourceGridLayout.h"

#include <QScrollArea>
#include <QUuid>

#include <map>
#include <vector>

class QLabel;

namespace kb {

class AddVideoSourceMenu;
class AppState;
class SourceTileView;

// The wall of live sources: one SourceTileView per entry of AppState::sources(), in list
// order and numbered from 1, in a vertically scrolling grid (SourceGridLayout: the
// columns follow the pane's height, the number of sources and the tile-width setting;
// the tiles are centred). Tiles scrolled out of view stop their previews; tiles are kept
// per source id while the list changes, and the tile of a source that left the list is
// hidden at once and freed from the event loop (the change may come from its own menu).
//
// Without sources it shows, 40 pixels down, "No video sources" with the "video.slash"
// symbol, the DeckLink status as it is, and the add-source menu.
//
// Main thread only. The state and the services must outlive the view.
class SourceGridView final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kEmptyStateTop = 40;

    SourceGridView(AppState& state, UiServices services, QWidget* parent = nullptr);
    ~SourceGridView() override;

    // The tiles in list order.
    std::vector<SourceTileView*> tiles() const;
    SourceTileView* tile(const QUuid& id) const;
    // The range and placement used by the last layout.
    SourceGridLayout::ColumnRange columnRange() const { return range_; }
    const SourceGridLayout::Placement& placement() const { return placement_; }
    bool isEmptyStateShown() const;
    QWidget* emptyState() const { return empty_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void rebuildTiles();
    void relayout();
    void layOutOnce();
    void updatePreviewActivity();
    QWidget* makeEmptyState();

    AppState& state_;
    UiServices services_;
    QWidget* content_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* deckLinkStatus_ = nullptr;
    std::map<QUuid, SourceTileView*> tilesByID_;
    std::vector<SourceTileView*> ordered_;
    SourceGridLayout::ColumnRange range_;
    SourceGridLayout::Placement placement_;
    bool laying_ = false;
    bool layOutAgain_ = false;
};

} // namespace kb
