#pragma once

#include <functional>
#include <memory>

namespace kb {

// One pending call on the main thread that a newer schedule replaces: the engine's
// restart after a device change, where a burst of changes must give one restart after
// the last. The standard one runs on a QTimer; tests install one they step by hand.
// Main thread only.
class DelayedCall {
public:
    virtual ~DelayedCall() = default;

    // Cancels what is pending and runs `work` once, `delaySeconds` from now.
    virtual void schedule(double delaySeconds, std::function<void()> work) = 0;
    virtual void cancel() = 0;
    virtual bool isPending() const = 0;

    // The QTimer-based call (a precise timer, so 0.7 s means 0.7 s).
    static std::unique_ptr<DelayedCall> makeTimer();
};

} // namespace kb
