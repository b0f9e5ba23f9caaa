#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace kb {

// The launch task's waits. A wait suspends the task, never the main thread.
//
// Main thread only. A sleeper serves one wait at a time (the launch task waits for one
// thing at a time); destroying it drops a pending wait without calling it.
class LaunchSleeper {
public:
    virtual ~LaunchSleeper();

    // Calls `wake` once, on the main thread, when `seconds` have passed on a monotonic
    // clock, never earlier; for 0 or less on a later turn of the event loop. Never calls
    // `wake` from inside this call.
    virtual void sleep(double seconds, std::function<void()> wake) = 0;
};

// Waits on a precise timer against the monotonic clock. Waits longer than one timer can
// hold (about 24 days) are made of several timer runs, so any finite length is honoured.
class TimerLaunchSleeper final : public QObject, public LaunchSleeper {
    Q_OBJECT
public:
    explicit TimerLaunchSleeper(QObject* parent = nullptr);
    ~TimerLaunchSleeper() override;

    void sleep(double seconds, std::function<void()> wake) override;

private:
    void arm();
    void fired();

    QTimer timer_;
    double deadlineSeconds_ = 0; // on monotonicSeconds()
    std::function<void()> wake_;
};

} // namespace kb
