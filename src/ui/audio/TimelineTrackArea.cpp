/*
 * Lays out the audio tracks as two parallel columns, headers and lanes, in one scroll area beneath
 * a caption and the ruler. rebuildRows() matches the rows, kept by track id, with the engine's
 * track list and then sets their heights and opacity. Other signals lead to narrower refreshes
 * that walk the same rows and create no widgets. setMoment() passes the time on to the ruler and
 * the lanes, and a resize filter keeps the two equally wide.
 */
#include "ui/audio/TimelineTrackArea.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/AudioTrack.h"
#include "capture/audio/SoundboardEngine.h"
#include "recording/RecordingCoordinator.h"
#include "ui/audio/ChannelLaneView.h"
#include "ui/audio/SoundListView.h"
#include "ui/audio/TimelineRulerView.h"
#include "ui/audio/TrackHeaderCell.h"
#include "ui/audio/TrackHeaderView.h"
#include "ui/audio/WidgetOpacity.h"
#include "ui/kit/DesignSystem.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace kb {
namespace {

// Both columns come from here with the same margins, spacing and top alignment. A header and its
// lane therefore stay side by side as long as each pair has equal heights.
QVBoxLayout* column(QHBoxLayout& row)
{
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(TimelineTrackArea::kRowSpacing);
    layout->setAlignment(Qt::AlignTop);
    row.addLayout(layout);
    return layout;
}

} // namespace

TimelineTrackArea::TimelineTrackArea(AppState& state, UiPrompts& prompts, int headerWidth, int laneHeight,
                                     QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , prompts_(prompts)
    , headerWidth_(headerWidth)
    , laneHeight_(laneHeight)
{
    setObjectName(QStringLiteral("timelineTrackArea"));
    caption_ = new QLabel(this);
    caption_->setObjectName(QStringLiteral("timelineCaption"));
    caption_->setTextFormat(Qt::PlainText);
    caption_->setFixedWidth(headerWidth_);
    caption_->setContentsMargins(kCaptionPadding, 0, 0, 0);
    QFont captionFont = DesignSystem::font(DesignSystem::TextStyle::caption2);
    captionFont.setBold(true);
    caption_->setFont(captionFont);
    ruler_ = new TimelineRulerView(this);
    // Over the track list's scroll bar, so the ruler is exactly as wide as the lanes.
    rulerGutter_ = new QWidget(this);
    rulerGutter_->setObjectName(QStringLiteral("rulerGutter"));
    rulerGutter_->setFixedWidth(0);
    auto* rulerRow = new QHBoxLayout;
    rulerRow->setSpacing(0);
    rulerRow->addWidget(caption_);
    rulerRow->addWidget(ruler_, 1);
    rulerRow->addWidget(rulerGutter_);

    // Made without a parent, as the scroll area takes ownership in setWidget() below.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("timelineRows"));
    auto* contentRow = new QHBoxLayout(content);
    contentRow->setContentsMargins(0, 0, 0, kBottomSpace);
    contentRow->setSpacing(0);
    contentRow->setAlignment(Qt::AlignTop);
    headers_ = column(*contentRow);
    lanes_ = column(*contentRow);
    // Index 1 is the lanes' column, which takes the spare width while the headers keep theirs.
    contentRow->setStretch(1, 1);
    area_ = new QScrollArea(this);
    area_->setFrameShape(QFrame::NoFrame);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area_->setWidgetResizable(true);
    area_->setWidget(content);
    area_->viewport()->setAutoFillBackground(false);
    area_->viewport()->installEventFilter(this);
    content->setAutoFillBackground(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(rulerRow);
    layout->addWidget(area_, 1);

    AudioCaptureEngine& engine = state_.audioEngine();
    SoundboardEngine& soundboard = state_.soundboard();
    connect(&engine, &AudioCaptureEngine::tracksChanged, this, &TimelineTrackArea::rebuildRows);
    // Opening or closing the list swaps the kind of lane and so needs a rebuild; a change in the
    // sounds, connected next, alters just the height.
    connect(&soundboard, &SoundboardEngine::isListExpandedChanged, this, &TimelineTrackArea::rebuildRows);
    connect(&soundboard, &SoundboardEngine::soundsChanged, this, &TimelineTrackArea::refreshHeights);
    connect(&engine, &AudioCaptureEngine::availableDevicesChanged, this, &TimelineTrackArea::refreshSources);
    connect(&engine, &AudioCaptureEngine::networkAudioDevicesChanged, this, &TimelineTrackArea::refreshSources);
    connect(&engine, &AudioCaptureEngine::activeDeviceUIDsChanged, this, &TimelineTrackArea::refreshSources);
    connect(&state_.recorder(), &RecordingCoordinator::isRecordingChanged, this, &TimelineTrackArea::refreshRecording);
    // The rows must exist before refreshRecording(), which goes through them to lock their
    // headers.
    rebuildRows();
    refreshRecording();
}

int TimelineTrackArea::rowHeight(bool isSoundboard, bool listExpanded, std::size_t soundCount, int laneHeight)
{
    if (!isSoundboard || !listExpanded)
        return laneHeight;
    // An open list gets at least one line even without sounds, so the row still grows by one line
    // height. Beyond the maximum, more sounds make the row no taller.
    const std::size_t lines = std::clamp<std::size_t>(soundCount, 1, kMaximumSoundLines);
    return laneHeight + kSoundLineHeight * int(lines);
}

int TimelineTrackArea::rowHeight(const AudioTrack& track) const
{
    const SoundboardEngine& soundboard = state_.soundboard();
    return rowHeight(track.isSoundboard(), soundboard.isListExpanded(), soundboard.sounds().size(), laneHeight_);
}

TrackInputMenu::Sources TimelineTrackArea::headerSources(const AppState& state)
{
    TrackInputMenu::Sources sources;
    sources.devices = state.audioEngine().availableDevices();
    // Network devices whose uid starts with "sb:" are left out of the header's input choices. The
    // test is case-sensitive, and the order of the others is kept.
    for (const auto& device : state.audioEngine().networkAudioDevices())
        if (!device.uid.startsWith(QLatin1String("sb:")))
            sources.networkDevices.push_back(device);
    return sources;
}

// Builds the header and lane for a track that has no row yet. Neither has a parent at this point;
// rebuildRows() puts them into the columns, which hands them to the scrolled widget.
TimelineTrackArea::Row TimelineTrackArea::makeRow(const std::shared_ptr<AudioTrack>& track, bool showsList)
{
    AudioCaptureEngine& engine = state_.audioEngine();
    SoundboardEngine& soundboard = state_.soundboard();
    TrackHeaderView::Setup setup;
    setup.sources = headerSources(state_);
    setup.locked = state_.recorder().isRecording();
    // The callback holds the id and not the track, so a header's menu does not keep a removed
    // track alive through it.
    setup.onRemove = [&engine, id = track->id()] { engine.removeTrack(id); };
    setup.onRestartEngine = [&engine] { engine.start(); };
    // Just the soundboard's header gets the expansion switch. It reads and sets the soundboard's
    // own flag, and the change returns through isListExpandedChanged to rebuildRows().
    if (track->isSoundboard())
        setup.soundboardExpansion = TrackHeaderView::Expansion{[&soundboard] { return soundboard.isListExpanded(); },
                                                               [&soundboard](bool open) { soundboard.setListExpanded(open); }};
    Row row;
    row.showsList = showsList;
    row.cell = new TrackHeaderCell(new TrackHeaderView(track, std::move(setup)), headerWidth_, laneHeight_);
    row.lane = makeLane(track, showsList);
    return row;
}

QWidget* TimelineTrackArea::makeLane(const std::shared_ptr<AudioTrack>& track, bool showsList)
{
    if (showsList)
        return new SoundListView(state_.soundboard(), prompts_, DesignSystem::trackColor(track->colorIndex()));
    // Starts with the last moment received, so a lane made during a recording need not wait for
    // the next setMoment().
    auto* lane = new ChannelLaneView(track, moment_);
    lane->setFixedHeight(laneHeight_);
    // The lane is the context object, so the connection ends with it even if the track lives on.
    connect(track.get(), &AudioTrack::isArmedChanged, lane, [this] { refreshOpacity(); });
    return lane;
}

// Brings the rows in line with the engine's tracks while reusing what it can. A track that stays
// keeps its header, and its lane too unless the list was opened or closed. The columns are emptied
// and filled again, so they follow the engine's order after a move as well.
void TimelineTrackArea::rebuildRows()
{
    // Deletes the layout items alone; the widgets survive and are added again below.
    for (QVBoxLayout* layout : {headers_, lanes_})
        while (layout->count() > 0)
            delete layout->takeAt(0);
    const bool expanded = state_.soundboard().isListExpanded();
    QHash<QUuid, Row> kept;
    for (const auto& track : state_.audioEngine().tracks()) {
        const bool showsList = track->isSoundboard() && expanded;
        // Taking the row out of the old map means that whatever is left there after the loop
        // belongs to removed tracks. An unknown id yields an empty row, which is built from new.
        Row row = rows_.take(track->id());
        // Closing the soundboard's list makes showsList false against a stored true: the list is
        // dropped and a channel lane takes its place, while the header that was clicked stays.
        if (row.cell && row.showsList != showsList) {
            row.lane->deleteLater(); // may be in the middle of its own signal
            row.lane = nullptr;
        }
        if (!row.cell) {
            row = makeRow(track, showsList);
        } else if (!row.lane) {
            row.lane = makeLane(track, showsList);
            row.showsList = showsList;
        }
        headers_->addWidget(row.cell);
        lanes_->addWidget(row.lane);
        // A widget that joins a parent already on screen starts hidden, so both are shown here.
        row.cell->show();
        row.lane->show();
        kept.insert(track->id(), row);
    }
    for (const Row& gone : std::as_const(rows_)) {
        gone.cell->deleteLater(); // a header removes its own track from its menu
        gone.lane->deleteLater();
    }
    // The refreshes below look into rows_, so the new map has to be in place first.
    rows_ = std::move(kept);
    refreshHeights();
    refreshOpacity();
}

void TimelineTrackArea::refreshHeights()
{
    for (const auto& track : state_.audioEngine().tracks()) {
        const auto found = rows_.constFind(track->id());
        // A track without a row is passed over; rebuildRows() comes back here once it has made
        // one.
        if (found == rows_.constEnd())
            continue;
        const int height = rowHeight(*track);
        found->cell->setRowHeight(height);
        // Channel lanes keep the fixed height from makeLane(); a sound list has to follow its
        // header as sounds come and go.
        if (found->showsList)
            found->lane->setFixedHeight(height);
    }
}

void TimelineTrackArea::refreshRecording()
{
    const bool recording = state_.recorder().isRecording();
    caption_->setText(recording ? tr("SESSION") : tr("LIVE INPUT"));
    QPalette look = caption_->palette();
    look.setColor(QPalette::WindowText, recording ? DesignSystem::red() : DesignSystem::secondaryText());
    caption_->setPalette(look);
    // Covers the rows that exist now; makeRow() gives later ones the same lock through their
    // setup.
    for (const Row& row : std::as_const(rows_))
        row.cell->header().setLocked(recording);
}

void TimelineTrackArea::refreshSources()
{
    // Collected once, so the headers all get the same lists.
    const TrackInputMenu::Sources sources = headerSources(state_);
    for (const Row& row : std::as_const(rows_)) {
        row.cell->header().setSources(sources);
        // Also needed when the lists are unchanged, because a change of the active devices arrives
        // here too.
        row.cell->header().refresh();
    }
}

// Dims the lanes of unarmed tracks. It runs after a rebuild and whenever a channel lane's track is
// armed or disarmed; a sound list is left out and not dimmed.
void TimelineTrackArea::refreshOpacity()
{
    for (const Row& row : std::as_const(rows_))
        if (!row.showsList)
            setWidgetOpacity(*row.lane, row.cell->header().track()->isArmed() ? 1.0 : kUnarmedLaneOpacity);
}

// The viewport narrows by the scroll bar's width when the bar appears (and widens when it
// goes); the ruler gives up the same width, so both keep one scale.
bool TimelineTrackArea::eventFilter(QObject* watched, QEvent* event)
{
    // With an area 800 wide and a viewport of 786 the gutter becomes 14; without a bar the widths
    // are equal and it is 0.
    if (watched == area_->viewport() && event->type() == QEvent::Resize)
        rulerGutter_->setFixedWidth(std::max(0, area_->width() - area_->viewport()->width()));
    // The filter just watches: the event goes on, so the scroll area still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void TimelineTrackArea::setMoment(const TimelineMoment& moment)
{
    // Kept for lanes that are created later.
    moment_ = moment;
    ruler_->setMoment(moment);
    for (const Row& row : std::as_const(rows_))
        if (auto* lane = qobject_cast<ChannelLaneView*>(row.lane))
            lane->setMoment(moment);
}

// Reads the layout and not rows_, because the hash has no order while the layout holds the cells
// from top to bottom.
std::vector<TrackHeaderCell*> TimelineTrackArea::headerCells() const
{
    std::vector<TrackHeaderCell*> cells;
    for (int i = 0; i < headers_->count(); ++i)
        if (auto* cell = qobject_cast<TrackHeaderCell*>(headers_->itemAt(i)->widget()))
            cells.push_back(cell);
    return cells;
}

// Filled in step with the headers, so the same index in both results means the same track.
std::vector<QWidget*> TimelineTrackArea::laneWidgets() const
{
    std::vector<QWidget*> lanes;
    for (int i = 0; i < lanes_->count(); ++i)
        lanes.push_back(lanes_->itemAt(i)->widget());
    return lanes;
}

// Searches the lanes for the open list; the result is null while the list is closed or no
// soundboard track exists.
SoundListView* TimelineTrackArea::soundList() const
{
    for (QWidget* lane : laneWidgets())
        if (auto* list = qobject_cast<SoundListView*>(lane))
            return list;
    return nullptr;
}

} // namespace kb
