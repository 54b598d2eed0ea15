// What sample-accurate automation costs in each format: through the VST3 client, a
// 256-sample block with a point every 32 samples on one parameter (eight pieces, eight
// coefficient updates), beside the same block without points; through the LV2, a host that
// splits its 256 samples into eight runs of 32 and changes a port before each, beside one
// run of 256 and beside the eight runs without a change (what the split alone costs). All
// are measured in this run through the built bundles. Through the CLAP, the same block with
// an event on output every 32 samples, beside it without events. And through the VST3, large
// blocks with a point on every sample of amount, beside the same with output's points too.

#include "RawHost.h"

#if TUVREN_BENCH_LV2
 #include "Lv2Host.h"
#endif

#if TUVREN_BENCH_CLAP
 #include "ClapHost.h"
#endif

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

    /** A drawn curve on amount, and on output too, at a large block: a point on every sample
        of each, in a queue per parameter as hosts send them. The cost should grow with the
        points, twice the points costing about twice as much.
    */
    void denseBlock (benchmark::State& state, bool bothLevels)
    {
        const auto length = (int) state.range (0);
        PluginInstance plugin (defaultModulePath());
        plugin.start (48000.0, length);
        AudioBuses buses (2, 2, length);
        buses.fillWithSignal (0);
        ParameterChanges changes;

        for (int offset = 0; offset < length; ++offset)
        {
            changes.add (ParamIds::amount, offset, (offset % 200) / 200.0);

            if (bothLevels)
                changes.add (ParamIds::output, offset, 0.3 + (offset % 100) / 500.0);
        }

        for (auto _ : state)
        {
            plugin.process (buses, length, &changes);
            benchmark::DoNotOptimize (buses.outputs[0].data());
        }

        state.SetItemsProcessed (state.iterations() * length);
    }

    void pointsOnEverySampleOfAmount (benchmark::State& state)            { denseBlock (state, false); }
    void pointsOnEverySampleOfAmountAndOutput (benchmark::State& state)   { denseBlock (state, true); }
}

#if TUVREN_BENCH_LV2
namespace
{
    void runLv2 (benchmark::State& state, bool split, bool changePort)
    {
        tuvren::lv2::Plugin plugin (48000.0, {}, blockSize);
        plugin.connectPorts();
        plugin.activate();

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                plugin.inputs[c][(size_t) i] = 0.3f * (float) ((i * (c + 3)) % 17) / 17.0f;

        // As a host does, the ports' indices are looked up once, not on every run.
        auto* output = plugin.portBuffer ("output");
        const uint32_t audioPorts[] { plugin.portIndexOf ("audio_in_1"), plugin.portIndexOf ("audio_in_2"),
                                      plugin.portIndexOf ("audio_out_1"), plugin.portIndexOf ("audio_out_2") };
        float* const audioBuffers[] { plugin.inputs[0].data(), plugin.inputs[1].data(),
                                      plugin.outputs[0].data(), plugin.outputs[1].data() };

        for (auto _ : state)
        {
            if (split)
            {
                // The same ramp of output as above, one value per 32-sample run.
                for (int offset = 0; offset < blockSize; offset += 32)
                {
                    if (changePort)
                        *output = tuvren::parameters::output.plain (0.4f + 0.2f * (float) offset / blockSize);

                    for (size_t i = 0; i < 4; ++i)
                        lilv_instance_connect_port (plugin.lilvInstance(), audioPorts[i], audioBuffers[i] + offset);

                    plugin.runPluginOnly (32);
                }
            }
            else
            {
                plugin.runPluginOnly (blockSize);
            }

            benchmark::DoNotOptimize (plugin.outputs[0].data());
        }

        state.SetItemsProcessed (state.iterations() * blockSize);
    }

    void lv2RunWithoutChanges (benchmark::State& state)          { runLv2 (state, false, false); }
    void lv2RunsOf32WithoutChanges (benchmark::State& state)      { runLv2 (state, true, false); }
    void lv2RunsOf32WithAPortChangeEach (benchmark::State& state) { runLv2 (state, true, true); }
}

BENCHMARK (lv2RunWithoutChanges);
BENCHMARK (lv2RunsOf32WithoutChanges);
BENCHMARK (lv2RunsOf32WithAPortChangeEach);
#endif

#if TUVREN_BENCH_CLAP
namespace
{
    void processClap (benchmark::State& state, bool withEvents)
    {
        tuvren::clap::Plugin plugin;
        plugin.start (48000.0, blockSize);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                plugin.inputs[c][(size_t) i] = 0.3f * (float) ((i * (c + 3)) % 17) / 17.0f;

        // The same ramp of output as above, in plain values.
        std::vector<tuvren::clap::ParamEvent> events;

        if (withEvents)
            for (uint32_t offset = 0; offset < (uint32_t) blockSize; offset += 32)
                events.push_back ({ offset, tuvren::parameters::output.vst3Id,
                                    tuvren::parameters::output.plain (0.4 + 0.2 * offset / blockSize) });

        // Made once, as a host keeps its event list: the call alone is measured.
        auto call = plugin.prepare ((uint32_t) blockSize, events);

        for (auto _ : state)
        {
            plugin.process (*call);
            benchmark::DoNotOptimize (plugin.outputs[0].data());
        }

        state.SetItemsProcessed (state.iterations() * blockSize);
    }

    void clapBlockWithoutEvents (benchmark::State& state)        { processClap (state, false); }
    void clapBlockWithAnEventEvery32 (benchmark::State& state)   { processClap (state, true); }
}

BENCHMARK (clapBlockWithoutEvents);
BENCHMARK (clapBlockWithAnEventEvery32);
#endif

BENCHMARK (blockWithoutPoints);
BENCHMARK (blockWithAPointEvery32);
BENCHMARK (pointsOnEverySampleOfAmount)->Arg (1024)->Arg (4096)->Arg (16384)->Arg (65536)->Unit (benchmark::kMillisecond);
BENCHMARK (pointsOnEverySampleOfAmountAndOutput)->Arg (1024)->Arg (4096)->Arg (16384)->Arg (65536)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
