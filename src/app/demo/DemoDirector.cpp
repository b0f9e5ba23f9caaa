/*
 * Each wake-up leads to the next: schedule() draws an interval and arms the timer or the installed
 * scheduler, and tick() acts during a recording, then calls schedule() again. Once the flag is off
 * the chain ends at the next tick() at the latest. Every choice draws from the one generator, so a
 * seeded run depends on the order of the draws.
 */
#include "app/demo/DemoDirector.h"

#include "app/state/AppState.h"
#include "log/Log.h"

#include <algorithm>
#include <cmath>

namespace kb {

DemoDirector::DemoDirector(AppState& state, QObject* parent)
    : QObject(parent)
    , state_(state)
    , random_(QRandomGenerator::securelySeeded())
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        pendingIntervalSeconds_.reset();
        tick();
    });
}

void DemoDirector::setWakeUpScheduler(WakeUpScheduler scheduler)
{
    // The old timer must not fire beside the new scheduler. Nothing is armed again here; that
    // takes activeChanged() or tick().
    cancel();
    scheduler_ = std::move(scheduler);
}

void DemoDirector::activeChanged()
{
    cancel();
    if (state_.isDemoDirectorActive()) {
        qCInfo(Log::app, "Demo-instruktør slået til");
        schedule();
    } else {
        qCInfo(Log::app, "Demo-instruktør slået fra");
    }
}

void DemoDirector::schedule()
{
    if (!state_.isDemoDirectorActive())
        return;
    // The draw stays below 1, so the wait runs from 4 to just under 20 seconds: 0.25 gives 4 +
    // 0.25 * 16 = 8.
    const double seconds = kMinIntervalSeconds + uniform() * (kMaxIntervalSeconds - kMinIntervalSeconds);
    pendingIntervalSeconds_ = seconds;
    if (scheduler_)
        scheduler_(seconds);
    else
        timer_.start(int(std::lround(seconds * 1000)));
}

void DemoDirector::cancel()
{
    timer_.stop();
    pendingIntervalSeconds_.reset();
}

void DemoDirector::tick()
{
    pendingIntervalSeconds_.reset();
    if (!state_.isDemoDirectorActive())
        return;
    if (state_.recorder().isRecording()) {
        if (uniform() < kMarkerProbability && !state_.settings().markerDefinitions().empty())
            dropMarker();
        else
            cutToAnotherSource();
    }
    schedule();
}

void DemoDirector::dropMarker()
{
    // bounded() excludes its limit: 12 presets give a count of 9 and positions 0 to 8. tick() has
    // checked that there is a preset.
    const auto count = std::min<std::size_t>(state_.settings().markerDefinitions().size(), kMaxMarkerChoices);
    state_.addMarker(std::int64_t(random_.bounded(quint32(count))));
}

void DemoDirector::cutToAnotherSource()
{
    const auto& program = state_.programSourceID();
    std::vector<QUuid> candidates;
    for (const auto& managed : state_.sources()) {
        // With no program every source qualifies; when the program is the sole source, none does
        // and the wake-up passes without a cut.
        if (!program || managed->id() != *program)
            candidates.push_back(managed->id());
    }
    if (candidates.empty())
        return;
    const QUuid target = candidates[random_.bounded(quint32(candidates.size()))];

    AppSettings& settings = state_.settings();
    const auto remembered = settings.transitionStyle();
    settings.setTransitionStyle(uniform() < kFadeProbability ? AppSettings::TransitionStyle::dissolve
                                                            : AppSettings::TransitionStyle::cut);
    state_.cut(target);
    settings.setTransitionStyle(remembered);
}

} // namespace kb
