#pragma once

#include <functional>

namespace kb {

// The host clock: monotonic seconds as a double, the one time base of every picture
// stamp, audio buffer and recording time in the process.
//
// now() reads CLOCK_MONOTONIC unless a test has installed an override. It is safe to
// call from any thread, including the real-time audio thread (no lock, no allocation).
class HostClock {
public:
    static double now();

    // The real monotonic clock, whatever override is installed.
    static double systemNow();

    // Replaces the clock for the lifetime of this object (tests only). Overrides do not
    // nest: the previous source is restored on destruction. Install and remove it while
    // no other thread is reading the clock through a pointer to the old function.
    class ScopedOverride {
    public:
        explicit ScopedOverride(std::function<double()> source);
        ~ScopedOverride();
        ScopedOverride(const ScopedOverride&) = delete;
        ScopedOverride& operator=(const ScopedOverride&) = delete;

    private:
        std::function<double()> source_;
        const std::function<double()>* previous_;
    };
};

} // namespace kb
