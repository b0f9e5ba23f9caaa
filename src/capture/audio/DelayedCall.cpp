/*
 * Holds one closure and one single-shot timer; scheduling replaces the closure and restarts the
 * timer, so a burst of calls runs just the last closure.
 */
#include "capture/audio/DelayedCall.h"

#include <QTimer>

#include <algorithm>

#include <cmath>

namespace kb {
namespace {

class TimerCall final : public DelayedCall {
public:
    TimerCall()
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        // By the time this runs the single-shot timer is inactive, so isPending() is already false
        // inside the work.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // Taken out first: the work may schedule again.
            auto work = std::move(work_);
            work_ = nullptr;
            if (work)
                work();
        });
    }

    void schedule(double delaySeconds, std::function<void()> work) override
    {
        work_ = std::move(work);
        // QTimer takes whole milliseconds: 0.7 s becomes 700, and a negative delay becomes 0.
        timer_.start(static_cast<int>(std::lround(std::max(0.0, delaySeconds) * 1000.0)));
    }
    void cancel() override
    {
        timer_.stop();
        work_ = nullptr;
    }
    bool isPending() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> work_;
};

} // namespace

std::unique_ptr<DelayedCall> DelayedCall::makeTimer() { return std::make_unique<TimerCall>(); }

} // namespace kb
