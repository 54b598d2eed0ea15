// Arbitrary bytes as a saved state, the way a damaged or hostile project file hands them
// to the plug-in: restore them, save, process a block, restore the saved block and save
// again. The two saves must be identical and the audio finite.

#include "PluginProcessor.h"
#include "FuzzCheck.h"

#include <pthread.h>

#include <cstdint>
#include <cstdlib>

namespace juce::detail { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
    struct Input
    {
        const std::uint8_t* data;
        size_t size;
    };

    void restoreSaveProcessRestore (const Input& input)
    {
        TuvrenAudioProcessor processor;
        processor.setStateInformation (input.data, (int) std::min (input.size, (size_t) std::numeric_limits<int>::max()));

        juce::MemoryBlock first;
        processor.getStateInformation (first);

        processor.prepareToPlay (48000.0, 64);
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;

        for (int i = 0; i < 64; ++i)
        {
            buffer.setSample (0, i, i == 0 ? 1.0f : 0.0f);
            buffer.setSample (1, i, (float) i / 64.0f - 0.5f);
        }

        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
                check (std::isfinite (buffer.getSample (ch, i)));

        processor.setStateInformation (first.getData(), (int) first.getSize());
        juce::MemoryBlock second;
        processor.getStateInformation (second);
        check (first == second);
    }

    void* runOnThread (void* input)
    {
        restoreSaveProcessRestore (*static_cast<const Input*> (input));
        return nullptr;
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Timers need a message manager; it lives as long as the process.
    static const auto* juceInit = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceInit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // Hosts restore state on worker threads, whose stacks are often 512 KiB.
    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    pthread_attr_setstacksize (&attributes, 512 * 1024);

    Input input { data, size };
    pthread_t thread;
    check (pthread_create (&thread, &attributes, runOnThread, &input) == 0);
    pthread_join (thread, nullptr);
    pthread_attr_destroy (&attributes);

    // Deliver what the processor posted, as a host's event loop would.
    while (juce::detail::dispatchNextMessageOnSystemQueue (true)) {}
    return 0;
}
