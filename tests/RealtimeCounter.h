#pragma once

/** Counts what the audio thread must never do, while a ScopedCount is alive on the current
    thread: heap calls and lock calls.

    On Linux the binary that compiles RealtimeCounter.cpp defines the C allocator's functions
    and the POSIX lock and wait functions, and exports them (tuvren_count_realtime_calls), so
    that they stand in front of the C library for every module loaded into the process, as an
    LD_PRELOAD library would. operator new is replaced too. Sanitizer runtimes own the
    allocator and the locks themselves: there only operator new is counted.

    On Windows the module's own imports are pointed at counters (ModuleRealtimeCounter.cpp).
*/
namespace RealtimeCounter
{
    struct ScopedCount
    {
        ScopedCount();
        ~ScopedCount();
    };

    /** Heap calls (allocations, reallocations and frees) counted so far. */
    int allocations();
    /** Mutex, read-write lock, spin lock, semaphore and condition waits counted so far. */
    int locks();
    /** Whether locks are seen at all in this build. */
    bool seesLocks();
    /** Starts both counts again from zero. */
    void reset();
}
