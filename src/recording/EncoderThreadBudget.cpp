#include "recording/EncoderThreadBudget.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace kb {
namespace {
std::atomic<int> registered{0};
}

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
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

int EncoderThreadBudget::registeredWriters()
{
    return registered.load(std::memory_order_relaxed);
}

int EncoderThreadBudget::threadsPerEncoder()
{
    const int writers = std::max(1, registeredWriters());
    return std::max(1, (cores() + writers / 2) / writers);
}

} // namespace kb
