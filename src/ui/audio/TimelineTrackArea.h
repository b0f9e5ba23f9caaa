#pragma once

#include "ui/audio/TimelineMoment.h"
#include "ui/audio/TrackInputMenu.h"

#include <QHash>
#include <QUuid>
#include <QWidget>

#include <cstddef>
#include <memory>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kb {

class AppState;
class AudioTrack;
class ChannelLaneView;
class SoundListView;
class TimelineRulerView;
class TrackHeaderCell;
class UiPrompts;

// The audio timeline's tracks: the ruler row ("SESSION" in red while recording, else
// "LIVE INPUT", over the header column; the ruler over the lanes) and a vertical scroll
// area of two columns that list the engine's tracks in order with equal row heights: a
// header cell per track, and its lane (at 40 % while unarmed) or, for the soundboard
// track with its list open, the sound list. The network sources offered to the headers
// never include the soundboard's own ring ("sb:" uids).
//
// Rows keep their widgets while their track stays; the sound list is rebuilt only when
// it opens. The host hands in each redraw's moment (setMoment). Main thread only; the
// state and the prompts must outlive the area.
class TimelineTrackArea final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowSpacing = 2;
    static constexpr int kBottomSpace = 4;
    static constexpr int kCaptionPadding = 10;
    static constexpr int kSoundLineHeight = 28;
    static constexpr std::size_t kMaximumSoundLines = 6;
    static constexpr double kUnarmedLaneOpacity = 0.4;

    TimelineTrackArea(AppState& state, UiPrompts& prompts, int headerWidth, int laneHeight, QWidget* parent = nullptr);

    // `laneHeight`, or for the soundboard track with its list open `laneHeight` + 28 per
    // sound, counting 1 to 6 sounds.
    static int rowHeight(bool isSoundboard, bool listExpanded, std::size_t soundCount, int laneHeight);
    int rowHeight(const AudioTrack& track) const;
    // What the headers are offered: the engine's devices, and its network sources
    // without the soundboard's ring.
    static TrackInputMenu::Sources headerSources(const AppState& state);

    void setMoment(const TimelineMoment& moment);
    TimelineRulerView& ruler() const { return *ruler_; }
    QLabel& caption() const { return *caption_; }
    QScrollArea& scrollArea() const { return *area_; }
    // The blank over the scroll bar at the ruler's end: as wide as the bar while it shows.
    QWidget& rulerGutter() const { return *rulerGutter_; }
    std::vector<TrackHeaderCell*> headerCells() const;
    // Each row's lane widget: a ChannelLaneView or a SoundListView.
    std::vector<QWidget*> laneWidgets() const;
    SoundListView* soundList() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row {
        TrackHeaderCell* cell = nullptr;
        QWidget* lane = nullptr;
        bool showsList = false;
    };

    void rebuildRows();
    Row makeRow(const std::shared_ptr<AudioTrack>& track, bool showsList);
    QWidget* makeLane(const std::shared_ptr<AudioTrack>& track, bool showsList);
    void refreshHeights();
    void refreshRecording();
    void refreshSources();
    void refreshOpacity();

    AppState& state_;
    UiPrompts& prompts_;
    const int headerWidth_;
    const int laneHeight_;
    QLabel* caption_ = nullptr;
    TimelineRulerView* ruler_ = nullptr;
    QWidget* rulerGutter_ = nullptr;
    QScrollArea* area_ = nullptr;
    QVBoxLayout* headers_ = nullptr;
    QVBoxLayout* lanes_ = nullptr;
    QHash<QUuid, Row> rows_;
    TimelineMoment moment_;
};

} // namespace kb
