/*
 * Keeps one process-wide count of live Registrations and derives each encoder's thread number from
 * it and the core count at the moment of the call.
 */
#include "recording/EncoderThreadBudget.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace kb {
namespace {
std::atomic<int> registered{0};
constexpr int kCoresPerFreeCore = 8;
} // namespace

EncoderThreadBudget::Registration::Registration()
{
    registered.fetch_add(1, std::memory_order_relaxed);
}

EncoderThreadBudget::Registration::~Registration()
{
    registered.fetch_sub(1, std::memory_order_relaxed);
}

int EncoderThreadBudget::cores()
{
    // hardware_concurrency() may return 0 when the count is unknown.
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

int EncoderThreadBudget::registeredWriters()
{
    return registered.load(std::memory_order_relaxed);
}

int EncoderThreadBudget::encoderCores(int cores)
{
    const int free = std::max(1, cores / kCoresPerFreeCore);
    // One core minus one free would leave 0, hence the floor.
    return std::max(1, cores - free);
}

int EncoderThreadBudget::threadsPerEncoder(int cores, int writers)
{
    const int shared = encoderCores(cores);
    const int n = std::max(1, writers);
    // Ceiling division: 16 cores share 14, so 4 writers get 17 / 4 = 4.
    return std::max(1, (shared + n - 1) / n);
}

int EncoderThreadBudget::threadsPerEncoder()
{
    return threadsPerEncoder(cores(), registeredWriters());
}

} // namespace kb
