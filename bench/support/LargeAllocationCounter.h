#pragma once

#include <cstddef>
#include <cstdint>

namespace kb::bench {

// Allocations of at least kLargeAllocationBytes (any of the calls that allocationCount()
// counts) in this process so far: picture-sized memory (a 240 × 68 BGRA picture and up),
// which a steady stream of frames must not ask for. Counted by AllocationCounter.cpp.
inline constexpr std::size_t kLargeAllocationBytes = 64 * 1024;
std::uint64_t largeAllocationCount();

} // namespace kb::bench
