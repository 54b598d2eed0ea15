#include "AllocationCounter.h"
#include "TestSupport.h"

using namespace TestSupport;

TEST (Allocation, ProcessBlockNeverAllocates)
{
    auto p = makePrepared (48000.0);
    juce::AudioBuffer<float> buffer (2, 4096);
    juce::MidiBuffer midi;
    juce::Random random (1);

    // A sanity check that the counter sees allocations at all.
    AllocationCounter::reset();
    {
        AllocationCounter::ScopedCount counting;
        int* volatile probe = new int (1);   // volatile: the pair must not be optimised away
        delete probe;
    }
    ASSERT_EQ (AllocationCounter::count(), 1);
    AllocationCounter::reset();

    for (int block = 0; block < 200; ++block)
    {
        // Automation between blocks, as a host would deliver it.
        setParameter (*p, "tone", (float) (block % 12));
        setParameter (*p, "amount", -20.0f + (float) (block % 21));
        setParameter (*p, "output", -10.0f + (float) (block % 7));
        setParameter (*p, "bypass", block % 9 == 0 ? 0.0f : 1.0f);

        const int numSamples = 1 + random.nextInt (4096);
        buffer.setSize (2, numSamples, false, false, true);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        AllocationCounter::ScopedCount counting;
        p->processBlock (buffer, midi);
    }

    EXPECT_EQ (AllocationCounter::count(), 0);
}
