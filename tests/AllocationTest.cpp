/*
 * Checks that the realtime counter notices heap and lock calls, then uses it to hold processBlock
 * to zero allocations. Without the first test, a counter that saw nothing would let the second
 * pass. Totals are reset, gathered inside a ScopedCount and read after it closes.
 */
#include "RealtimeCounter.h"
#include "TestSupport.h"

#include <cstdlib>
#include <mutex>

using namespace TestSupport;

TEST (Allocation, TheCounterSeesHeapAndLockCalls)
{
    RealtimeCounter::reset();
    {
        RealtimeCounter::ScopedCount counting;
        int* volatile probe = new int (1);   // volatile: the pair must not be optimised away
        delete probe;
    }
    EXPECT_GE (RealtimeCounter::allocations(), 1);

    if (! RealtimeCounter::seesLocks())
        GTEST_SKIP() << "the sanitizer runtime owns the lock functions";

    // A C allocation, and the locks of JUCE and of the C++ library.
    RealtimeCounter::reset();
    // Built before counting starts, so that only taking the locks counts.
    juce::CriticalSection section;
    std::mutex mutex;
    {
        RealtimeCounter::ScopedCount counting;
        void* volatile block = std::malloc (16);
        std::free (block);
        const juce::ScopedLock sectionLock (section);
        const std::lock_guard<std::mutex> mutexLock (mutex);
    }
    // The malloc and the free count one each; a lock counts when taken, not again when released.
    EXPECT_EQ (RealtimeCounter::allocations(), 2);
    EXPECT_EQ (RealtimeCounter::locks(), 2);
}

TEST (Allocation, ProcessBlockNeverAllocates)
{
    auto p = makePrepared (48000.0);
    juce::AudioBuffer<float> buffer (2, 4096);
    juce::MidiBuffer midi;
    juce::Random random (1);

    // Reset once, so the final check covers all 200 blocks together.
    RealtimeCounter::reset();

    for (int block = 0; block < 200; ++block)
    {
        // Automation between blocks, as a host would deliver it.
        setParameter (*p, "tone", (float) (block % 12));
        setParameter (*p, "amount", -20.0f + (float) (block % 21));
        setParameter (*p, "output", -10.0f + (float) (block % 7));
        setParameter (*p, "bypass", block % 9 == 0 ? 0.0f : 1.0f);

        // nextInt gives 0 to 4095, so a block is never empty.
        const int numSamples = 1 + random.nextInt (4096);
        buffer.setSize (2, numSamples, false, false, true);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        // Opened only now, so that setting parameters and filling the buffer stay uncounted.
        RealtimeCounter::ScopedCount counting;
        p->processBlock (buffer, midi);
    }

    EXPECT_EQ (RealtimeCounter::allocations(), 0);
}
