// RealtimeCounter for the Windows module. The module links its C++ runtime statically, so
// replacing operator new in the test program would not see its allocations: instead the
// module's own imports of the C runtime's and the system's allocators, and of the system's
// locks and waits, are pointed at counters, once the module is loaded.

#include "RealtimeCounter.h"
#include "ModuleImage.h"

#include <atomic>
#include <stdexcept>

namespace
{
    // Both totals are atomic because threads with a counting scope open can add to them at the
    // same time, and one pair serves both modules. Only a call made inside a scope raises them.
    std::atomic<int> allocations { 0 }, locks { 0 };
    // Kept per thread, so opening a scope on one thread leaves calls on other threads uncounted.
    // It is a depth, not a flag, so scopes can nest: closing an inner one takes it from 2 to 1 and
    // counting goes on.
    thread_local int countingDepth = 0;

    void noteAllocation() { if (countingDepth > 0) ++allocations; }
    void noteLock()       { if (countingDepth > 0) ++locks; }

    // The functions the import entries pointed at before the swap, filled in by redirect(). A
    // pointer stays null while no module has been found to import that function, and its counting
    // version is then never entered through an import.
    struct Originals
    {
        void* (__cdecl* malloc) (size_t) = nullptr;
        void* (__cdecl* calloc) (size_t, size_t) = nullptr;
        void* (__cdecl* realloc) (void*, size_t) = nullptr;
        void* (__cdecl* alignedMalloc) (size_t, size_t) = nullptr;
        LPVOID (WINAPI* heapAlloc) (HANDLE, DWORD, SIZE_T) = nullptr;
        LPVOID (WINAPI* heapReAlloc) (HANDLE, DWORD, LPVOID, SIZE_T) = nullptr;
        LPVOID (WINAPI* virtualAlloc) (LPVOID, SIZE_T, DWORD, DWORD) = nullptr;
        void (WINAPI* enterCriticalSection) (LPCRITICAL_SECTION) = nullptr;
        BOOL (WINAPI* tryEnterCriticalSection) (LPCRITICAL_SECTION) = nullptr;
        void (WINAPI* acquireSRWLockExclusive) (PSRWLOCK) = nullptr;
        void (WINAPI* acquireSRWLockShared) (PSRWLOCK) = nullptr;
        DWORD (WINAPI* waitForSingleObject) (HANDLE, DWORD) = nullptr;
    } originals;

    // Each replacement counts first and then forwards its arguments unchanged, so the module
    // behaves as before. Signature and calling convention must match the import exactly, since the
    // module calls through the swapped entry without knowing.
    void* __cdecl countingMalloc (size_t n)                                   { noteAllocation(); return originals.malloc (n); }
    void* __cdecl countingCalloc (size_t n, size_t size)                      { noteAllocation(); return originals.calloc (n, size); }
    // Counts every call, also one that shrinks a block or leaves it where it is.
    void* __cdecl countingRealloc (void* p, size_t n)                         { noteAllocation(); return originals.realloc (p, n); }
    void* __cdecl countingAlignedMalloc (size_t n, size_t a)                  { noteAllocation(); return originals.alignedMalloc (n, a); }
    LPVOID WINAPI countingHeapAlloc (HANDLE h, DWORD f, SIZE_T n)             { noteAllocation(); return originals.heapAlloc (h, f, n); }
    LPVOID WINAPI countingHeapReAlloc (HANDLE h, DWORD f, LPVOID p, SIZE_T n) { noteAllocation(); return originals.heapReAlloc (h, f, p, n); }
    LPVOID WINAPI countingVirtualAlloc (LPVOID p, SIZE_T n, DWORD t, DWORD f) { noteAllocation(); return originals.virtualAlloc (p, n, t, f); }
    void WINAPI countingEnterCriticalSection (LPCRITICAL_SECTION c)           { noteLock(); originals.enterCriticalSection (c); }
    // Counted before the outcome is known, so an attempt that fails to take the lock counts too.
    BOOL WINAPI countingTryEnterCriticalSection (LPCRITICAL_SECTION c)        { noteLock(); return originals.tryEnterCriticalSection (c); }
    void WINAPI countingAcquireSRWLockExclusive (PSRWLOCK l)                  { noteLock(); originals.acquireSRWLockExclusive (l); }
    void WINAPI countingAcquireSRWLockShared (PSRWLOCK l)                     { noteLock(); originals.acquireSRWLockShared (l); }
    // A wait counts whatever its timeout, even one of 0 that only polls the handle.
    DWORD WINAPI countingWaitForSingleObject (HANDLE h, DWORD t)              { noteLock(); return originals.waitForSingleObject (h, t); }

    // The original and the replacement share the one type Fn, so a counting function whose
    // signature differs from its slot in Originals does not compile.
    template <typename Fn>
    void redirect (HMODULE module, const char* name, Fn& original, Fn replacement)
    {
        // A null result means the module does not import this name. The stored original is then
        // left alone, which keeps what an earlier module supplied.
        if (auto* previous = tuvren::windows::replaceImport (module, name, reinterpret_cast<void*> (replacement)))
            original = reinterpret_cast<Fn> (previous);
    }

    void installCountersIn (HMODULE module)
    {
        redirect (module, "malloc", originals.malloc, countingMalloc);
        redirect (module, "calloc", originals.calloc, countingCalloc);
        redirect (module, "realloc", originals.realloc, countingRealloc);
        redirect (module, "_aligned_malloc", originals.alignedMalloc, countingAlignedMalloc);
        redirect (module, "HeapAlloc", originals.heapAlloc, countingHeapAlloc);
        redirect (module, "HeapReAlloc", originals.heapReAlloc, countingHeapReAlloc);
        redirect (module, "VirtualAlloc", originals.virtualAlloc, countingVirtualAlloc);
        redirect (module, "EnterCriticalSection", originals.enterCriticalSection, countingEnterCriticalSection);
        redirect (module, "TryEnterCriticalSection", originals.tryEnterCriticalSection, countingTryEnterCriticalSection);
        redirect (module, "AcquireSRWLockExclusive", originals.acquireSRWLockExclusive, countingAcquireSRWLockExclusive);
        redirect (module, "AcquireSRWLockShared", originals.acquireSRWLockShared, countingAcquireSRWLockShared);
        redirect (module, "WaitForSingleObject", originals.waitForSingleObject, countingWaitForSingleObject);

        // operator new ends in malloc: without that redirection nothing would be seen.
        if (originals.malloc == nullptr)
            throw std::logic_error ("the module imports no malloc to count");
    }

    /** Into each of our modules that is loaded, once: the VST3's and the CLAP's. Both link
        the same runtime statically, so the originals are the same functions.
    */
    void installCounters()
    {
        static bool installed[2] {};
        const wchar_t* names[2] { L"XR Tuvren.vst3", L"XR Tuvren.clap" };
        bool anyLoaded = false;

        for (int i = 0; i < 2; ++i)
        {
            // Yields null for a module that is not loaded. One that is loaded later is picked up
            // by the next scope, as this runs each time a scope opens.
            if (auto* module = GetModuleHandleW (names[i]))
            {
                anyLoaded = true;

                // A second pass over the same module would get the counting functions back as the
                // previous targets, and each would then forward to itself without end.
                if (! installed[i])
                {
                    installCountersIn (module);
                    installed[i] = true;
                }
            }
        }

        if (! anyLoaded)
            throw std::logic_error ("RealtimeCounter needs the module loaded first");
    }
}

namespace RealtimeCounter
{
    // The counters go in before the depth rises. If installing throws, the depth is unchanged,
    // which matters because the destructor of an unfinished object does not run.
    ScopedCount::ScopedCount()  { installCounters(); ++countingDepth; }
    ScopedCount::~ScopedCount() { --countingDepth; }
    // The leading :: reaches the counter, since inside this namespace the plain name means the
    // function itself.
    int allocations()           { return ::allocations.load(); }
    int locks()                 { return ::locks.load(); }
    bool seesLocks()            { return true; }
    // Clears the totals only. The depth and the redirected imports stay, so it can be called
    // between scopes or inside one.
    void reset()                { ::allocations = 0; ::locks = 0; }
}
