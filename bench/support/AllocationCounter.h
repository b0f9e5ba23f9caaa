#pragma once

#include <cstdint>

namespace kb::bench {

// Allocations made in this process so far: every call of malloc, calloc, realloc,
// aligned_alloc, posix_memalign and memalign, and so of the global operator new, which
// allocates through malloc; from any thread, libraries included. Linking
// AllocationCounter.cpp wraps the C allocator (glibc's __libc_* entry points).
std::uint64_t allocationCount();
// The same, made by the calling thread only: what a real-time thread asks of the
// allocator, whatever other threads do meanwhile.
std::uint64_t threadAllocationCount();

} // namespace kb::bench
