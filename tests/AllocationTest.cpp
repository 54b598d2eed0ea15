#include "TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <new>

// Every allocation in this binary passes through here; only those made while the current
// thread is inside a counted section are counted.
namespace
{
    std::atomic<int> allocationCount { 0 };
    thread_local bool counting = false;

    void* allocate (std::size_t size)
    {
        if (counting)
            ++allocationCount;

        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }
}

void* operator new (std::size_t size)                                  { return allocate (size); }
void* operator new[] (std::size_t size)                                { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept  { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void operator delete (void* p) noexcept                                { std::free (p); }
void operator delete[] (void* p) noexcept                              { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                   { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept                 { std::free (p); }

using namespace TestSupport;

TEST (Allocation, ProcessBlockNeverAllocates)
{
    auto p = makePrepared (48000.0);
    juce::AudioBuffer<float> buffer (2, 4096);
    juce::MidiBuffer midi;
    juce::Random random (1);

    // A sanity check that the counter sees allocations at all.
    counting = true;
    auto* probe = new int (1);
    counting = false;
    delete probe;
    ASSERT_EQ (allocationCount.exchange (0), 1);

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

        counting = true;
        p->processBlock (buffer, midi);
        counting = false;
    }

    EXPECT_EQ (allocationCount.load(), 0);
}
