#pragma once

#include "ui/kit/UiServices.h"
#include "ui/onboarding/OnboardingStep.h"

#include <QDialog>
#include <QStringList>

#include <cstdint>

class QPushButton;
class QStackedWidget;

namespace kb {

class AppState;
class OnboardingDoneStep;
class OnboardingFormatStep;
class OnboardingMarkersStep;
class OnboardingProjectsStep;
class OnboardingStorageStep;
class Updater;
class VideoOutputController;

// The first-run assistant: a fixed 620 × 520 window-modal dialog over the main window
// with six steps (welcome, format, storage, editor projects, markers, done) shown one at
// a time, and a footer to move between them. Every control edits the live settings at
// once; leaving keeps what was changed. A value control takes the mouse wheel only while
// it has the keyboard focus.
//
// It starts at the welcome step, or at the step "--qc-onboarding N" names. However it
// closes (Skip, Finish, Escape, the window's close button, reject() from its presenter)
// it stores "onboardingShown" = true and clears AppState::showOnboarding. Made anew for
// each presentation and opened with open().
//
// Main thread only. Everything in Services must outlive the dialog.
class OnboardingDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 620;
    static constexpr int kHeight = 520;
    static constexpr int kStepPadding = 28;
    static constexpr int kFooterPadding = 20;

    struct Services {
        AppState& state;
        VideoOutputController& outputs;
        UiServices desktop;
        Updater& updater;
    };

    OnboardingDialog(Services services, const QStringList& arguments, QWidget* parent = nullptr);
    ~OnboardingDialog() override;

    OnboardingStep step() const { return step_; }
    // Moves `offset` steps; nothing past either end.
    void move(std::int64_t offset);

    QPushButton& backButton() const { return *back_; }
    QPushButton& skipButton() const { return *skip_; }
    // "Get Started" on the welcome step, "Continue" after it.
    QPushButton& forwardButton() const { return *forward_; }
    QPushButton& finishButton() const { return *finish_; }
    QWidget& stepView(OnboardingStep step) const;
    OnboardingFormatStep& formatStep() const { return *format_; }
    OnboardingStorageStep& storageStep() const { return *storage_; }
    OnboardingProjectsStep& projectsStep() const { return *projects_; }
    OnboardingMarkersStep& markersStep() const { return *markers_; }
    OnboardingDoneStep& doneStep() const { return *done_; }

private:
    QWidget* buildFooter();
    void show(OnboardingStep step);
    void closed();

    AppState& state_;
    OnboardingStep step_ = OnboardingStep::welcome;
    QStackedWidget* steps_ = nullptr;
    OnboardingFormatStep* format_ = nullptr;
    OnboardingStorageStep* storage_ = nullptr;
    OnboardingProjectsStep* projects_ = nullptr;
    OnboardingMarkersStep* markers_ = nullptr;
    OnboardingDoneStep* done_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* skip_ = nullptr;
    QPushButton* forward_ = nullptr;
    QPushButton* finish_ = nullptr;
};

} // namespace kb
