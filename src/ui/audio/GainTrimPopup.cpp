/*
 * Edits one sound's gain through a slider that counts whole steps of kStepDB, since QSlider holds
 * integers. The constructor converts the given gain to a step; after that each slider change
 * passes through one lambda, which rewrites the title and hands the gain to the engine. The popup
 * does not listen to the engine, so a gain set elsewhere does not move the slider.
 */
#include "ui/audio/GainTrimPopup.h"

#include "capture/audio/SoundboardEngine.h"
#include "ui/kit/DesignSystem.h"

#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace kb {

GainTrimPopup::GainTrimPopup(SoundboardEngine& engine, const QUuid& soundID, double gainDB, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , engine_(engine)
    , soundID_(soundID)
{
    setObjectName(QStringLiteral("gainTrimPopup"));
    // Closing deletes the object, so it has to be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);

    title_ = new QLabel(trimText(gainDB), this);
    title_->setFont(DesignSystem::font(DesignSystem::TextStyle::caption));
    title_->setStyleSheet(QStringLiteral("font-weight: bold;"));
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setFixedWidth(kSliderWidth);
    // -24 / 0.5 = -48 and 12 / 0.5 = 24, with 0 dB at step 0.
    slider_->setRange(int(kMinimumDB / kStepDB), int(kMaximumDB / kStepDB));
    // Rounds to the nearest step: 1.3 dB gives 2.6, so step 3, while the title shows +1.3 until
    // the slider moves.
    slider_->setValue(int(std::lround(gainDB / kStepDB)));
    auto* note = new QLabel(tr("Applied in the rendered signal, so it is part of the ISO recording."), this);
    note->setFont(DesignSystem::font(DesignSystem::TextStyle::caption2));
    note->setWordWrap(true);
    note->setFixedWidth(kSliderWidth);
    QPalette look = note->palette();
    look.setColor(QPalette::WindowText, DesignSystem::secondaryText());
    note->setPalette(look);

    column->addWidget(title_);
    column->addWidget(slider_);
    column->addWidget(note);
    // Connected after setValue(), so merely opening the popup does not write the rounded gain to
    // the engine.
    connect(slider_, &QSlider::valueChanged, this, [this](int steps) {
        const double dB = steps * kStepDB;
        title_->setText(trimText(dB));
        engine_.setGain(soundID_, dB);
    });
}

QString GainTrimPopup::trimText(double gainDB)
{
    return tr("Trim: %1 dB").arg(QString::asprintf("%+.1f", gainDB));
}

} // namespace kb
