#include "ui/onboarding/OnboardingPresenter.h"

#include "app/state/AppState.h"
#include "app/update/Updater.h"
#include "ui/kit/WindowPlacement.h"
#include "ui/onboarding/OnboardingDialog.h"

namespace kb {

OnboardingPresenter::OnboardingPresenter(AppState& state, VideoOutputController& outputs, UiServices services,
                                         QStringList arguments, QWidget& window, QObject* parent)
    : QObject(parent)
    , state_(state)
    , outputs_(outputs)
    , services_(services)
    , arguments_(std::move(arguments))
    , window_(window)
{
    connect(&state_, &AppState::showOnboardingChanged, this, &OnboardingPresenter::follow);
    follow();
}

OnboardingPresenter::~OnboardingPresenter()
{
    // A dialog still open at the end of the process closes as any other close does.
    if (OnboardingDialog* dialog = dialog_.data()) {
        if (dialog->isVisible())
            dialog->reject();
        delete dialog;
    }
}

void OnboardingPresenter::follow()
{
    if (!state_.showOnboarding()) {
        // A dialog closing by itself has already hidden when it clears the flag.
        OnboardingDialog* dialog = dialog_.data();
        if (dialog && dialog->isVisible())
            dialog->reject();
        return;
    }
    if (dialog_)
        return;
    OnboardingDialog::Services services{state_, outputs_, services_, AppUpdater::controller()};
    auto* dialog = new OnboardingDialog(services, arguments_, &window_);
    dialog_ = dialog;
    WindowPlacement::centreOver(*dialog, window_);
    // A closed dialog is done with at once, so that the flag raised again opens a new one.
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (dialog_ == dialog)
            dialog_.clear();
        dialog->deleteLater();
        // Back at the main window the bare keys (1–4, M, V) must work at once: the window
        // itself takes the focus, so that its activation does not hand it to the first
        // text field (the session name) as Qt does when nothing in the window holds it.
        window_.setFocus(Qt::OtherFocusReason);
    });
    dialog->open();
}

} // namespace kb
