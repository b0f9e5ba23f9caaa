/*
 * Shows a timecode that is worked out afresh from the clock on each timer tick, not by counting
 * ticks, so a late or lost tick leaves no lasting error. Signals that can change the rate lead to
 * rearm, which sets the timer's period and redraws at once; a new start date changes the text only
 * and leads straight to tick. The static functions take their whole input as arguments, while the
 * members gather it from the recorder, the settings and the sources.
 */
#include "ui/audio/RunningTimecodeView.h"

#include "app/sources/ManagedVideoSource.h"
#include "app/state/AppSettings.h"
#include "app/state/AppState.h"
#include "capture/video/VideoSource.h"
#include "project/Timecode.h"
#include "recording/RecordingCoordinator.h"
#include "ui/kit/DesignSystem.h"

#include <algorithm>
#include <cmath>

namespace kb {

RunningTimecodeView::RunningTimecodeView(AppState& state, Mode mode, double size, Clock clock, QWidget* parent)
    : QLabel(parent)
    , state_(state)
    , mode_(mode)
    , clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); }))
{
    setObjectName(QStringLiteral("runningTimecode"));
    setFont(DesignSystem::monoFont(size, true));
    setTextFormat(Qt::PlainText);
    // Qt's default coarse timer may be off by about 5 %, which would show at periods of 16 to 40
    // ms.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &RunningTimecodeView::tick);

    RecordingCoordinator& recorder = state_.recorder();
    connect(&recorder, &RecordingCoordinator::isRecordingChanged, this, &RunningTimecodeView::rearm);
    connect(&recorder, &RecordingCoordinator::timelineFPSChanged, this, &RunningTimecodeView::rearm);
    connect(&recorder, &RecordingCoordinator::recordStartDateChanged, this, &RunningTimecodeView::tick);
    connect(&state_.settings(), &AppSettings::qualityChanged, this, &RunningTimecodeView::rearm);
    connect(&state_, &AppState::programSourceIDChanged, this, &RunningTimecodeView::rearm);
    connect(&state_, &AppState::sourcesChanged, this, &RunningTimecodeView::rearm);
    rearm();
}

// A running recording overrides both the setting and the program source. Otherwise a fixed setting
// wins, and only the automatic one looks at the source: a program at 29.97 gives 29.97, no program
// gives 25.
double RunningTimecodeView::effectiveFPS(bool recording, double timelineFPS, RecordingQuality::FrameRateOption setting,
                                         std::optional<double> programFPS)
{
    using Rate = RecordingQuality::FrameRateOption;
    if (recording)
        return timelineFPS;
    switch (setting) {
    case Rate::fps25: return 25;
    case Rate::fps30: return 30;
    case Rate::fps50: return 50;
    case Rate::fps60: return 60;
    case Rate::automatic: break;
    }
    return programFPS.value_or(25);
}

double RunningTimecodeView::effectiveFPS() const
{
    // Stays empty when no program is chosen or its id is not among the sources, and the static
    // overload then falls back to 25 for the automatic setting.
    std::optional<double> programFPS;
    if (const auto& program = state_.programSourceID())
        for (const auto& managed : state_.sources())
            if (managed->id() == *program) {
                programFPS = managed->source()->nominalFPS();
                break;
            }
    const RecordingCoordinator& recorder = state_.recorder();
    return effectiveFPS(recorder.isRecording(), recorder.timelineFPS(), state_.settings().quality().frameRate,
                        programFPS);
}

QString RunningTimecodeView::timecodeString(double fps, bool elapsed, bool recording,
                                            const std::optional<TimePoint>& start, TimePoint now)
{
    if (!elapsed) {
        // Rounds down, so a frame number appears only once that frame has begun.
        const auto frames = std::int64_t(std::floor(fps * Timecode::secondsSinceMidnight(now)));
        return QString::fromStdString(Timecode::string(frames, fps));
    }
    if (!recording || !start)
        return QStringLiteral("00:00:00:00");
    // At 25 fps, 10.5 s after the start gives floor(262.5) = 262 frames, that is 10 seconds and 12
    // frames. The lower bound guards against a negative count when the system clock is set back
    // behind the start.
    const double seconds = std::max(0.0, std::chrono::duration<double>(now - *start).count());
    return QString::fromStdString(Timecode::string(std::int64_t(std::floor(fps * seconds)), fps));
}

bool RunningTimecodeView::showsElapsed() const
{
    switch (mode_) {
    case Mode::automatic: return state_.recorder().isRecording();
    case Mode::elapsed: return true;
    case Mode::timeOfDay: return false;
    }
    return false;
}

void RunningTimecodeView::tick()
{
    const RecordingCoordinator& recorder = state_.recorder();
    const bool elapsed = showsElapsed();
    // Elapsed mode without a recording shows zeros, so it keeps the secondary colour.
    const bool red = elapsed && recorder.isRecording();
    const QColor colour = red ? DesignSystem::red() : DesignSystem::secondaryText();
    // Setting a palette makes Qt notify and repaint the widget; the comparison spares that on the
    // many ticks where the colour stays.
    if (palette().color(QPalette::WindowText) != colour) {
        QPalette look = palette();
        look.setColor(QPalette::WindowText, colour);
        setPalette(look);
    }
    setText(timecodeString(effectiveFPS(), elapsed, recorder.isRecording(), recorder.recordStartDate(), clock_()));
}

void RunningTimecodeView::rearm()
{
    // 25 fps gives 40 ms and 59.94 fps gives 17 ms (16.68 rounded). The lower bound of 1 fps
    // avoids a division by zero and caps the period at one second. Starting a running timer
    // restarts it with the new period.
    timer_.start(int(std::lround(1000.0 / std::max(effectiveFPS(), 1.0))));
    // Redraws now instead of one period later, so a recording's start or stop shows at once.
    tick();
}

} // namespace kb
