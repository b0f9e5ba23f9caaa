#pragma once

#include <QWidget>

#include <array>

class QCheckBox;

namespace kb {

class AppSettings;

// The first-run assistant's "Project files": one toggle per editor project a recording
// writes (Premiere Pro, DaVinci Resolve, Final Cut Pro, the vertical social sequence),
// each storing its setting at once and following it when it changes elsewhere. All four
// may be off.
//
// Main thread only. The settings must outlive the step.
class OnboardingProjectsStep final : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingProjectsStep(AppSettings& settings, QWidget* parent = nullptr);

    QCheckBox& toggle(int index) const { return *toggles_[std::size_t(index)]; }

private:
    void showSettings();

    AppSettings& settings_;
    std::array<QCheckBox*, 4> toggles_{};
};

} // namespace kb
