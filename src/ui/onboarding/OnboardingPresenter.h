#pragma once

#include "ui/kit/UiServices.h"
#include "ui/onboarding/OnboardingDialog.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

namespace kb {

class AppState;
class VideoOutputController;

// Shows the first-run assistant over the main window while AppState::showOnboarding is
// true: a new OnboardingDialog each time the flag turns true (so each presentation starts
// at the welcome step), closed when the flag turns false. Reads the flag when made, since
// the state may already have raised it. The dialog clears the flag itself when it closes;
// the window then holds the keyboard focus itself, with no text field focused.
//
// Opening never blocks: the launch automation goes on while the assistant shows, and a
// quit closes it with the main window.
//
// Main thread only. The state, the window, the outputs and the services must outlive
// the presenter; the updater is the process's (AppUpdater::controller()).
class OnboardingPresenter final : public QObject {
    Q_OBJECT
public:
    OnboardingPresenter(AppState& state, VideoOutputController& outputs, UiServices services, QStringList arguments,
                        QWidget& window, QObject* parent = nullptr);
    ~OnboardingPresenter() override;

    // The assistant on screen; null while none is.
    OnboardingDialog* dialog() const { return dialog_; }

private:
    void follow();

    AppState& state_;
    VideoOutputController& outputs_;
    UiServices services_;
    const QStringList arguments_;
    QWidget& window_;
    QPointer<OnboardingDialog> dialog_;
};

} // namespace kb
