/*
 * Counts the heap and lock calls a thread makes while it has a ScopedCount alive, by standing in
 * for the allocation and locking functions themselves. A counting replacement first notes the
 * call, which raises a process-wide total only if the calling thread's own depth is above zero,
 * and then lets the C library do the work. On Linux without a sanitizer the C allocator and the
 * POSIX lock functions are replaced along with operator new; in other builds the lock total stays
 * at zero. A caller resets the totals, keeps a ScopedCount alive around the code it measures, and
 * reads the totals afterwards.
 */
#include "RealtimeCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer) || __has_feature (memory_sanitizer)
  // The __has_feature test is nested because a compiler without that macro could not parse the
  // call in the same condition.
  #define TUVREN_SANITIZER_RUNTIME 1
 #endif
#endif

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 // Compilers that announce a sanitizer by a predefined macro are caught here. If both checks
 // match, the second definition is identical to the first, which the preprocessor permits.
 #define TUVREN_SANITIZER_RUNTIME 1
#endif

#if defined (__linux__) && ! defined (TUVREN_SANITIZER_RUNTIME)
 #define TUVREN_COUNTS_C_CALLS 1
#else
 // Defined as 0 rather than left undefined, since seesLocks() uses it in an ordinary expression.
 #define TUVREN_COUNTS_C_CALLS 0
#endif

namespace
{
    // The totals are shared by all threads, while the depth is per thread: two threads that count
    // at the same time add to the same numbers.
    std::atomic<int> heapCalls { 0 }, lockCalls { 0 };

    // Initial-exec TLS, so that reading it never allocates, whichever function asks.
    thread_local int countingDepth = 0;

    // This runs inside malloc and free, so it must not allocate or lock. Relaxed order is enough
    // because the total is only a number and publishes no other data.
    inline void noteHeapCall() noexcept { if (countingDepth > 0) heapCalls.fetch_add (1, std::memory_order_relaxed); }
    inline void noteLockCall() noexcept { if (countingDepth > 0) lockCalls.fetch_add (1, std::memory_order_relaxed); }

    void* allocate (std::size_t size)
    {
       #if ! TUVREN_COUNTS_C_CALLS
        noteHeapCall();   // otherwise malloc counts it
       #endif

        // malloc (0) may return null, but operator new has to return a real pointer for a size of
        // zero, so one byte is requested.
        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }
}

namespace RealtimeCounter
{
    // A depth instead of a flag lets scopes nest: two of them take it 0, 1, 2, 1, 0, and counting
    // lasts until the outer one ends. The depth is thread-local, so a ScopedCount must be
    // destroyed on the thread that made it.
    ScopedCount::ScopedCount()  { ++countingDepth; }
    ScopedCount::~ScopedCount() { --countingDepth; }
    int allocations()           { return heapCalls.load(); }
    int locks()                 { return lockCalls.load(); }
    bool seesLocks()            { return TUVREN_COUNTS_C_CALLS != 0; }
    void reset()                { heapCalls = 0; lockCalls = 0; }
}

void* operator new (std::size_t size)                                   { return allocate (size); }
void* operator new[] (std::size_t size)                                 { return allocate (size); }
// The nothrow forms hand back malloc's null on failure instead of throwing.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept   { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
// Each form of delete ends in free, matching the malloc behind each form of new above.
void operator delete (void* p) noexcept                                 { std::free (p); }
void operator delete[] (void* p) noexcept                               { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                    { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept                  { std::free (p); }

#if TUVREN_COUNTS_C_CALLS
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <cerrno>
#include <cstring>

// glibc's own allocator, under the names it exports for exactly this.
extern "C"
{
    // Calling these directly needs no symbol lookup. Finding malloc through dlsym could recurse,
    // because dlsym may allocate.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

extern "C"
{
    void* malloc (size_t n)                       { noteHeapCall(); return __libc_malloc (n); }
    void* calloc (size_t n, size_t size)          { noteHeapCall(); return __libc_calloc (n, size); }
    void* realloc (void* p, size_t n)             { noteHeapCall(); return __libc_realloc (p, n); }
    // Freeing null does nothing, so it is not counted.
    void free (void* p)                           { if (p != nullptr) noteHeapCall(); __libc_free (p); }
    void* memalign (size_t alignment, size_t n)   { noteHeapCall(); return __libc_memalign (alignment, n); }
    void* aligned_alloc (size_t alignment, size_t n) { noteHeapCall(); return __libc_memalign (alignment, n); }
    void* valloc (size_t n)                       { noteHeapCall(); return __libc_memalign (4096, n); }

    int posix_memalign (void** result, size_t alignment, size_t n)
    {
        noteHeapCall();

        // The alignment must be a power of two no smaller than a pointer. 24 fails, as 24 & 23 is
        // 16; 32 passes, as 32 & 31 is 0. A refused call has been counted already and leaves
        // *result untouched.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        *result = __libc_memalign (alignment, n);
        // Null is a success when zero bytes were requested; otherwise it means that memory ran
        // out.
        return *result != nullptr || n == 0 ? 0 : ENOMEM;
    }
}

namespace
{
    /** The C library's own function of that name, looked up on its first call. A plain
        atomic rather than a static local: a static's guard may itself lock a mutex.
    */
    template <typename Fn>
    Fn next (std::atomic<void*>& slot, const char* name) noexcept
    {
        // Two threads may both find the slot empty and look the name up twice. They store the same
        // address, so it does not matter who wins.
        auto* fn = slot.load (std::memory_order_acquire);

        if (fn == nullptr)
        {
            // RTLD_NEXT searches the modules after this one. A plain lookup could find the
            // replacement itself, which would then call itself without end.
            fn = dlsym (RTLD_NEXT, name);
            slot.store (fn, std::memory_order_release);
        }

        return reinterpret_cast<Fn> (fn);
    }
}

// Each expansion has its own slot, initialised at compile time and therefore without a guard. The
// call is counted before it is forwarded, so a try or timed variant counts even when it fails to
// get the lock.
#define TUVREN_COUNTED_LOCK(name, Params, args)                                          \
    extern "C" int name Params                                                          \
    {                                                                                   \
        static std::atomic<void*> slot { nullptr };                                     \
        noteLockCall();                                                                 \
        using Fn = int (*) Params;                                                      \
        return next<Fn> (slot, #name) args;                                             \
    }

TUVREN_COUNTED_LOCK (pthread_mutex_lock,      (pthread_mutex_t* m), (m))
TUVREN_COUNTED_LOCK (pthread_mutex_trylock,   (pthread_mutex_t* m), (m))
TUVREN_COUNTED_LOCK (pthread_mutex_timedlock, (pthread_mutex_t* m, const struct timespec* t), (m, t))
TUVREN_COUNTED_LOCK (pthread_rwlock_rdlock,    (pthread_rwlock_t* l), (l))
TUVREN_COUNTED_LOCK (pthread_rwlock_wrlock,    (pthread_rwlock_t* l), (l))
TUVREN_COUNTED_LOCK (pthread_rwlock_tryrdlock, (pthread_rwlock_t* l), (l))
TUVREN_COUNTED_LOCK (pthread_rwlock_trywrlock, (pthread_rwlock_t* l), (l))
TUVREN_COUNTED_LOCK (pthread_spin_lock,    (pthread_spinlock_t* l), (l))
TUVREN_COUNTED_LOCK (pthread_spin_trylock, (pthread_spinlock_t* l), (l))
TUVREN_COUNTED_LOCK (pthread_cond_wait,      (pthread_cond_t* c, pthread_mutex_t* m), (c, m))
TUVREN_COUNTED_LOCK (pthread_cond_timedwait, (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t), (c, m, t))
TUVREN_COUNTED_LOCK (sem_wait,      (sem_t* s), (s))
TUVREN_COUNTED_LOCK (sem_trywait,   (sem_t* s), (s))
TUVREN_COUNTED_LOCK (sem_timedwait, (sem_t* s, const struct timespec* t), (s, t))

#undef TUVREN_COUNTED_LOCK
#endif
