#pragma once

#include <cstdint>

namespace kb::bench {

// Calls of the global operator new in this process so far. Linking AllocationCounter.cpp
// replaces operator new/delete with counting versions.
std::uint64_t allocationCount();

} // namespace kb::bench
