#include "ui/audio/AudioMixerRailView.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "ui/audio/MasterStripView.h"
#include "ui/audio/MixerStripView.h"
#include "ui/audio/OutputSettingsView.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/PanelHeader.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace kb {

AudioMixerRailView::AudioMixerRailView(AppState& state, QWidget* parent)
    : QWidget(parent)
    , state_(state)
{
    setObjectName(QStringLiteral("audioMixerRail"));
    setAttribute(Qt::WA_OpaquePaintEvent);

    row_ = new QWidget;
    row_->setObjectName(QStringLiteral("mixerRow"));
    rowLayout_ = new QHBoxLayout(row_);
    rowLayout_->setSpacing(kStripSpacing);
    rowLayout_->setSizeConstraint(QLayout::SetFixedSize);
    rowLayout_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The track strips scroll; the monitor strip stands beside them, outside the scrolling
    // part, so REC stays in view however many tracks there are.
    stripBox_ = new QWidget(this);
    stripBox_->setObjectName(QStringLiteral("stripBox"));
    stripBox_->installEventFilter(this);
    master_ = new MasterStripView(state_, stripHeight_, stripBox_);
    area_ = new QScrollArea(stripBox_);
    area_->setObjectName(QStringLiteral("stripArea"));
    area_->setFrameShape(QFrame::NoFrame);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setWidget(row_);
    // setWidget() turns the filling on, which would paint the window grey over the panel.
    row_->setAutoFillBackground(false);
    area_->setWidgetResizable(false);
    area_->viewport()->setAutoFillBackground(false);

    output_ = new OutputSettingsView(state_, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new PanelHeader(tr("AUDIO MIXER"), nullptr, this));
    column->addWidget(stripBox_, 1);
    column->addWidget(output_);

    connect(&state_.audioEngine(), &AudioCaptureEngine::tracksChanged, this, &AudioMixerRailView::rebuildStrips);
    rebuildStrips();
}

int AudioMixerRailView::stripHeight(int areaHeight)
{
    return std::max(kMinimumStripHeight, areaHeight - 2 * kRowPadding);
}

std::vector<MixerStripView*> AudioMixerRailView::strips() const
{
    std::vector<MixerStripView*> ordered;
    for (int i = 0; i < rowLayout_->count(); ++i)
        if (auto* strip = qobject_cast<MixerStripView*>(rowLayout_->itemAt(i)->widget()))
            ordered.push_back(strip);
    return ordered;
}

void AudioMixerRailView::rebuildStrips()
{
    while (rowLayout_->count() > 0)
        delete rowLayout_->takeAt(0);
    QHash<QUuid, MixerStripView*> kept;
    for (const auto& track : state_.audioEngine().tracks()) {
        MixerStripView* strip = strips_.take(track->id());
        if (!strip)
            strip = new MixerStripView(track, stripHeight_, row_);
        kept.insert(track->id(), strip);
        rowLayout_->addWidget(strip);
    }
    // The track list may change from inside a strip's own handler: strips go once control
    // is back in the event loop.
    for (MixerStripView* gone : std::as_const(strips_)) {
        gone->hide();
        gone->deleteLater();
    }
    strips_ = std::move(kept);
    // The gap after the last track strip belongs to the scrolling row, so that scrolled to
    // its end the strips keep their distance from the monitor strip.
    rowLayout_->setContentsMargins(kRowPadding, kRowPadding, strips_.isEmpty() ? 0 : kStripSpacing, kRowPadding);
    for (MixerStripView* strip : std::as_const(strips_))
        strip->show();
    placeStrips();
}

void AudioMixerRailView::placeStrips()
{
    const QSize box = stripBox_->size();
    const int rowWidth = rowLayout_->sizeHint().width();
    const int room = std::max(0, box.width() - master_->width() - kRowPadding);
    const int areaWidth = std::min(rowWidth, room);
    // A row wider than its room scrolls, and its scroll bar takes the foot of the area:
    // the strips end above it, their names in view.
    const int bar = rowWidth > areaWidth ? area_->horizontalScrollBar()->sizeHint().height() : 0;
    applyHeight(stripHeight(box.height() - bar));
    area_->setGeometry(0, 0, areaWidth, box.height());
    master_->move(areaWidth, kRowPadding);
}

void AudioMixerRailView::applyHeight(int h)
{
    if (h == stripHeight_)
        return;
    stripHeight_ = h;
    for (MixerStripView* strip : std::as_const(strips_))
        strip->setContentHeight(h);
    master_->setContentHeight(h);
}

bool AudioMixerRailView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == stripBox_ && event->type() == QEvent::Resize)
        placeStrips();
    return QWidget::eventFilter(watched, event);
}

void AudioMixerRailView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), DesignSystem::panelBackground());
}

} // namespace kb
