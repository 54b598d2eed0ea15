#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#if JUCE_USE_SSE_INTRINSICS
 #include <immintrin.h>
#endif

/** Flushes denormals to zero while it lives, as juce::ScopedNoDenormals does, but writes the
    floating-point control register only where the flags are not set yet.

    Many hosts set the flags themselves; writing the register again, twice per call, would
    cost more than a short piece of audio's bookkeeping.
*/
class ScopedFlushDenormals final
{
public:
    ScopedFlushDenormals() noexcept
    {
       #if JUCE_USE_SSE_INTRINSICS || JUCE_USE_ARM_NEON || (JUCE_64BIT && JUCE_ARM)
        const auto current = read();

        if ((current & mask) != mask)
        {
            previous = current;
            write (current | mask);
            mustRestore = true;
        }
       #endif
    }

    ~ScopedFlushDenormals() noexcept
    {
        if (mustRestore)
            write (previous);
    }

    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;

private:
   #if JUCE_USE_SSE_INTRINSICS
    static constexpr intptr_t mask = 0x8040;   // flush to zero, denormals are zero
    static intptr_t read() noexcept             { return (intptr_t) _mm_getcsr(); }
    static void write (intptr_t value) noexcept { _mm_setcsr ((unsigned int) value); }
   #else
    static constexpr intptr_t mask = 1 << 24;   // flush to zero
    static intptr_t read() noexcept             { return juce::FloatVectorOperations::getFpStatusRegister(); }
    static void write (intptr_t value) noexcept { juce::FloatVectorOperations::setFpStatusRegister (value); }
   #endif

    intptr_t previous = 0;
    bool mustRestore = false;
};
