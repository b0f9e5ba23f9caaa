#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kb {

class AppState;
class UiPrompts;

// The first-run assistant's "Recording folder": the folder field, stored at every
// keystroke (the cursor stays where it is), "Choose…" (the Recording tab's chooser) and
// the free space on the folder's volume, following the path while it is typed.
//
// Main thread only. The state and the prompts must outlive the step.
class OnboardingStorageStep final : public QWidget {
    Q_OBJECT
public:
    OnboardingStorageStep(AppState& state, UiPrompts& prompts, QWidget* parent = nullptr);

    QLineEdit& folderField() const { return *folder_; }
    QPushButton& chooseButton() const { return *choose_; }
    QLabel& freeSpace() const { return *freeSpace_; }

private:
    void showSettings();

    AppState& state_;
    UiPrompts& prompts_;
    QLineEdit* folder_ = nullptr;
    QPushButton* choose_ = nullptr;
    QLabel* freeSpace_ = nullptr;
};

} // namespace kb
