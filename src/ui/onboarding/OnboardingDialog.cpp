/*
 * Runs the setup guide as a fixed-size dialog with a stack of step pages above a footer of
 * buttons. The buttons either call move(), which asks OnboardingSteps for the neighbouring step
 * and passes it to show(), or accept the dialog. show() keeps step_, the current page and the
 * footer in agreement and tells the format step when it is entered and left. However the dialog
 * finishes, closed() records that the guide was shown.
 */
#include "ui/onboarding/OnboardingDialog.h"

#include "app/state/AppState.h"
#include "log/Log.h"
#include "platform/UserDefaults.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/WheelNeedsFocus.h"
#include "ui/onboarding/OnboardingDoneStep.h"
#include "ui/onboarding/OnboardingFormatStep.h"
#include "ui/onboarding/OnboardingMarkersStep.h"
#include "ui/onboarding/OnboardingProjectsStep.h"
#include "ui/onboarding/OnboardingStorageStep.h"
#include "ui/onboarding/OnboardingWelcomeStep.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kb {

OnboardingDialog::OnboardingDialog(Services services, const QStringList& arguments, QWidget* parent)
    : QDialog(parent)
    , state_(services.state)
{
    setObjectName(QStringLiteral("onboarding"));
    setWindowTitle(tr("Welcome to Kestrelbloom"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);
    setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* stepArea = new QWidget(this);
    auto* stepLayout = new QVBoxLayout(stepArea);
    stepLayout->setContentsMargins(kStepPadding, kStepPadding, kStepPadding, kStepPadding);
    steps_ = new QStackedWidget(stepArea);
    stepLayout->addWidget(steps_);
    // The steps are made without a parent; adding them to the stack below gives it their
    // ownership. The pointers kept here are for later calls and must not be deleted.
    format_ = new OnboardingFormatStep(state_, services.outputs);
    storage_ = new OnboardingStorageStep(state_, services.desktop.prompts);
    projects_ = new OnboardingProjectsStep(state_.settings());
    markers_ = new OnboardingMarkersStep(state_.settings());
    done_ = new OnboardingDoneStep(services.updater, services.desktop);
    // In the order of kAllOnboardingSteps.
    for (QWidget* view : std::initializer_list<QWidget*>{new OnboardingWelcomeStep, format_, storage_, projects_,
                                                         markers_, done_})
        steps_->addWidget(view);
    // The stretch gives the steps all height the footer does not need.
    layout->addWidget(stepArea, 1);
    layout->addWidget(buildFooter());
    WheelNeedsFocus::install(*this);

    // finished() follows accepting and rejecting alike, so Skip, Finish and Escape all end in
    // closed().
    connect(this, &QDialog::finished, this, &OnboardingDialog::closed);
    // A step named in the arguments opens the guide there; without one it starts at the welcome
    // step.
    const OnboardingStep first = OnboardingSteps::requestedStep(arguments).value_or(OnboardingStep::welcome);
    show(first);
    qCInfo(Log::app, "Opsætningsguiden åbnet på trin %d", OnboardingSteps::indexOf(first));
}

OnboardingDialog::~OnboardingDialog()
{
    // Covers a dialog destroyed without having finished. After a normal close this is a repeated
    // call, so leave() must tolerate being called when the step was already left. The page still
    // exists here, because Qt deletes the children only after this body.
    format_->leave();
}

QWidget* OnboardingDialog::buildFooter()
{
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("onboardingFooter"));
    footer->setAutoFillBackground(true);
    // The lighter band under the steps.
    QPalette palette = footer->palette();
    QColor band = DesignSystem::secondaryText();
    band.setAlphaF(0.12);
    palette.setColor(QPalette::Window, band);
    footer->setPalette(palette);
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(kFooterPadding, kFooterPadding, kFooterPadding, kFooterPadding);
    back_ = new QPushButton(tr("Back"), footer);
    skip_ = new QPushButton(tr("Skip"), footer);
    forward_ = new QPushButton(tr("Get Started"), footer);
    finish_ = new QPushButton(tr("Finish"), footer);
    for (QPushButton* button : {back_, skip_, forward_, finish_}) {
        // In a dialog, push buttons are auto-default and would take over Return when focused.
        // Turning that off leaves the choice to the setDefault() calls in show().
        button->setAutoDefault(false);
        button->setMinimumWidth(96);
    }
    layout->addWidget(back_);
    layout->addStretch(1);
    layout->addWidget(skip_);
    layout->addWidget(forward_);
    layout->addWidget(finish_);

    connect(back_, &QPushButton::clicked, this, [this] { move(-1); });
    connect(forward_, &QPushButton::clicked, this, [this] { move(+1); });
    // Skipping accepts the dialog just as finishing does, so the guide counts as shown either way.
    connect(skip_, &QPushButton::clicked, this, &QDialog::accept);
    connect(finish_, &QPushButton::clicked, this, &QDialog::accept);
    return footer;
}

QWidget& OnboardingDialog::stepView(OnboardingStep step) const
{
    // The stack index is the step's index, so pages must be added in the order OnboardingSteps
    // counts them.
    return *steps_->widget(OnboardingSteps::indexOf(step));
}

void OnboardingDialog::move(std::int64_t offset)
{
    // When there is no step at that offset, nothing changes.
    if (const auto next = OnboardingSteps::moved(step_, offset))
        show(*next);
}

// Switches the page and does not open the window; inside this class the name hides
// QWidget::show().
void OnboardingDialog::show(OnboardingStep step)
{
    if (step_ == OnboardingStep::format && step != OnboardingStep::format)
        format_->leave();
    // Worked out before step_ is overwritten, since it compares the old step with the new. Showing
    // the format step again while it is current therefore neither leaves nor enters it.
    const bool entering = step == OnboardingStep::format && step_ != OnboardingStep::format;
    step_ = step;
    steps_->setCurrentIndex(OnboardingSteps::indexOf(step));
    // Entered only once its page is the current one in the stack.
    if (entering)
        format_->enter();

    const bool welcome = step == OnboardingStep::welcome;
    const bool done = step == OnboardingStep::done;
    back_->setVisible(!welcome);
    skip_->setVisible(!done);
    forward_->setVisible(!done);
    forward_->setText(welcome ? tr("Get Started") : tr("Continue"));
    finish_->setVisible(done);
    // Return presses the visible forward or finish button.
    forward_->setDefault(!done);
    finish_->setDefault(done);
}

void OnboardingDialog::closed()
{
    // Closing on the format step does not pass through show(), so the step is left here.
    format_->leave();
    state_.defaults().setBoolean(QString::fromLatin1(AppState::kOnboardingShownKey), true);
    state_.setShowOnboarding(false);
}

} // namespace kb
