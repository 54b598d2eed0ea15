/*
 * Replaces the global operator new and delete with malloc and free, and adds to one total shared
 * by all threads when the allocating thread has a count open.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
    std::atomic<int> allocations { 0 };
    // A depth instead of a flag, so that an inner scope's end does not stop the outer one's
    // counting.
    thread_local int countingDepth = 0;

    void* allocate (std::size_t size)
    {
        if (countingDepth > 0)
            ++allocations;

        // malloc may return null for zero bytes, which would look like a failure here, so one byte
        // is requested.
        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }
}

namespace AllocationCounter
{
    ScopedCount::ScopedCount()  { ++countingDepth; }
    ScopedCount::~ScopedCount() { --countingDepth; }
    int count()                 { return allocations.load(); }
    void reset()                { allocations = 0; }
}

void* operator new (std::size_t size)                                   { return allocate (size); }
void* operator new[] (std::size_t size)                                 { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept   { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
// Memory from malloc must go back through free, so these are replaced together with the forms
// above.
void operator delete (void* p) noexcept                                 { std::free (p); }
void operator delete[] (void* p) noexcept                               { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                    { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept                  { std::free (p); }
