/*
 * Builds a centred column of symbol, title, explanation and add-track button, and keeps the
 * explanation in step with the audio engine. The constructor and the engine's error signal both
 * lead to refresh(), which reads the present error text and lets description() choose between it
 * and the hint.
 */
#include "ui/audio/TimelineEmptyState.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "ui/audio/AddTrackMenu.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/SymbolIcon.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace kb {
namespace {

QLabel* centredLabel(QWidget* parent, const QFont& font, QColor color)
{
    auto* label = new QLabel(parent);
    // Engine messages land in such a label, so markup in them is shown as typed; the word wrap
    // below keeps a long one inside the view.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(font);
    QPalette look = label->palette();
    look.setColor(QPalette::WindowText, color);
    label->setPalette(look);
    return label;
}

} // namespace

TimelineEmptyState::TimelineEmptyState(AppState& state, QWidget* parent)
    : QWidget(parent)
    , state_(state)
{
    setObjectName(QStringLiteral("timelineEmptyState"));
    auto* symbol = new QLabel(this);
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(SymbolIcon::icon(QStringLiteral("waveform.slash"), DesignSystem::secondaryText(), kSymbolSize)
                          .pixmap(kSymbolSize, kSymbolSize));
    title_ = centredLabel(this, DesignSystem::font(DesignSystem::TextStyle::title3), DesignSystem::primaryText());
    title_->setText(tr("No audio tracks"));
    // Starts from the label's own font, so just the weight differs from the title style.
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    description_ = centredLabel(this, DesignSystem::font(DesignSystem::TextStyle::callout), DesignSystem::secondaryText());
    addTrack_ = AddTrackMenu::makeButton(state_, AddTrackMenu::Look::plainText, this);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    // This stretch and the equal one at the end share the spare height, which centres the column.
    column->addStretch(1);
    column->addWidget(symbol);
    column->addWidget(title_);
    column->addWidget(description_);
    // With an alignment the button keeps its natural width instead of filling the column.
    column->addWidget(addTrack_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    connect(&state_.audioEngine(), &AudioCaptureEngine::errorMessageChanged, this, &TimelineEmptyState::refresh);
    // Picks up an error that was set before this view existed.
    refresh();
}

QString TimelineEmptyState::description(const QString& engineError)
{
    return engineError.isEmpty() ? tr("Add tracks and assign inputs from your audio interface.") : engineError;
}

void TimelineEmptyState::refresh()
{
    description_->setText(description(state_.audioEngine().errorMessageText()));
}

} // namespace kb
