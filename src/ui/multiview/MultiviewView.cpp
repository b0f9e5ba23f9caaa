/*
 * Keeps a grid of source tiles in step with the application state. A change of the source list
 * runs rebuild(), which matches tiles to sources by id and ends in relayout(); track, setting and
 * size changes run relayout() alone. relayout() makes or deletes the soundboard tile, asks
 * multiviewLayout() for the cells and puts the tiles of ordered_ into them by index. It uses the
 * placeholder without a null check, so the constructor makes that before the first rebuild().
 */
#include "ui/multiview/MultiviewView.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "ui/multiview/MultiviewTileView.h"
#include "ui/multiview/SoundboardTileView.h"
#include "ui/sources/NoVideoSourcesState.h"

#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace kb {
namespace {

// The cell rounded to whole pixels from its edges, so neighbours never overlap or gap.
QRect cellPixelRect(const QRectF& cell)
{
    // Rounding a width by itself would drift: cells from 0 to 100.4 and from 100.4 to 200.8 become
    // 0–100 and 100–201, so they share the edge at 100 and are 100 and 101 pixels wide.
    const int left = int(std::lround(cell.left()));
    const int top = int(std::lround(cell.top()));
    return {left, top, int(std::lround(cell.right())) - left, int(std::lround(cell.bottom())) - top};
}

} // namespace

MultiviewView::MultiviewView(AppState& state, double spacing, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , spacing_(spacing)
{
    setObjectName(QStringLiteral("multiview"));
    empty_ = makeEmptyState();
    connect(&state, &AppState::sourcesChanged, this, &MultiviewView::rebuild);
    connect(&state, &AppState::deckLinkStatusChanged, this,
            [this] { deckLinkStatus_->setText(state_.deckLinkStatus()); });
    connect(&state.audioEngine(), &AudioCaptureEngine::tracksChanged, this, &MultiviewView::relayout);
    connect(&state.settings(), &AppSettings::soundboardTileInMultiviewChanged, this, &MultiviewView::relayout);
    rebuild();
}

MultiviewView::~MultiviewView() = default;

QWidget* MultiviewView::makeEmptyState()
{
    auto* empty = new QWidget(this);
    empty->setObjectName(QStringLiteral("noSourcesState"));
    auto* column = new QVBoxLayout(empty);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(8);
    column->addStretch(1);
    deckLinkStatus_ = NoVideoSourcesState::addTo(*column, *empty, state_.deckLinkStatus());
    column->addStretch(1);
    return empty;
}

bool MultiviewView::isSoundboardTileWanted() const
{
    // The setting counts only once a soundboard track exists.
    return state_.hasSoundboardTrack() && state_.settings().soundboardTileInMultiview();
}

bool MultiviewView::isEmptyStateShown() const
{
    // isHidden() asks for the placeholder's own flag, so the answer holds even while the view
    // itself is not on screen; isVisible() would then be false.
    return !empty_->isHidden();
}

void MultiviewView::rebuild()
{
    std::map<QUuid, MultiviewTileView*> kept;
    ordered_.clear();
    int number = 1;
    for (const auto& source : state_.sources()) {
        MultiviewTileView* tile = nullptr;
        if (const auto found = tilesByID_.find(source->id()); found != tilesByID_.end()) {
            tile = found->second;
            // Taking the reused tile out of the old map leaves there only the tiles whose source
            // is gone, which the loop below deletes.
            tilesByID_.erase(found);
            tile->setShortcutNumber(number);
        } else {
            tile = new MultiviewTileView(state_, source, number, this);
        }
        kept.emplace(source->id(), tile);
        ordered_.push_back(tile);
        ++number;
    }
    for (auto& [id, gone] : tilesByID_)
        delete gone;
    tilesByID_ = std::move(kept);
    relayout();
}

void MultiviewView::relayout()
{
    const bool hasSources = !ordered_.empty();
    // False without sources, so a soundboard tile left from before is deleted and the placeholder
    // stands alone.
    const bool soundboard = hasSources && isSoundboardTileWanted();
    if (soundboard && !soundboard_) {
        soundboard_ = new SoundboardTileView(SoundboardTileModel::of(state_), this);
    } else if (!soundboard && soundboard_) {
        delete soundboard_;
        soundboard_ = nullptr;
    }
    if (soundboard_)
        soundboard_->refresh();

    layout_ = multiviewLayout(width(), height(), int(ordered_.size()), soundboard, spacing_);
    for (std::size_t k = 0; k < ordered_.size(); ++k) {
        ordered_[k]->setGeometry(cellPixelRect(layout_.cells[k]));
        // A child made after its parent was shown stays hidden until it is shown itself, as
        // happens to tiles that rebuild() adds later.
        ordered_[k]->show();
    }
    if (soundboard_) {
        // Relies on the soundboard's cell coming after those of the sources: with three sources
        // they take cells 0 to 2 and this takes the last.
        soundboard_->setGeometry(cellPixelRect(layout_.cells.back()));
        soundboard_->show();
    }
    empty_->setVisible(!hasSources);
    empty_->setGeometry(rect());
}

void MultiviewView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

} // namespace kb
