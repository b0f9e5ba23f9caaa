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

StatusBarView::StatusBarView(AppState& state, QWidget* parent)
    : QWidget(parent)
    , state_(state)
{
    setObjectName(QStringLiteral("statusBar"));
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(kSpacing);
    rebuildTimer_.setSingleShot(true);
    rebuildTimer_.setInterval(0);
    connect(&rebuildTimer_, &QTimer::timeout, this, &StatusBarView::rebuild);
    followState();
    followTracks();
    rebuild();
}

QWidget* StatusBarView::itemWidget(StatusItem::Kind kind) const
{
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].kind == kind)
            return widgets_[i];
    }
    return nullptr;
}

void StatusBarView::followState()
{
    const auto later = [this] { scheduleRebuild(); };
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
    connect(engine, &AudioCaptureEngine::tracksChanged, this, [this] {
        followTracks();
        scheduleRebuild();
    });
}

// Arming is a track's own value: each track of the list is followed while it is listed.
void StatusBarView::followTracks()
{
    for (const auto& connection : trackConnections_)
        disconnect(connection);
    trackConnections_.clear();
    for (const auto& track : state_.audioEngine().tracks())
        trackConnections_.push_back(
            connect(track.get(), &AudioTrack::isArmedChanged, this, &StatusBarView::scheduleRebuild));
}

void StatusBarView::scheduleRebuild()
{
    if (!rebuildTimer_.isActive())
        rebuildTimer_.start();
}

void StatusBarView::rebuild()
{
    ++rebuilds_;
    for (QWidget* widget : widgets_)
        delete widget;
    widgets_.clear();
    while (QLayoutItem* left = row_->takeAt(0))
        delete left;

    items_ = statusItems(StatusSnapshot::of(state_));
    for (const StatusItem& item : items_) {
        if (item.kind == StatusItem::Kind::spacer) {
            widgets_.push_back(nullptr);
            row_->addStretch(1);
            continue;
        }
        QWidget* widget = makeItem(item);
        widgets_.push_back(widget);
        row_->addWidget(widget);
    }
    // Shown and laid out at once rather than over later events, so no new text is ever
    // painted in a box of the default or an older size, where its end would be cut.
    for (QWidget* widget : widgets_)
        if (widget)
            widget->show();
    row_->activate();
}

QWidget* StatusBarView::makeItem(const StatusItem& item)
{
    const QColor color = toneColor(item.tone);
    auto* widget = new QWidget(this);
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSymbolTextSpacing);
    if (!item.symbol.isEmpty()) {
        auto* symbol = new QLabel(widget);
        symbol->setObjectName(QStringLiteral("statusSymbol"));
        symbol->setProperty("symbol", item.symbol);
        symbol->setPixmap(SymbolIcon::icon(item.symbol, color, kSymbolSize).pixmap(kSymbolSize, kSymbolSize));
        symbol->setFixedSize(kSymbolSize, kSymbolSize);
        layout->addWidget(symbol);
    }
    // A limited text (a warning, an error, the DeckLink status) gives way when the row is
    // short; the whole text stays in the help.
    const int room = item.maxWidth - (item.symbol.isEmpty() ? 0 : kSymbolSize + kSymbolTextSpacing);
    QLabel* text = nullptr;
    if (item.maxWidth > 0) {
        auto* limited = new ElidedLabel(item.text, widget);
        limited->setMaximumTextWidth(room);
        text = limited;
    } else {
        text = new QLabel(widget);
    }
    text->setObjectName(QStringLiteral("statusText"));
    text->setTextFormat(Qt::PlainText);
    QFont font = item.fixedDigits ? DesignSystem::monoFont(DesignSystem::font(DesignSystem::TextStyle::caption).pixelSize())
                                  : DesignSystem::font(DesignSystem::TextStyle::caption);
    font.setBold(item.bold);
    text->setFont(font);
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, color);
    text->setPalette(palette);
    if (item.maxWidth <= 0)
        text->setText(item.text);
    layout->addWidget(text);
    widget->setToolTip(item.help);
    widget->setProperty("fullText", item.text);
    return widget;
}

} // namespace kb
