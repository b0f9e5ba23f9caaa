#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;

namespace kb {

class Updater;
class Workspace;

// The first-run assistant's finish: "You're ready", what to do next, the automatic
// update check and the link to the web guide. The toggle starts at the updater's flag
// and writes it only when the operator changes it; with no update feed it is off-limits
// and says where updates come from. The guide opens in the Danish version for a Danish
// locale; its label is the same in every language.
//
// Main thread only. The updater and the workspace must outlive the step.
class OnboardingDoneStep final : public QWidget {
    Q_OBJECT
public:
    OnboardingDoneStep(Updater& updater, Workspace& workspace, QWidget* parent = nullptr);

    QCheckBox& updatesToggle() const { return *updates_; }
    // "Updates come from your package manager."; hidden while a feed exists.
    QLabel& updatesCaption() const { return *updatesCaption_; }
    QLabel& guideLink() const { return *guide_; }

private:
    Workspace& workspace_;
    QCheckBox* updates_ = nullptr;
    QLabel* updatesCaption_ = nullptr;
    QLabel* guide_ = nullptr;
};

} // namespace kb
