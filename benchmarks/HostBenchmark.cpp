// The host's view of speed: how long a host waits to load the bundle and create an
// instance, and how much faster than real time a minute of stereo audio renders through it.

#include "BundleLoader.h"

#include <benchmark/benchmark.h>

namespace
{
    juce::File builtBundle()
    {
        return tuvren::bundleContaining (juce::File (TUVREN_MODULE_BINARY));
    }

    // The instance is destroyed at the end of each loop body, so the figure covers its destruction
    // as well as the scan of the bundle and the creation.
    void loadBundleAndCreateInstance (benchmark::State& state)
    {
        for (auto _ : state)
        {
            juce::String error;
            auto plugin = tuvren::loadVst3Bundle (builtBundle(), 48000.0, 512, error);

            if (plugin == nullptr)
                state.SkipWithError (error.toRawUTF8());

            benchmark::DoNotOptimize (plugin.get());
        }
    }

    void renderOneMinute (benchmark::State& state)
    {
        juce::String error;
        auto plugin = tuvren::loadVst3Bundle (builtBundle(), 48000.0, 512, error);

        // Loading happens once, before the timed loop, so it is not part of the render figure.
        // Without an instance the function must leave here, because everything below uses the
        // pointer.
        if (plugin == nullptr)
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }

        constexpr int seconds = 60, rate = 48000, blockSize = 512;
        juce::AudioBuffer<float> audio (2, seconds * rate);
        juce::Random random (3);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);

        // Set before prepareToPlay, so that the preparation already sees the offline mode.
        plugin->setNonRealtime (true);
        plugin->prepareToPlay (rate, blockSize);
        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            // The 2,880,000 frames make exactly 5625 blocks of 512, so jmin shortens the last
            // block only if these constants change. Each block refers to the samples in audio and
            // copies nothing.
            for (int start = 0; start < audio.getNumSamples(); start += blockSize)
            {
                juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start,
                                                juce::jmin (blockSize, audio.getNumSamples() - start));
                plugin->processBlock (block, midi);
            }
        }

        // kIsRate divides the total by the measured time: 10 iterations render 600 s of audio, and
        // if they take 2 s the factor is 300.
        state.counters["realtime_factor"] = benchmark::Counter ((double) seconds * (double) state.iterations(),
                                                                benchmark::Counter::kIsRate);
        plugin->releaseResources();
    }
}

BENCHMARK (loadBundleAndCreateInstance)->Unit (benchmark::kMillisecond);
BENCHMARK (renderOneMinute)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    // Declared first so that it is destroyed last: JUCE's message manager has to outlive the
    // plug-in instances the benchmarks create.
    juce::ScopedJuceInitialiser_GUI juceInit;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
