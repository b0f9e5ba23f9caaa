/*
 * Stacks the timeline's widgets in one column and keeps them current along two paths. tick() reads
 * the clock once, builds a moment from the recorder and passes it to the track area; it runs on
 * the timer and at once on recorder signals. refresh() only switches visibility, when the track
 * list or the player's active state changes. The constructor builds the widgets before it first
 * calls either, since both dereference them.
 */
#include "ui/audio/AudioTimelineView.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "playback/SessionPlayback.h"
#include "recording/RecordingCoordinator.h"
#include "ui/audio/MarkerBarView.h"
#include "ui/audio/TimelineEmptyState.h"
#include "ui/audio/TimelineTrackArea.h"
#include "ui/audio/TransportBarView.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/PanelHeader.h"
#include "ui/playback/PlaybackScrubberView.h"

#include <QPainter>
#include <QVBoxLayout>

namespace kb {
namespace {

// A widget that fills itself with one colour. A see-through colour (the dividers) lies
// over what is behind it, painted first: as opaque, it would lie over whatever the
// screen last showed there (the scrubber's picture once the row below it closes).
class Fill final : public QWidget {
public:
    Fill(QColor colour, QWidget* parent)
        : QWidget(parent)
        , colour_(colour)
    {
        // The attribute promises Qt that painting covers every pixel, which holds only at full
        // alpha; otherwise Qt must paint the parent's background first.
        setAttribute(Qt::WA_OpaquePaintEvent, colour.alpha() == 255);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

private:
    QColor colour_;
};

} // namespace

// An empty clock is replaced before any child is built, so the header timecode, the transport bar
// and tick() are all given the same callable source of time.
AudioTimelineView::AudioTimelineView(AppState& state, UiPrompts& prompts, SessionPlayback& player, int headerWidth,
                                     int laneHeight, RunningTimecodeView::Clock clock, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , player_(player)
    , clock_(clock ? clock : RunningTimecodeView::Clock([] { return std::chrono::system_clock::now(); }))
{
    setObjectName(QStringLiteral("audioTimeline"));
    timecode_ = new RunningTimecodeView(state_, RunningTimecodeView::Mode::automatic, kHeaderTimecodeSize, clock_);
    auto* header = new PanelHeader(tr("TIMELINE"), timecode_, this);
    // Made without a parent; adding it to the row's layout below reparents it to markerRow, which
    // then owns it.
    markerBar_ = new MarkerBarView(state_);
    auto* markerRow = new QWidget(this);
    auto* markerLayout = new QVBoxLayout(markerRow);
    markerLayout->setContentsMargins(kMarkerBarPaddingX, kMarkerBarPaddingY, kMarkerBarPaddingX, kMarkerBarPaddingY);
    markerLayout->addWidget(markerBar_);
    tracks_ = new TimelineTrackArea(state_, prompts, headerWidth, laneHeight, this);
    empty_ = new TimelineEmptyState(state_, this);
    transport_ = new TransportBarView(state_, player_, clock_, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(markerRow);
    column->addWidget(divider());
    // The track area and the empty state both stretch, but refresh() shows exactly one of them,
    // and a hidden widget takes no room in the layout, so the visible one gets all the spare
    // height.
    column->addWidget(tracks_, 1);
    column->addWidget(empty_, 1);
    column->addWidget(divider());
    column->addWidget(buildScrubberRow());
    column->addWidget(transport_);

    connect(&state_.audioEngine(), &AudioCaptureEngine::tracksChanged, this, &AudioTimelineView::refresh);
    connect(&player_, &SessionPlayback::isActiveChanged, this, &AudioTimelineView::refresh);
    RecordingCoordinator& recorder = state_.recorder();
    // These changes redraw at once instead of waiting up to 500 ms for the next timeout. The
    // braced list compiles only while the three signals share one signature.
    for (auto signal : {&RecordingCoordinator::isRecordingChanged, &RecordingCoordinator::timelineMarkersChanged,
                        &RecordingCoordinator::timelineSyncOffsetsChanged})
        connect(&recorder, signal, this, &AudioTimelineView::tick);
    connect(&timer_, &QTimer::timeout, this, &AudioTimelineView::tick);
    timer_.start(kTickMs);
    refresh();
    tick();
}

QWidget* AudioTimelineView::divider()
{
    auto* line = new Fill(DesignSystem::divider(), this);
    line->setFixedHeight(1);
    return line;
}

QWidget* AudioTimelineView::buildScrubberRow()
{
    scrubberRow_ = new Fill(DesignSystem::headerBackground(), this);
    scrubberRow_->setObjectName(QStringLiteral("scrubberRow"));
    auto* layout = new QVBoxLayout(scrubberRow_);
    layout->setContentsMargins(kScrubberPaddingX, kScrubberPaddingTop, kScrubberPaddingX, 0);
    layout->addWidget(new PlaybackScrubberView(player_, scrubberRow_));
    return scrubberRow_;
}

double AudioTimelineView::sessionTotal(bool recording, const std::optional<TimePoint>& start, TimePoint now)
{
    if (!recording || !start)
        return 0;
    const double seconds = std::chrono::duration<double>(now - *start).count();
    // Lengths up to one second count as 1: a start 0.3 s ago gives 1, one 12.5 s ago gives 12.5. A
    // start later than `now`, as after the system clock is set back, gives a negative difference
    // and so 1 as well.
    return seconds <= 1 ? 1 : seconds;
}

double AudioTimelineView::sessionTotal(TimePoint now) const
{
    const RecordingCoordinator& recorder = state_.recorder();
    return sessionTotal(recorder.isRecording(), recorder.recordStartDate(), now);
}

int AudioTimelineView::rowHeight(const AudioTrack& track) const
{
    return tracks_->rowHeight(track);
}

TimelineMoment AudioTimelineView::momentAt(TimePoint now) const
{
    const RecordingCoordinator& recorder = state_.recorder();
    // The fields are filled by position, so their order must match the declaration of
    // TimelineMoment.
    return {recorder.isRecording(), sessionTotal(now), recorder.timelineMarkers(), recorder.timelineSyncOffsets()};
}

void AudioTimelineView::tick()
{
    tracks_->setMoment(momentAt(clock_()));
}

void AudioTimelineView::refresh()
{
    const bool hasTracks = !state_.audioEngine().tracks().empty();
    tracks_->setVisible(hasTracks);
    empty_->setVisible(!hasTracks);
    scrubberRow_->setVisible(player_.isActive());
}

} // namespace kb
