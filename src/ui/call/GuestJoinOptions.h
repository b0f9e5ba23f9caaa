#pragma once

#include <QWidget>

#include <cstdint>

class QCheckBox;

namespace kb {

class AppState;
class CaptionedToggle;
class MinuteStepper;

// How guests join, the upper half of the invitation: "Guests join muted in the mixer",
// "Auto-close if no one joins" (on: 15 minutes, off: 0) and, while the setting is 1 or
// more, the stepper "After %1 min with no guests" (2 to 120).
//
// The controls edit the settings and show them as they change, from here or elsewhere;
// while a call client exists, every change of either setting reaches it at once.
//
// Main thread only. The state must outlive the view.
class GuestJoinOptions final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 12;
    static constexpr std::int64_t kAutoCloseOnMinutes = 15;
    static constexpr std::int64_t kStepperMinimum = 2;
    static constexpr std::int64_t kStepperMaximum = 120;

    explicit GuestJoinOptions(AppState& state, QWidget* parent = nullptr);

    QCheckBox& holdToggle() const;
    QCheckBox& autoCloseToggle() const;
    MinuteStepper& stepper() const { return *stepper_; }

signals:
    // The stepper came or went: the view's height changed.
    void layoutChanged();

private:
    void showSettings();
    void pushToClient();

    AppState& state_;
    CaptionedToggle* hold_ = nullptr;
    CaptionedToggle* autoClose_ = nullptr;
    MinuteStepper* stepper_ = nullptr;
};

} // namespace kb
