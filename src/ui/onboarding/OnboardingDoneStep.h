#pragma once

#include "ui/kit/UiServices.h"

#include <QWidget>

class QCheckBox;
class QLabel;

namespace kb {

class Updater;

// The first-run assistant's finish: "You're ready", what to do next, the automatic
// update check and the link to the web guide. The toggle starts at the updater's flag
// and writes it only when the operator changes it; with no update feed it is off-limits
// and says where updates come from. The guide opens in the Danish version for a Danish
// locale; its label is the same in every language. A desktop that cannot open it says
// so, with the address to copy.
//
// Main thread only. The updater and the services must outlive the step.
class OnboardingDoneStep final : public QWidget {
    Q_OBJECT
public:
    OnboardingDoneStep(Updater& updater, UiServices services, QWidget* parent = nullptr);

    QCheckBox& updatesToggle() const { return *updates_; }
    // "Updates come from your package manager."; hidden while a feed exists.
    QLabel& updatesCaption() const { return *updatesCaption_; }
    QLabel& guideLink() const { return *guide_; }

private:
    UiServices services_;
    QCheckBox* updates_ = nullptr;
    QLabel* updatesCaption_ = nullptr;
    QLabel* guide_ = nullptr;
};

} // namespace kb
