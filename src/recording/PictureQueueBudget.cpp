/*
 * Keeps one process-wide atomic count of waiting bytes, which reserve raises only within a limit
 * worked out once and release lowers again.
 */
#include "recording/PictureQueueBudget.h"

#include <algorithm>
#include <atomic>

#include <unistd.h>

namespace kb {
namespace {

std::atomic<std::size_t> reserved{0};

std::size_t physicalMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize);
}

} // namespace

std::size_t PictureQueueBudget::limitBytes()
{
    static const std::size_t limit = [] {
        const std::size_t physical = physicalMemoryBytes();
        return physical > 0 ? std::min(kLimitBytes, physical / 4) : kLimitBytes;
    }();
    return limit;
}

bool PictureQueueBudget::reserve(std::size_t bytes)
{
    const std::size_t limit = limitBytes();
    std::size_t current = reserved.load(std::memory_order_relaxed);
    do {
        // Subtracting avoids the wrap that current + bytes could cause: with a limit of 384, a
        // count of 380 admits 4 but not 5. A failed exchange reloads `current`, and the test runs
        // again.
        if (bytes > limit || current > limit - bytes)
            return false;
    } while (!reserved.compare_exchange_weak(current, current + bytes, std::memory_order_relaxed));
    return true;
}

// Must get exactly the bytes reserved before; releasing more would wrap the unsigned count.
void PictureQueueBudget::release(std::size_t bytes)
{
    reserved.fetch_sub(bytes, std::memory_order_relaxed);
}

std::size_t PictureQueueBudget::reservedBytes()
{
    return reserved.load(std::memory_order_relaxed);
}

} // namespace kb
