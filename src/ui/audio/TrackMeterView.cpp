/*
 * Connects a track's two peaks and its clip state to the level meter it derives from. Whichever of
 * the three changes, refresh() reads all of them again, so the order of the signals does not
 * matter.
 */
#include "ui/audio/TrackMeterView.h"

#include "capture/audio/AudioTrack.h"

#include <algorithm>
#include <cmath>

namespace kb {

TrackMeterView::TrackMeterView(std::shared_ptr<AudioTrack> track, QWidget* parent)
    : LevelMeterView(parent)
    , track_(std::move(track))
{
    setObjectName(QStringLiteral("trackMeter"));
    connect(track_.get(), &AudioTrack::peakLevelChanged, this, &TrackMeterView::refresh);
    connect(track_.get(), &AudioTrack::peakLevelRightChanged, this, &TrackMeterView::refresh);
    connect(track_.get(), &AudioTrack::isClippingChanged, this, &TrackMeterView::refresh);
    // The signals report later changes only; this shows the values the track already has.
    refresh();
}

void TrackMeterView::refresh()
{
    // std::max would pass a NaN on the left through; the meter shows the finite one.
    const float left = track_->peakLevel();
    const float right = track_->peakLevelRight();
    // NaN on the left and 0.5 on the right gives 0.5. If neither is finite, the right value goes
    // to setLevel() as it is.
    const float louder = !std::isfinite(left) ? right : !std::isfinite(right) ? left : std::max(left, right);
    setLevel(louder, track_->isClipping());
}

} // namespace kb
