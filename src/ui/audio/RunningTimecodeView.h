#pragma once

#include "recording/RecordingQuality.h"

#include <QLabel>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace kb {

class AppState;

// A ticking "hh:mm:ss:ff" text: the time elapsed in the running recording or the time of
// day, counted at the rate the recording uses (or will use). Redrawn once per frame
// period of that rate on a precise timer, re-armed whenever the rate can have changed (a
// recording starts or stops, the frame-rate setting, the program source); bold mono
// digits, red while it shows a running recording's elapsed time, secondary otherwise.
//
// Main thread only; the state must outlive the view.
class RunningTimecodeView final : public QLabel {
    Q_OBJECT
public:
    enum class Mode { automatic, elapsed, timeOfDay };
    using TimePoint = std::chrono::system_clock::time_point;
    using Clock = std::function<TimePoint()>;

    // `clock`: the time now (the system clock when empty).
    RunningTimecodeView(AppState& state, Mode mode, double size, Clock clock = {}, QWidget* parent = nullptr);

    // The rate to count at: the recording's own while one runs; otherwise the setting's
    // fixed rate, or for "auto" the program source's reported rate, else 25.
    static double effectiveFPS(bool recording, double timelineFPS, RecordingQuality::FrameRateOption setting,
                               std::optional<double> programFPS);
    double effectiveFPS() const;

    // Elapsed: frames of `fps` since `start` (a start in the future counts as 0; no start
    // or not recording: "00:00:00:00"), hours not wrapped. Time of day: frames of `fps`
    // since local midnight.
    static QString timecodeString(double fps, bool elapsed, bool recording, const std::optional<TimePoint>& start,
                                  TimePoint now);

    bool showsElapsed() const;
    Mode mode() const { return mode_; }
    // The timer's period in milliseconds: 1000 / max(fps, 1).
    int tickInterval() const { return timer_.interval(); }
    // Redraws for the clock's time now (the timer's work, callable by tests).
    void tick();

private:
    void rearm();

    AppState& state_;
    const Mode mode_;
    Clock clock_;
    QTimer timer_;
};

} // namespace kb
