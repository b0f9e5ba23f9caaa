#pragma once

#include "ui/audio/RunningTimecodeView.h"

#include <QWidget>

class QStackedLayout;

namespace kb {

class AppState;
class PlaybackTimecodeView;
class PlaybackTransportControls;
class TransportRecordButton;
class SessionPlayback;
class SymbolButton;

// The bar at the foot of the audio timeline, 44 pixels high on the header colour, padded
// 14 left and right. Live: the elapsed clock (left), the sync-slate button (only while
// recording), the record button, the time of day (right). While a recorded session is
// loaded: its position, the playback controls and its length, all 15-pixel digits; the
// record and sync buttons are then not shown at all. The bar's minimum width is that of
// the wider of the two, so switching between them never resizes the panes around it.
//
// The tool tips name the keys (M, Ctrl+R); the bar binds none, the menu commands do.
// Main thread only; the state and the player must outlive the bar.
class TransportBarView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;
    static constexpr int kPadding = 14;
    static constexpr double kClockSize = 15;
    static constexpr int kSyncSymbolSize = 16;

    TransportBarView(AppState& state, SessionPlayback& player, RunningTimecodeView::Clock clock = {},
                     QWidget* parent = nullptr);

    bool isShowingPlayback() const;
    RunningTimecodeView& elapsedClock() const { return *elapsed_; }
    RunningTimecodeView& timeOfDayClock() const { return *timeOfDay_; }
    SymbolButton& syncButton() const { return *sync_; }
    TransportRecordButton& recordButton() const { return *record_; }
    PlaybackTransportControls& playbackControls() const { return *controls_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildLive(RunningTimecodeView::Clock clock);
    QWidget* buildPlayback();
    void refresh();

    AppState& state_;
    SessionPlayback& player_;
    QStackedLayout* stack_ = nullptr;
    QWidget* live_ = nullptr;
    QWidget* playback_ = nullptr;
    RunningTimecodeView* elapsed_ = nullptr;
    RunningTimecodeView* timeOfDay_ = nullptr;
    SymbolButton* sync_ = nullptr;
    TransportRecordButton* record_ = nullptr;
    PlaybackTransportControls* controls_ = nullptr;
};

} // namespace kb
