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
    rowLayout_->setContentsMargins(kRowPadding, kRowPadding, kRowPadding, kRowPadding);
    rowLayout_->setSpacing(kStripSpacing);
    rowLayout_->setSizeConstraint(QLayout::SetFixedSize);
    rowLayout_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    master_ = new MasterStripView(state_, stripHeight_, row_);

    area_ = new QScrollArea(this);
    area_->setObjectName(QStringLiteral("stripArea"));
    area_->setFrameShape(QFrame::NoFrame);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setWidget(row_);
    // setWidget() turns the filling on, which would paint the window grey over the panel.
    row_->setAutoFillBackground(false);
    area_->setWidgetResizable(false);
    area_->viewport()->setAutoFillBackground(false);
    area_->installEventFilter(this);

    output_ = new OutputSettingsView(state_, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new PanelHeader(tr("AUDIO MIXER"), nullptr, this));
    column->addWidget(area_, 1);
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
    rowLayout_->addWidget(master_);
    for (MixerStripView* strip : std::as_const(strips_))
        strip->show();
}

void AudioMixerRailView::applyHeight()
{
    const int h = stripHeight(area_->height());
    if (h == stripHeight_)
        return;
    stripHeight_ = h;
    for (MixerStripView* strip : std::as_const(strips_))
        strip->setContentHeight(h);
    master_->setContentHeight(h);
}

bool AudioMixerRailView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == area_ && event->type() == QEvent::Resize)
        applyHeight();
    return QWidget::eventFilter(watched, event);
}

void AudioMixerRailView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), DesignSystem::panelBackground());
}

} // namespace kb
