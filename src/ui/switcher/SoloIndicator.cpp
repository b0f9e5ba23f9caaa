/*
 * Keeps one signal connection per listed audio track, so that a change in the list or in a solo
 * flag ends in the same full re-check. A list change goes through followTracks(), which renews the
 * connections and then calls refresh(); a solo change calls refresh() directly. No solo state is
 * stored here: the flags are read from the engine each time. Measuring and painting share one font
 * and one text, which keeps the box and the word matched.
 */
#include "ui/switcher/SoloIndicator.h"

#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/AudioTrack.h"
#include "ui/kit/DesignSystem.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kb {
namespace {

QFont badgeFont()
{
    QFont font = DesignSystem::sansFont(SoloIndicator::kTextPixelSize, true);
    font.setWeight(QFont::Black);
    return font;
}

} // namespace

SoloIndicator::SoloIndicator(AudioCaptureEngine& engine, QWidget* parent)
    : QWidget(parent)
    , engine_(engine)
{
    setObjectName(QStringLiteral("soloIndicator"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(helpText());
    connect(&engine_, &AudioCaptureEngine::tracksChanged, this, &SoloIndicator::followTracks);
    // The signal reports later changes only, so this call picks up the tracks already listed and
    // sets the first visibility.
    followTracks();
}

QString SoloIndicator::text()
{
    return tr("SOLO");
}

QString SoloIndicator::helpText()
{
    return tr("One or more audio tracks are soloed \u2013 monitoring is not the full program mix");
}

bool SoloIndicator::anyTrackSoloed() const
{
    const auto& tracks = engine_.tracks();
    return std::any_of(tracks.begin(), tracks.end(), [](const auto& track) { return track->isSolo(); });
}

void SoloIndicator::followTracks()
{
    // The old handles go first; otherwise a track that stays listed would be connected twice and
    // run refresh() twice per change.
    for (const auto& connection : trackConnections_)
        disconnect(connection);
    trackConnections_.clear();
    // A track that leaves the list also leaves this watch, even while something else
    // still holds it.
    for (const auto& track : engine_.tracks())
        trackConnections_ << connect(track.get(), &AudioTrack::isSoloChanged, this, &SoloIndicator::refresh);
    refresh();
}

void SoloIndicator::refresh()
{
    setVisible(anyTrackSoloed());
}

QSize SoloIndicator::sizeHint() const
{
    // Padding counts on both sides: the text's width plus 14 pixels, its height plus 6.
    const QFontMetrics metrics(badgeFont());
    return {metrics.horizontalAdvance(text()) + 2 * kPaddingX, metrics.height() + 2 * kPaddingY};
}

void SoloIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(shape, DesignSystem::yellow());
    painter.setFont(badgeFont());
    painter.setPen(Qt::black);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

} // namespace kb
