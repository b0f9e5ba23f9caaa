/*
 * Reads time through one process-wide atomic pointer: null selects the monotonic clock, anything
 * else a function owned by a live ScopedOverride.
 */
#include "platform/HostClock.h"

#include <atomic>
#include <ctime>

namespace kb {
namespace {
std::atomic<const std::function<double()>*> g_override{nullptr};
}

double HostClock::systemNow()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double HostClock::now()
{
    if (const auto* source = g_override.load(std::memory_order_acquire))
        return (*source)();
    return systemNow();
}

// Member order matters: source_ must be complete before the exchange publishes its address to
// readers.
HostClock::ScopedOverride::ScopedOverride(std::function<double()> source)
    : source_(std::move(source))
    , previous_(g_override.exchange(&source_, std::memory_order_acq_rel))
{
}

HostClock::ScopedOverride::~ScopedOverride()
{
    g_override.store(previous_, std::memory_order_release);
}

} // namespace kb
