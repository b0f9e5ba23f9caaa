#pragma once

#include <cstddef>
#include <cstdint>

namespace kb::bench {

// Allocations of at least kLargeAllocationBytes through malloc, calloc, realloc and
// operator new in this process so far: picture-sized memory (a 240 × 68 BGRA picture
// and up), which a steady stream of frames must not ask for. Linking
// LargeAllocationCounter.cpp wraps the C allocator (glibc's __libc_* entry points); the
// aligned allocation calls are not counted.
inline constexpr std::size_t kLargeAllocationBytes = 64 * 1024;
std::uint64_t largeAllocationCount();

} // namespace kb::bench
