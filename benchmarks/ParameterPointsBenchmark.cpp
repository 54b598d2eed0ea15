// What sample-accurate automation costs through the VST3 client: a 256-sample block with a
// point every 32 samples on one parameter (eight pieces, eight coefficient updates), beside
// the same block without points, both measured in this run through the built bundle.

#include "RawHost.h"

#include <benchmark/benchmark.h>

using namespace tuvren::raw;

namespace
{
    constexpr int blockSize = 256;

    void processBlock (benchmark::State& state, bool withPoints)
    {
        PluginInstance plugin (defaultModulePath());
        plugin.start (48000.0, blockSize);
        AudioBuses buses (2, 2, blockSize);
        buses.fillWithSignal (0);
        ParameterChanges changes;

        // A ramp of output, as a DAW sends it: every point a new value, so that every piece
        // computes its gain again (the next block starts from the ramp's start again).
        if (withPoints)
            for (int offset = 0; offset < blockSize; offset += 32)
                changes.add (ParamIds::output, offset, 0.4 + 0.2 * offset / blockSize);

        for (auto _ : state)
        {
            plugin.process (buses, blockSize, &changes);
            benchmark::DoNotOptimize (buses.outputs[0].data());
        }

        state.SetItemsProcessed (state.iterations() * blockSize);
    }

    void blockWithoutPoints (benchmark::State& state)       { processBlock (state, false); }
    void blockWithAPointEvery32 (benchmark::State& state)   { processBlock (state, true); }
}

BENCHMARK (blockWithoutPoints);
BENCHMARK (blockWithAPointEvery32);
BENCHMARK_MAIN();
