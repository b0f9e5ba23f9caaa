/*
 * Edits one setting, the storage path, from two sides: typing stores it directly, and the button
 * hands over to RecordingFolderChooser. The field and the free-space line are both refreshed in
 * showSettings(), which runs on storagePathChanged and once at the end of construction. A typed
 * path thus goes to the settings and comes back through the signal.
 */
#include "ui/onboarding/OnboardingStorageStep.h"

#include "app/state/AppState.h"
#include "ui/onboarding/OnboardingParts.h"
#include "ui/onboarding/OnboardingText.h"
#include "ui/settings/RecordingFolderChooser.h"
#include "ui/settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kb {

OnboardingStorageStep::OnboardingStorageStep(AppState& state, UiPrompts& prompts, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , prompts_(prompts)
{
    setObjectName(QStringLiteral("onboardingStorage"));
    QVBoxLayout& column = OnboardingParts::column(*this);
    column.addWidget(OnboardingParts::title(tr("Recording folder")));
    column.addWidget(OnboardingParts::explanation(
        tr("Every session gets its own folder here, with video, audio and project files together.")));

    auto* row = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    folder_ = new QLineEdit(row);
    folder_->setPlaceholderText(tr("Recording folder"));
    choose_ = new QPushButton(tr("Choose\u2026"), row);
    rowLayout->addWidget(folder_, 1);
    rowLayout->addWidget(choose_);
    column.addWidget(row);
    freeSpace_ = SettingsForm::caption(QString(), SettingsForm::Tone::secondary, this);
    column.addWidget(freeSpace_);
    column.addStretch(1);

    AppSettings& settings = state_.settings();
    // textEdited fires for the user's typing but not for setText(), so showSettings() can fill the
    // field without storing the path again.
    connect(folder_, &QLineEdit::textEdited, &settings, &AppSettings::setStoragePath);
    connect(choose_, &QPushButton::clicked, this,
            [this] { RecordingFolderChooser::choose(state_, prompts_, this); });
    connect(&settings, &AppSettings::storagePathChanged, this, &OnboardingStorageStep::showSettings);
    // Comes last because it writes to folder_ and freeSpace_, which must exist by then.
    showSettings();
}

void OnboardingStorageStep::showSettings()
{
    const QString path = state_.settings().storagePath();
    // The field being typed in already holds the path; setting it again would move the cursor.
    if (folder_->text() != path)
        folder_->setText(path);
    // Updated even when the field already matches, since a newly typed path may lie on another
    // volume.
    freeSpace_->setText(OnboardingText::freeSpaceText(path));
}

} // namespace kb
