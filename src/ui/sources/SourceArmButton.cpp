/*
 * Mirrors a source's arm flag in a button and flips the flag on a click. The click handler touches
 * only the flag; the look follows through the source's change signal into refresh(), so a change
 * made elsewhere shows in the same way. The recorder's signal leads to the same method, which
 * works everything out again from the two objects.
 */
#include "ui/sources/SourceArmButton.h"

#include "app/sources/ManagedVideoSource.h"
#include "recording/RecordingCoordinator.h"
#include "ui/kit/DesignSystem.h"

namespace kb {

SourceArmButton::SourceArmButton(std::shared_ptr<ManagedVideoSource> source, RecordingCoordinator& recorder,
                                 QWidget* parent)
    : SymbolButton(QStringLiteral("record.circle"), parent)
    , source_(std::move(source))
    , recorder_(recorder)
{
    setObjectName(QStringLiteral("sourceArm"));
    setSymbolSize(kSymbolSize);
    setAttribute(Qt::WA_NoMousePropagation);
    connect(this, &QAbstractButton::clicked, this,
            [this] { source_->setArmedForRecording(!source_->isArmedForRecording()); });
    connect(source_.get(), &ManagedVideoSource::isArmedForRecordingChanged, this, &SourceArmButton::refresh);
    connect(&recorder_, &RecordingCoordinator::isRecordingChanged, this, &SourceArmButton::refresh);
    // Neither signal has fired yet, so the first look is set here.
    refresh();
}

QString SourceArmButton::armedHelp()
{
    return tr("Armed \u2013 ISO record enable (click to disarm)");
}

QString SourceArmButton::notArmedHelp()
{
    return tr("Not armed \u2013 this source gets NO ISO file");
}

void SourceArmButton::refresh()
{
    const bool armed = source_->isArmedForRecording();
    setSymbol(armed ? QStringLiteral("record.circle.fill") : QStringLiteral("record.circle"));
    const QColor colour = armed ? DesignSystem::red() : DesignSystem::secondaryText();
    setSymbolColor(colour);
    // While recording the toggle is off, but which sources record still shows.
    QColor dimmed = colour;
    // Scales the colour's own alpha, so a colour that is already translucent gets fainter still.
    dimmed.setAlphaF(colour.alphaF() * kDisabledOpacity);
    setDisabledSymbolColor(dimmed);
    setToolTip(armed ? armedHelp() : notArmedHelp());
    setEnabled(!recorder_.isRecording());
}

} // namespace kb
