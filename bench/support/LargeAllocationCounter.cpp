/*
 * Replaces malloc, calloc and realloc in the program it is linked into, adds each large request to
 * one process-wide atomic counter, and forwards the call to glibc, so the memory still belongs to
 * glibc's own heap.
 */
#include "support/LargeAllocationCounter.h"

#include <atomic>

// glibc's own allocator entry points, which the wrappers below forward to.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
}

namespace {
std::atomic<std::uint64_t> g_large{0};

void note(std::size_t size)
{
    // The limit itself counts: 65536 bytes is large, 65535 is not. Requests are noted before they
    // are forwarded, so failed ones count too.
    if (size >= kb::bench::kLargeAllocationBytes)
        g_large.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

std::uint64_t kb::bench::largeAllocationCount()
{
    return g_large.load(std::memory_order_relaxed);
}

extern "C" void* malloc(std::size_t size)
{
    note(size);
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size)
{
    note(count * size);
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* pointer, std::size_t size)
{
    note(size);
    return __libc_realloc(pointer, size);
}
