#pragma once

#include "ui/audio/LevelMeterView.h"

#include <memory>

namespace kb {

class AudioTrack;

// A LevelMeterView that follows one track: the louder of its two peaks and its clip
// state, redrawn (only itself) whenever the engine posts new meter values.
//
// Main thread only; holds the track for its own life.
class TrackMeterView final : public LevelMeterView {
    Q_OBJECT
public:
    explicit TrackMeterView(std::shared_ptr<AudioTrack> track, QWidget* parent = nullptr);

private:
    void refresh();

    const std::shared_ptr<AudioTrack> track_;
};

} // namespace kb
