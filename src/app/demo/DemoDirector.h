#pragma once

#include <QObject>
#include <QRandomGenerator>
#include <QTimer>

#include <functional>
#include <optional>

namespace kb {

class AppState;

// The automatic operator for demonstrations. While AppState's director flag is on it
// wakes at random intervals and, while a recording runs, either drops one of the first
// nine marker presets or cuts the program to another source, sometimes as a fade. It acts
// only through AppState::addMarker() and AppState::cut(), so its markers and cuts land in
// the session record like the operator's; a fade is made by setting the transition style
// for the one cut and setting it back (both writes reach the settings file).
//
// Main thread only. AppState owns it and outlives it. At most one wake-up is pending.
class DemoDirector final : public QObject {
    Q_OBJECT

public:
    static constexpr double kMinIntervalSeconds = 4;
    static constexpr double kMaxIntervalSeconds = 20;
    static constexpr double kMarkerProbability = 0.15;
    static constexpr double kFadeProbability = 0.3;
    // Only the first presets are ever dropped: the nine that have number keys.
    static constexpr int kMaxMarkerChoices = 9;

    // Arms the single pending wake-up: after `seconds`, tick() is to be called. The default
    // is a one-shot QTimer owned by the director; tests install their own to step time.
    using WakeUpScheduler = std::function<void(double seconds)>;

    explicit DemoDirector(AppState& state, QObject* parent = nullptr);

    // Replaces the random source (the default draws from the system's generator), for
    // seeded, repeatable runs.
    void setRandomGenerator(const QRandomGenerator& generator) { random_ = generator; }
    // Replaces the wake-up timer; an empty scheduler restores the QTimer.
    void setWakeUpScheduler(WakeUpScheduler scheduler);

    // Called by AppState after its flag changed: cancels the pending wake-up and, when the
    // flag is on, arms the next one.
    void activeChanged();
    // One wake-up: nothing (and no next wake-up) when the flag is off; otherwise, during
    // a recording, a marker or a cut, then the next wake-up.
    void tick();

    // The interval of the pending wake-up; none when nothing is pending.
    std::optional<double> pendingIntervalSeconds() const { return pendingIntervalSeconds_; }

private:
    void schedule();
    void cancel();
    double uniform() { return random_.generateDouble(); }
    void dropMarker();
    void cutToAnotherSource();

    AppState& state_;
    QRandomGenerator random_;
    QTimer timer_;
    WakeUpScheduler scheduler_;
    std::optional<double> pendingIntervalSeconds_;
};

} // namespace kb
