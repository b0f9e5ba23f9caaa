/*
 * Builds two rows, one for live recording and one for playback, and keeps both in a stacked layout
 * that shows one at a time. The constructor creates them first, then connects the recorder's and
 * the player's state signals to refresh(), which picks the row and updates the live buttons.
 * Clicks go straight to the application state; the buttons change their look only when the
 * recorder's signal comes back through refresh().
 */
#include "ui/audio/TransportBarView.h"

#include "app/state/AppState.h"
#include "playback/SessionPlayback.h"
#include "recording/RecordingCoordinator.h"
#include "ui/audio/TransportRecordButton.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/SymbolButton.h"
#include "ui/playback/PlaybackTimecodeView.h"
#include "ui/playback/PlaybackTransportControls.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedLayout>

namespace kb {

TransportBarView::TransportBarView(AppState& state, SessionPlayback& player, RunningTimecodeView::Clock clock,
                                   QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , player_(player)
{
    setObjectName(QStringLiteral("transportBar"));
    // Qt then does not clear the background before painting, so paintEvent() must cover the whole
    // bar or old pixels would remain.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedHeight(kHeight);
    // Stacked, so the bar asks for the room of the wider content whichever shows: opening
    // a session must not push the panes around it.
    auto* frame = new QHBoxLayout(this);
    frame->setContentsMargins(kPadding, 0, kPadding, 0);
    frame->setSpacing(0);
    stack_ = new QStackedLayout;
    frame->addLayout(stack_);
    // Both rows must exist before refresh() runs, since it uses the stack and the live row's
    // buttons without a null check.
    live_ = buildLive(std::move(clock));
    playback_ = buildPlayback();
    stack_->addWidget(live_);
    stack_->addWidget(playback_);

    connect(&state_.recorder(), &RecordingCoordinator::isRecordingChanged, this, &TransportBarView::refresh);
    connect(&player_, &SessionPlayback::isActiveChanged, this, &TransportBarView::refresh);
    // Brings the bar in line with a recording or a session that was already active when the bar
    // was made.
    refresh();
}

QWidget* TransportBarView::buildLive(RunningTimecodeView::Clock clock)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The clock is passed on without a move because the time-of-day view below needs it too.
    elapsed_ = new RunningTimecodeView(state_, RunningTimecodeView::Mode::elapsed, kClockSize, clock, row);
    elapsed_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    sync_ = new SymbolButton(QStringLiteral("waveform.badge.exclamationmark"), row);
    sync_->setObjectName(QStringLiteral("syncSlateButton"));
    sync_->setSymbolSize(kSyncSymbolSize);
    sync_->setSymbolColor(DesignSystem::primaryText());
    sync_->setToolTip(tr("Sync slate: 1-frame tone + white frame on every track (key M)"));
    connect(sync_, &QAbstractButton::clicked, this, [this] { state_.insertSyncMarker(); });
    record_ = new TransportRecordButton(row);
    connect(record_, &QAbstractButton::clicked, this, [this] { state_.toggleRecording(); });
    timeOfDay_ = new RunningTimecodeView(state_, RunningTimecodeView::Mode::timeOfDay, kClockSize, clock, row);
    timeOfDay_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    layout->addWidget(elapsed_);
    // This stretch and its twin after the record button share the spare width equally. The buttons
    // therefore sit midway between the two clocks, which is the middle of the bar only if the
    // clocks are equally wide.
    layout->addStretch(1);
    layout->addWidget(sync_);
    layout->addWidget(record_);
    layout->addStretch(1);
    layout->addWidget(timeOfDay_);
    return row;
}

QWidget* TransportBarView::buildPlayback()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* position = new PlaybackTimecodeView(player_, false, kClockSize, row);
    position->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    controls_ = new PlaybackTransportControls(player_, row);
    auto* duration = new PlaybackTimecodeView(player_, true, kClockSize, row);
    duration->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(position);
    layout->addStretch(1);
    layout->addWidget(controls_);
    layout->addStretch(1);
    layout->addWidget(duration);
    return row;
}

bool TransportBarView::isShowingPlayback() const
{
    // Asks the player and not the stack, so the answer does not depend on refresh() having run.
    return player_.isActive();
}

void TransportBarView::refresh()
{
    const bool recording = state_.recorder().isRecording();
    // The live row is updated even while the playback row covers it, so it is already right when
    // it shows again.
    sync_->setEnabled(recording);
    record_->setRecording(recording);
    stack_->setCurrentWidget(player_.isActive() ? playback_ : live_);
}

void TransportBarView::paintEvent(QPaintEvent*)
{
    // Fills the whole rectangle whatever part was asked for, as the opaque paint attribute
    // demands.
    QPainter(this).fillRect(rect(), DesignSystem::headerBackground());
}

} // namespace kb
