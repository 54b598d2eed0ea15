#pragma once

/** Counts the allocations the current thread makes while a ScopedCount is alive. The
    binary that compiles AllocationCounter.cpp has its global operator new replaced, which
    also catches allocations of a plug-in module loaded into it.
*/
namespace AllocationCounter
{
    struct ScopedCount
    {
        ScopedCount();
        ~ScopedCount();
    };

    /** Allocations counted so far; reset() starts again from zero. */
    int count();
    void reset();
}
