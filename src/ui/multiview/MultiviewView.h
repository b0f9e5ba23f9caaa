#pragma once

#include "ui/multiview/MultiviewLayout.h"

#include <QUuid>
#include <QWidget>

#include <map>
#include <vector>

class QLabel;

namespace kb {

class AppState;
class MultiviewTileView;
class SoundboardTileView;

// The main window's alternative upper pane: every source of AppState::sources() as a
// large live tile (MultiviewTileView, numbered from 1 in list order), laid out by
// multiviewLayout(), and after them the soundboard tile while the studio has a
// soundboard track and the setting soundboardTileInMultiview is on. Tiles are kept per
// source id while the list changes.
//
// Without sources it shows only the placeholder: the "video.slash" symbol, "No video
// sources" and the DeckLink status as it is; no soundboard tile.
//
// Main thread only. The state must outlive the view.
class MultiviewView final : public QWidget {
    Q_OBJECT
public:
    // `spacing`: pixels between tiles and between rows (the main window passes 6).
    explicit MultiviewView(AppState& state, double spacing = 6, QWidget* parent = nullptr);
    ~MultiviewView() override;

    double spacing() const { return spacing_; }
    // The source tiles in list order.
    const std::vector<MultiviewTileView*>& tiles() const { return ordered_; }
    // The soundboard tile; null while it is not wanted.
    SoundboardTileView* soundboardTile() const { return soundboard_; }
    bool isSoundboardTileWanted() const;
    const MultiviewLayout& currentLayout() const { return layout_; }
    bool isEmptyStateShown() const;
    QWidget* emptyState() const { return empty_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void relayout();
    QWidget* makeEmptyState();

    AppState& state_;
    const double spacing_;
    std::map<QUuid, MultiviewTileView*> tilesByID_;
    std::vector<MultiviewTileView*> ordered_;
    SoundboardTileView* soundboard_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* deckLinkStatus_ = nullptr;
    MultiviewLayout layout_;
};

} // namespace kb
