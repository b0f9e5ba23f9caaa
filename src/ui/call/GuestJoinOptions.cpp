/*
 * Ties two check boxes and a minute stepper to the call settings. A control writes just to the
 * settings; their change signals then lead back to showSettings(), which redraws the controls, and
 * to pushToClient(), which hands the values to a running call. A change made elsewhere takes the
 * same path, so the settings stay the single source of truth.
 */
#include "ui/call/GuestJoinOptions.h"

#include "app/state/AppState.h"
#include "ui/call/InviteSheetParts.h"

#include <QCheckBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kb {

GuestJoinOptions::GuestJoinOptions(AppState& state, QWidget* parent)
    : QWidget(parent)
    , state_(state)
{
    setObjectName(QStringLiteral("guestJoinOptions"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
    hold_ = new CaptionedToggle(tr("Guests join muted in the mixer"),
                                tr("They see and hear the show; you unmute them in the audio mixer when it's their "
                                   "turn \u2014 so they can't cut into a live take."),
                                this);
    hold_->box().setObjectName(QStringLiteral("holdGuests"));
    autoClose_ = new CaptionedToggle(
        tr("Auto-close if no one joins"),
        tr("Frees the room after a quiet spell. Leave off if you invite people well ahead of time."), this);
    autoClose_->box().setObjectName(QStringLiteral("autoClose"));
    stepper_ = new MinuteStepper(kStepperMinimum, kStepperMaximum, this);
    stepper_->setContentsMargins(2, 0, 0, 0);
    layout->addWidget(hold_);
    layout->addWidget(autoClose_);
    layout->addWidget(stepper_);

    AppSettings& settings = state.settings();
    // clicked is emitted for the user's clicks and not for setChecked(), so showing a setting does
    // not write it back.
    connect(&hold_->box(), &QCheckBox::clicked, this, [&settings](bool on) { settings.setCallHoldGuests(on); });
    // Off is stored as 0 and on as 15, so the earlier figure is not remembered: 30 minutes,
    // switched off and on again, comes back as 15.
    connect(&autoClose_->box(), &QCheckBox::clicked, this,
            [&settings](bool on) { settings.setCallAutoCloseMinutes(on ? kAutoCloseOnMinutes : 0); });
    connect(stepper_, &MinuteStepper::stepped, this,
            [&settings](std::int64_t minutes) { settings.setCallAutoCloseMinutes(minutes); });
    const auto changed = [this] {
        showSettings();
        pushToClient();
    };
    connect(&settings, &AppSettings::callHoldGuestsChanged, this, changed);
    connect(&settings, &AppSettings::callAutoCloseMinutesChanged, this, changed);
    // Shows the stored values without pushing them: opening the view leaves a running client
    // untouched.
    showSettings();
}

QCheckBox& GuestJoinOptions::holdToggle() const
{
    return hold_->box();
}

QCheckBox& GuestJoinOptions::autoCloseToggle() const
{
    return autoClose_->box();
}

// Redraws the controls from the settings. The blockers keep the check boxes silent towards anyone
// listening to them while their state is set.
void GuestJoinOptions::showSettings()
{
    const AppSettings& settings = state_.settings();
    const QSignalBlocker holdBlocker(&hold_->box());
    const QSignalBlocker autoCloseBlocker(&autoClose_->box());
    hold_->box().setChecked(settings.callHoldGuests());
    autoClose_->box().setChecked(settings.callAutoCloseMinutes() > 0);
    stepper_->setValue(settings.callAutoCloseMinutes());
    const bool stepperShown = settings.callAutoCloseMinutes() >= 1;
    // True when the stepper's state differs from the wanted one. From 0 to 15 it is hidden but
    // wanted, so it appears and layoutChanged() is sent; from 15 to 16 nothing happens. isHidden()
    // is used because isVisible() is also false while the parent is not yet shown.
    if (stepper_->isHidden() == stepperShown) {
        stepper_->setVisible(stepperShown);
        emit layoutChanged();
    }
}

// Sends both settings whichever one changed, and does nothing without a client. Zero minutes
// becomes nullopt, meaning no auto-close, while 15 is passed on as 15.
void GuestJoinOptions::pushToClient()
{
    AbstractCallClient* client = state_.callClient();
    if (!client)
        return;
    const AppSettings& settings = state_.settings();
    client->setHoldGuestsOnJoin(settings.callHoldGuests());
    const std::int64_t minutes = settings.callAutoCloseMinutes();
    client->setAutoCloseIdleMinutes(minutes > 0 ? std::optional(minutes) : std::nullopt);
}

} // namespace kb
