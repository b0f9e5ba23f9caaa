#pragma once

#include "ui/audio/RunningTimecodeView.h"
#include "ui/audio/TimelineMoment.h"

#include <QTimer>
#include <QWidget>

#include <optional>

namespace kb {

class AppState;
class AudioTrack;
class MarkerBarView;
class PanelHeader;
class PlaybackScrubberView;
class SessionPlayback;
class TimelineEmptyState;
class TimelineTrackArea;
class TransportBarView;
class UiPrompts;

// The left half of the main window's audio pane, top to bottom: the "TIMELINE" header
// with the running timecode, the marker bar, the tracks (ruler, headers and lanes, or the
// empty state without tracks), the playback scrubber while a recorded session is loaded,
// and the transport bar. One half-second timer hands the ruler and every lane the moment
// of the running recording (sessionTotal of now, its markers and sync points).
//
// A plain view over the state's engines: it keeps no state of its own beyond widgets.
// Main thread only; the state, the prompts and the player must outlive the view.
class AudioTimelineView final : public QWidget {
    Q_OBJECT
public:
    using TimePoint = RunningTimecodeView::TimePoint;
    static constexpr int kTickMs = 500;
    static constexpr int kMarkerBarPaddingX = 10;
    static constexpr int kMarkerBarPaddingY = 5;
    static constexpr int kScrubberPaddingX = 14;
    static constexpr int kScrubberPaddingTop = 6;
    static constexpr double kHeaderTimecodeSize = 14;

    // The main window's: a header column 250 wide, rows 54 high. `clock`: the time now for
    // the timecodes and the moment (the system clock when empty).
    AudioTimelineView(AppState& state, UiPrompts& prompts, SessionPlayback& player, int headerWidth = 250,
                      int laneHeight = 54, RunningTimecodeView::Clock clock = {}, QWidget* parent = nullptr);

    // Seconds of the running recording at `now`: 0 while idle or without a start, at
    // least 1 once recording.
    static double sessionTotal(bool recording, const std::optional<TimePoint>& start, TimePoint now);
    double sessionTotal(TimePoint now) const;
    int rowHeight(const AudioTrack& track) const;
    // The moment the next tick hands the ruler and lanes.
    TimelineMoment momentAt(TimePoint now) const;

    MarkerBarView& markerBar() const { return *markerBar_; }
    TimelineTrackArea& trackArea() const { return *tracks_; }
    TimelineEmptyState& emptyState() const { return *empty_; }
    RunningTimecodeView& headerTimecode() const { return *timecode_; }
    TransportBarView& transportBar() const { return *transport_; }
    QWidget& scrubberRow() const { return *scrubberRow_; }
    // Redraws ruler and lanes for the clock's time now (the timer's work).
    void tick();

private:
    QWidget* divider();
    QWidget* buildScrubberRow();
    void refresh();

    AppState& state_;
    SessionPlayback& player_;
    RunningTimecodeView::Clock clock_;
    RunningTimecodeView* timecode_ = nullptr;
    MarkerBarView* markerBar_ = nullptr;
    TimelineTrackArea* tracks_ = nullptr;
    TimelineEmptyState* empty_ = nullptr;
    QWidget* scrubberRow_ = nullptr;
    TransportBarView* transport_ = nullptr;
    QTimer timer_;
};

} // namespace kb
