#include "app/launch/LaunchSleeper.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace kb {
namespace {

double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The longest single timer run, in milliseconds (QTimer takes an int).
constexpr double kLongestRunMs = 2'000'000'000.0;

} // namespace

LaunchSleeper::~LaunchSleeper() = default;

TimerLaunchSleeper::TimerLaunchSleeper(QObject* parent)
    : QObject(parent)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &TimerLaunchSleeper::fired);
}

TimerLaunchSleeper::~TimerLaunchSleeper() = default;

void TimerLaunchSleeper::sleep(double seconds, std::function<void()> wake)
{
    wake_ = std::move(wake);
    deadlineSeconds_ = monotonicSeconds() + (seconds > 0 ? seconds : 0.0);
    arm();
}

void TimerLaunchSleeper::arm()
{
    const double leftMs = (deadlineSeconds_ - monotonicSeconds()) * 1000.0;
    // Rounded up: the timer counts whole milliseconds and must not end the wait early.
    const double runMs = leftMs > 0 ? std::min(std::ceil(leftMs), kLongestRunMs) : 0.0;
    timer_.start(int(runMs));
}

void TimerLaunchSleeper::fired()
{
    if (monotonicSeconds() < deadlineSeconds_) {
        arm();
        return;
    }
    if (auto wake = std::exchange(wake_, nullptr))
        wake();
}

} // namespace kb
