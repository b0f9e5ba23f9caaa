/*
 * Keeps one tile widget per source and lays the tiles out by hand inside a scrolled content
 * widget. A changed source list goes through rebuildTiles(), which matches tiles to ids and ends
 * in relayout(); a new size, tile-width setting or status text goes to relayout() directly. That
 * runs layOutOnce() until the scroll bar has settled and then updatePreviewActivity(), which
 * scrolling also calls by itself. The map finds tiles by id, while ordered_ holds the same tiles
 * in display order.
 */
#include "ui/sources/SourceGridView.h"

#include "app/state/AppState.h"
#include "ui/sources/AddVideoSourceMenu.h"
#include "ui/sources/NoVideoSourcesState.h"
#include "ui/sources/SourceTileView.h"

#include <QEvent>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include <set>

namespace kb {
namespace {

constexpr int kEmptySideMargin = 16;

} // namespace

SourceGridView::SourceGridView(AppState& state, UiServices services, QWidget* parent)
    : QScrollArea(parent)
    , state_(state)
    , services_(services)
{
    setObjectName(QStringLiteral("sourceGrid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // layOutOnce() sizes the content itself; otherwise the scroll area would do so.
    setWidgetResizable(false);
    // The pane's own background shows between the tiles.
    viewport()->setAutoFillBackground(false);
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("sourceGridContent"));
    setWidget(content_);
    // setWidget() turns the filling on.
    content_->setAutoFillBackground(false);
    // Must exist before the first rebuildTiles(), whose layout shows or hides it.
    empty_ = makeEmptyState();

    connect(&state, &AppState::sourcesChanged, this, &SourceGridView::rebuildTiles);
    connect(&state, &AppState::deckLinkStatusChanged, this, [this] {
        deckLinkStatus_->setText(state_.deckLinkStatus());
        // A new status can wrap to another number of lines and so change the height.
        relayout();
    });
    connect(&state.settings(), &AppSettings::sourceTileMinWidthChanged, this, &SourceGridView::relayout);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &SourceGridView::updatePreviewActivity);
    rebuildTiles();
}

SourceGridView::~SourceGridView() = default;

QWidget* SourceGridView::makeEmptyState()
{
    auto* empty = new QWidget(content_);
    empty->setObjectName(QStringLiteral("noSourcesState"));
    auto* column = new QVBoxLayout(empty);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    deckLinkStatus_ = NoVideoSourcesState::addTo(*column, *empty, state_.deckLinkStatus());
    column->addSpacing(4);
    column->addWidget(new AddVideoSourceMenu(state_, services_, empty), 0, Qt::AlignHCenter);
    return empty;
}

std::vector<SourceTileView*> SourceGridView::tiles() const
{
    return ordered_;
}

SourceTileView* SourceGridView::tile(const QUuid& id) const
{
    const auto found = tilesByID_.find(id);
    return found == tilesByID_.end() ? nullptr : found->second;
}

bool SourceGridView::isEmptyStateShown() const
{
    return !empty_->isHidden();
}

void SourceGridView::rebuildTiles()
{
    std::set<QUuid> listed;
    ordered_.clear();
    int number = 1;
    for (const auto& source : state_.sources()) {
        listed.insert(source->id());
        // operator[] adds a null entry for an id not seen before, and the reference lets the new
        // tile be stored straight into the map.
        SourceTileView*& tile = tilesByID_[source->id()];
        if (!tile) {
            tile = new SourceTileView(state_, source, number, services_.prompts, content_);
            // A child added to a parent that is already visible stays hidden until shown.
            tile->show();
        } else {
            tile->setShortcutNumber(number);
        }
        ordered_.push_back(tile);
        ++number;
    }
    for (auto it = tilesByID_.begin(); it != tilesByID_.end();) {
        if (listed.count(it->first)) {
            ++it;
            continue;
        }
        // The change may come from the tile's own context menu, which is still dispatching
        // its click: the tile (and the menu with it) goes once control is back in the
        // event loop.
        it->second->hide();
        it->second->deleteLater();
        // From here on the tile is in neither container, so no layout touches it while its
        // deletion is pending; erase() hands back the next entry.
        it = tilesByID_.erase(it);
    }
    relayout();
}

void SourceGridView::relayout()
{
    // Showing or hiding the scroll bar resizes the viewport from inside a layout; that
    // layout then runs again with the new width (twice at most: the bar's need settles).
    if (laying_) {
        layOutAgain_ = true;
        return;
    }
    laying_ = true;
    // The cap keeps a scroll bar that came and went with each layout from looping for ever.
    for (int round = 0; round < 3; ++round) {
        layOutAgain_ = false;
        layOutOnce();
        if (!layOutAgain_)
            break;
    }
    laying_ = false;
    updatePreviewActivity();
}

void SourceGridView::layOutOnce()
{
    const int count = int(ordered_.size());
    // The height is the view's own, while the width below is the viewport's, which shrinks by the
    // room a visible scroll bar takes.
    range_ = SourceGridLayout::columnRange(height(), count, state_.settings().sourceTileMinWidth());
    const int width = viewport()->width();
    placement_ = SourceGridLayout::place(width, count, range_);
    for (int i = 0; i < count; ++i)
        ordered_[std::size_t(i)]->setGeometry(SourceGridLayout::tileRect(placement_, i));

    int contentHeight = int(placement_.contentHeight);
    empty_->setVisible(count == 0);
    if (count == 0) {
        const int emptyWidth = std::max(0, width - 2 * kEmptySideMargin);
        const int emptyHeight = empty_->layout()->hasHeightForWidth()
                                    ? empty_->layout()->totalHeightForWidth(emptyWidth)
                                    : empty_->sizeHint().height();
        empty_->setGeometry(kEmptySideMargin, kEmptyStateTop, emptyWidth, emptyHeight);
        contentHeight = kEmptyStateTop + emptyHeight + kEmptySideMargin;
    }
    // Resizing the content can bring up or remove the scroll bar, which resizes the viewport and
    // so sets layOutAgain_ by way of viewportEvent().
    content_->resize(width, contentHeight);
}

void SourceGridView::updatePreviewActivity()
{
    // Tile geometry is in content coordinates, where the visible part starts at the scroll value.
    // A tile that shows only in part still counts as visible.
    const QRect visible(0, verticalScrollBar()->value(), viewport()->width(), viewport()->height());
    for (SourceTileView* tile : ordered_)
        tile->setPreviewActive(visible.intersects(tile->geometry()));
}

void SourceGridView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    relayout();
}

bool SourceGridView::viewportEvent(QEvent* event)
{
    const bool handled = QScrollArea::viewportEvent(event);
    // The scroll bar can change the viewport's width while the view keeps its size, so the
    // viewport's own resize has to trigger a layout too.
    if (event->type() == QEvent::Resize)
        relayout();
    return handled;
}

} // namespace kb
