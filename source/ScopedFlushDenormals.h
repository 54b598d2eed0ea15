#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#if JUCE_USE_SSE_INTRINSICS
 #include <immintrin.h>
#endif

/** Flushes denormals to zero while it lives, as juce::ScopedNoDenormals does, but on x86
    writes the control register only where the flags are not set yet.

    Many hosts set the flags themselves; writing the register again, twice per call, would
    cost more than a short piece of audio's bookkeeping. Elsewhere it is JUCE's guard.
*/
class ScopedFlushDenormals final
{
public:
   #if JUCE_USE_SSE_INTRINSICS
    ScopedFlushDenormals() noexcept
    {
        const auto current = _mm_getcsr();

        if ((current & mask) != mask)
        {
            previous = current;
            _mm_setcsr (current | mask);
            mustRestore = true;
        }
    }

    ~ScopedFlushDenormals() noexcept
    {
        if (mustRestore)
            _mm_setcsr (previous);
    }
   #else
    ScopedFlushDenormals() noexcept = default;
   #endif

    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;

private:
   #if JUCE_USE_SSE_INTRINSICS
    static constexpr unsigned int mask = 0x8040;   // flush to zero, denormals are zero
    unsigned int previous = 0;
    bool mustRestore = false;
   #else
    juce::ScopedNoDenormals guard;
   #endif
};
