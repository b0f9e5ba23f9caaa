/*
 * Turns change signals from the application state into an up-to-date row of status widgets. A
 * signal only starts a zero-length timer; when that fires, the state is read afresh, made into a
 * list of items, and each item but the spacer is written into the widget kept for its kind. A
 * widget is made when its kind first turns up and is hidden, not deleted, when the kind goes. The
 * tracks need connections of their own, rebuilt when the track list changes. The layout holds a
 * stretch from the start, and the insert positions count on it.
 */
#include "ui/status/StatusBarView.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/AudioTrack.h"
#include "playback/SessionPlayer.h"
#include "recording/DiskSpaceMonitor.h"
#include "recording/RecordingCoordinator.h"
#include "recording/SystemStatsMonitor.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace kb {
namespace {

constexpr int kSymbolTextSpacing = 4;

QColor toneColor(StatusItem::Tone tone)
{
    switch (tone) {
    case StatusItem::Tone::red:
        return DesignSystem::red();
    case StatusItem::Tone::orange:
        return DesignSystem::orange();
    case StatusItem::Tone::yellow:
        return DesignSystem::yellow();
    case StatusItem::Tone::green:
        return DesignSystem::green();
    case StatusItem::Tone::secondary:
        break;
    }
    return DesignSystem::secondaryText();
}

} // namespace

// One item of the row: its symbol and its text, changed in place.
class StatusBarView::ItemView final : public QWidget {
public:
    // The item given here only decides which label is made; its content arrives through present().
    // The label is not exchanged later, so items of one kind must agree on oneLine.
    ItemView(const StatusItem& item, QWidget* parent)
        : QWidget(parent)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(kSymbolTextSpacing);
        symbol_ = new QLabel(this);
        symbol_->setObjectName(QStringLiteral("statusSymbol"));
        symbol_->setFixedSize(kSymbolSize, kSymbolSize);
        layout->addWidget(symbol_);
        // A one-line text (a warning, an error, the DeckLink status) gives way when the
        // row is short; the whole text stays in the help.
        if (item.oneLine) {
            limited_ = new ElidedLabel(this);
            text_ = limited_;
        } else {
            text_ = new QLabel(this);
        }
        text_->setObjectName(QStringLiteral("statusText"));
        text_->setTextFormat(Qt::PlainText);
        layout->addWidget(text_);
    }

    // Shows `item`, changing only what differs from what it shows.
    void present(const StatusItem& item)
    {
        const QColor colour = toneColor(item.tone);
        // The pixmap is tinted, so a new colour redraws it even when the symbol stays. This test
        // has to come before the next one, which overwrites the remembered colour.
        if (item.symbol != symbolName_ || colour != colour_) {
            symbolName_ = item.symbol;
            symbol_->setProperty("symbol", item.symbol);
            symbol_->setVisible(!item.symbol.isEmpty());
            if (!item.symbol.isEmpty())
                symbol_->setPixmap(SymbolIcon::icon(item.symbol, colour, kSymbolSize).pixmap(kSymbolSize, kSymbolSize));
        }
        if (colour != colour_) {
            colour_ = colour;
            QPalette palette = text_->palette();
            palette.setColor(QPalette::WindowText, colour);
            text_->setPalette(palette);
        }
        const QFont caption = DesignSystem::font(DesignSystem::TextStyle::caption);
        QFont font = item.fixedDigits ? DesignSystem::monoFont(caption.pixelSize()) : caption;
        font.setBold(item.bold);
        text_->setFont(font);
        // The validity test matters for a first item with an empty text: the unset property also
        // reads as an empty string, and the comparison alone would take the text as already shown.
        if (property("fullText").toString() != item.text || !property("fullText").isValid()) {
            if (limited_)
                limited_->setFullText(item.text);
            else
                text_->setText(item.text);
            setProperty("fullText", item.text);
        }
        // The item's width covers symbol and gap too: 340 with a symbol leaves 340 - (12 + 4) =
        // 324 pixels for the text. A width of 0 sets no limit here.
        if (limited_ && item.maxWidth > 0) {
            const int symbol = item.symbol.isEmpty() ? 0 : kSymbolSize + kSymbolTextSpacing;
            limited_->setMaximumTextWidth(item.maxWidth - symbol);
        }
        if (toolTip() != item.help)
            setToolTip(item.help);
        setVisible(true);
    }

private:
    QLabel* symbol_ = nullptr;
    QLabel* text_ = nullptr;
    ElidedLabel* limited_ = nullptr;
    QString symbolName_;
    QColor colour_;
};

StatusBarView::StatusBarView(AppState& state, QWidget* parent)
    : QWidget(parent)
    , state_(state)
{
    setObjectName(QStringLiteral("statusBar"));
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(kSpacing);
    // With an interval of 0 the timer fires once control is back in the event loop, so changes
    // made in one go end in one refresh.
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(0);
    connect(&refreshTimer_, &QTimer::timeout, this, &StatusBarView::refresh);
    row_->addStretch(1); // the spacer; the items take their places around it
    followState();
    followTracks();
    // The first refresh runs directly, so the row is filled when the constructor returns.
    refresh();
}

QWidget* StatusBarView::itemWidget(StatusItem::Kind kind) const
{
    // isHidden() asks for the widget's own flag, so an item counts as shown even while the bar or
    // its window is not yet on screen.
    const auto found = views_.find(kind);
    return found != views_.end() && !found->second->isHidden() ? found->second : nullptr;
}

void StatusBarView::followState()
{
    const auto later = [this] { scheduleRefresh(); };
    const DiskSpaceMonitor* disk = &state_.diskMonitor();
    connect(disk, &DiskSpaceMonitor::freeBytesChanged, this, later);
    connect(disk, &DiskSpaceMonitor::estimatedBytesPerSecondChanged, this, later);
    const RecordingCoordinator* recorder = &state_.recorder();
    connect(recorder, &RecordingCoordinator::isRecordingChanged, this, later);
    connect(recorder, &RecordingCoordinator::totalDroppedFramesChanged, this, later);
    connect(recorder, &RecordingCoordinator::hasWriterFailureChanged, this, later);
    connect(recorder, &RecordingCoordinator::audioClockDriftMsChanged, this, later);
    connect(recorder, &RecordingCoordinator::lastErrorChanged, this, later);
    const SystemStatsMonitor* stats = &state_.systemStats();
    connect(stats, &SystemStatsMonitor::cpuPercentChanged, this, later);
    connect(stats, &SystemStatsMonitor::networkInMbpsChanged, this, later);
    connect(stats, &SystemStatsMonitor::networkOutMbpsChanged, this, later);
    connect(&state_, &AppState::recordingLoadChanged, this, later);
    connect(&state_.sessionPlayer(), &SessionPlayer::lastErrorChanged, this, later);
    connect(&state_, &AppState::isDemoDirectorActiveChanged, this, later);
    connect(&state_, &AppState::exportMessageChanged, this, later);
    connect(&state_, &AppState::deckLinkStatusChanged, this, later);
    const AudioCaptureEngine* engine = &state_.audioEngine();
    connect(engine, &AudioCaptureEngine::isRunningChanged, this, later);
    connect(engine, &AudioCaptureEngine::inputChannelCountChanged, this, later);
    connect(engine, &AudioCaptureEngine::sampleRateChanged, this, later);
    // A new list may hold other tracks, so their arming signals are connected anew before the
    // refresh is scheduled.
    connect(engine, &AudioCaptureEngine::tracksChanged, this, [this] {
        followTracks();
        scheduleRefresh();
    });
}

// Arming is a track's own value: each track of the list is followed while it is listed.
void StatusBarView::followTracks()
{
    // The old connections go first; otherwise a track that stays in the list would be connected
    // once more with each list change.
    for (const auto& connection : trackConnections_)
        disconnect(connection);
    trackConnections_.clear();
    for (const auto& track : state_.audioEngine().tracks())
        trackConnections_.push_back(
            connect(track.get(), &AudioTrack::isArmedChanged, this, &StatusBarView::scheduleRefresh));
}

void StatusBarView::scheduleRefresh()
{
    // A timer already running is left alone: the refresh it brings reads the state only then and
    // so picks up later changes too.
    if (!refreshTimer_.isActive())
        refreshTimer_.start();
}

StatusBarView::ItemView& StatusBarView::viewFor(const StatusItem& item)
{
    // The lookup adds a null entry for a kind not seen before; the new view fills it below. The
    // strict comparison in the counting loop keeps that entry from counting itself.
    if (ItemView* view = views_[item.kind])
        return *view;
    auto* view = new ItemView(item, this);
    view->hide();
    views_[item.kind] = view;
    // Its place in the row: after every view of a kind before it, and after the spacer
    // when it comes after that.
    int index = 0;
    for (const auto& [kind, other] : views_)
        if (kind < item.kind)
            ++index;
    // The stretch takes one place of its own. With two views of earlier kinds, a kind before the
    // spacer is inserted at 2 and one after it at 3. Hidden views count as well, since they keep
    // their places in the layout.
    if (item.kind > StatusItem::Kind::spacer)
        ++index;
    row_->insertWidget(index, view);
    return *view;
}

void StatusBarView::refresh()
{
    ++refreshes_;
    items_ = statusItems(StatusSnapshot::of(state_));
    std::vector<StatusItem::Kind> shown;
    for (const StatusItem& item : items_) {
        // The spacer is the layout's stretch, so it gets no view.
        if (item.kind == StatusItem::Kind::spacer)
            continue;
        viewFor(item).present(item);
        shown.push_back(item.kind);
    }
    // Views whose kind is not in the new list are hidden but kept, ready to be shown again in the
    // same place.
    for (const auto& [kind, view] : views_)
        if (std::find(shown.begin(), shown.end(), kind) == shown.end())
            view->hide();
    // Laid out at once rather than over later events, so no new text is ever painted in a
    // box of an older size, where its end would be cut.
    row_->invalidate();
    row_->activate();
}

} // namespace kb
