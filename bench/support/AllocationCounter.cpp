#include "support/AllocationCounter.h"
#include "support/LargeAllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

// glibc's own allocator entry points, which the wrappers below forward to. The global
// operator new of the C++ library allocates through malloc, so it is counted here too.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

std::atomic<std::uint64_t> g_allocations{0};
std::atomic<std::uint64_t> g_large{0};
// Initialised statically, so reading it allocates nothing (it is read inside malloc).
thread_local std::uint64_t t_allocations = 0;

void note(std::size_t bytes)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    ++t_allocations;
    if (bytes >= kb::bench::kLargeAllocationBytes)
        g_large.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

std::uint64_t kb::bench::allocationCount()
{
    return g_allocations.load(std::memory_order_relaxed);
}

std::uint64_t kb::bench::threadAllocationCount()
{
    return t_allocations;
}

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

extern "C" void* memalign(std::size_t alignment, std::size_t size)
{
    note(size);
    return __libc_memalign(alignment, size);
}

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    note(size);
    return __libc_memalign(alignment, size);
}

extern "C" int posix_memalign(void** pointer, std::size_t alignment, std::size_t size)
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    note(size);
    void* memory = __libc_memalign(alignment, size);
    if (!memory)
        return ENOMEM;
    *pointer = memory;
    return 0;
}
