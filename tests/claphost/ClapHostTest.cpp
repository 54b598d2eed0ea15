// The built CLAP module in a host of our own on the CLAP headers, played straight and played
// the way careless hosts and damaged projects do; and compared with the VST3 bundle, which
// must give the same audio, the same saved block and the same editor.

#include "AutomationPatterns.h"
#include "ClapHost.h"
#include "EditorSizes.h"
#include "RawHost.h"
#include "RealtimeCounter.h"
#include "StereoRenders.h"

#if ! defined (_WIN32)
 #include "EditorInput.h"
 #include "WindowPictures.h"
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>

#if defined (__SSE2__) || defined (_M_X64)
 #include <immintrin.h>
#endif

using namespace tuvren;
using clap::ParamEvent;
using namespace StereoRenders;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

    std::unique_ptr<clap::Plugin> makePlugin (uint32_t maxFrames = 512, clap::HostOptions options = {})
    {
        auto plugin = std::make_unique<clap::Plugin> (clap::defaultModulePath(), options);
        EXPECT_TRUE (plugin->isCreated());
        EXPECT_TRUE (plugin->start (sampleRate, maxFrames));
        return plugin;
    }

    /** `length` frames of the test signal from `start` in one process call. */
    Stereo process (clap::Plugin& plugin, int64_t start, uint32_t length, const std::vector<ParamEvent>& events = {},
                    int* allocations = nullptr)
    {
        for (int c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < length; ++i)
                plugin.inputs[c][i] = signal (c, start + i);

        auto call = plugin.prepare (length, events);

        {
            RealtimeCounter::reset();
            const RealtimeCounter::ScopedCount counting;
            EXPECT_NE (plugin.process (*call), CLAP_PROCESS_ERROR);

            if (allocations != nullptr)
                *allocations = RealtimeCounter::allocations();
        }

        Stereo out (2);
        for (int c = 0; c < 2; ++c)
            out[(size_t) c].assign (plugin.outputs[c].begin(), plugin.outputs[c].begin() + length);

        return out;
    }

    //==============================================================================
    /** The VST3 bundle in the raw host, fed the same signal and the same points. */
    struct Vst3
    {
        explicit Vst3 (int maxBlock) : instance (raw::defaultModulePath())   { instance.start (sampleRate, maxBlock); }

        /** The CLAP events as the VST3's points: normalised values at the same offsets, of the
            value a CLAP event means (a stepped parameter's whole part).
        */
        Stereo process (int64_t start, int length, const std::vector<ParamEvent>& events = {})
        {
            raw::AudioBuses buses (2, 2, length);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                    buses.inputs[(size_t) c][(size_t) i] = signal (c, start + i);

            raw::ParameterChanges changes;

            for (const auto& e : events)
            {
                const auto* parameter = byVst3Id (e.id);
                const auto meant = parameter != nullptr && parameter->step == 1.0f ? std::trunc (e.value) : e.value;
                changes.add (e.id, (Steinberg::int32) e.time,
                             parameter != nullptr && std::isfinite (e.value) ? parameter->normalised (meant) : e.value);
            }

            instance.process (buses, length, &changes);
            return buses.outputs;
        }

        static const parameters::Parameter* byVst3Id (clap_id id)
        {
            for (const auto& p : parameters::all)
                if (p.vst3Id == id)
                    return &p;

            return nullptr;
        }

        raw::PluginInstance instance;
    };

    std::vector<uint8_t> randomBytes (size_t size, unsigned seed)
    {
        std::mt19937 random (seed);
        std::vector<uint8_t> bytes (size);
        for (auto& b : bytes)
            b = (uint8_t) random();
        return bytes;
    }

    std::vector<uint8_t> withByte (std::vector<uint8_t> bytes, size_t at, uint8_t value)
    {
        bytes.at (at) = value;
        return bytes;
    }

    std::vector<uint8_t> bytesOf (const std::string& text)   { return { text.begin(), text.end() }; }

    /** A state block in the processor's layout around the given XML text. */
    std::vector<uint8_t> stateBlockOf (const std::string& xml)
    {
        std::vector<uint8_t> block { 0x56, 0x43, 0x32, 0x21 };
        const auto length = (uint32_t) xml.size();
        for (int i = 0; i < 4; ++i)
            block.push_back ((uint8_t) (length >> (8 * i)));
        block.insert (block.end(), xml.begin(), xml.end());
        block.push_back (0);
        return block;
    }

    std::vector<ParamEvent> tunedEvents (uint32_t time = 0)
    {
        return { { time, parameters::tone.vst3Id, 4.0 }, { time, parameters::amount.vst3Id, -6.5 },
                 { time, parameters::output.vst3Id, 3.0 } };
    }
}

//==============================================================================
TEST (ClapModule, DescribesOnePluginWithItsPortsAndTheVst3sParameters)
{
    const auto module = clap::Module::shared (clap::defaultModulePath());
    const auto* factory = module->factory();
    ASSERT_NE (factory, nullptr);
    ASSERT_EQ (factory->get_plugin_count (factory), 1u);
    EXPECT_EQ (factory->get_plugin_descriptor (factory, 1), nullptr);
    EXPECT_EQ (module->entry()->get_factory ("clap.no-such-factory"), nullptr);

    const auto* descriptor = factory->get_plugin_descriptor (factory, 0);
    ASSERT_NE (descriptor, nullptr);
    EXPECT_STREQ (descriptor->id, "com.studioquarn.xrtuvren");
    EXPECT_STREQ (descriptor->name, "XR Tuvren");
    EXPECT_STREQ (descriptor->vendor, "Studio Quarn");
    EXPECT_STREQ (descriptor->version, "1.0.1");
    std::vector<std::string> features;
    for (auto** f = descriptor->features; *f != nullptr; ++f)
        features.emplace_back (*f);
    EXPECT_EQ (features, (std::vector<std::string> { "audio-effect", "stereo" }));

    auto plugin = makePlugin();
    const auto* ports = plugin->extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE (ports, nullptr);

    for (const bool isInput : { true, false })
    {
        ASSERT_EQ (ports->count (&plugin->raw(), isInput), 1u);
        clap_audio_port_info_t info {};
        ASSERT_TRUE (ports->get (&plugin->raw(), 0, isInput, &info));
        EXPECT_EQ (info.channel_count, 2u);
        EXPECT_STREQ (info.port_type, CLAP_PORT_STEREO);
        EXPECT_TRUE (info.flags & CLAP_AUDIO_PORT_IS_MAIN);
        EXPECT_FALSE (ports->get (&plugin->raw(), 1, isInput, &info));
    }

    const auto* notes = plugin->extension<clap_plugin_note_ports_t> (CLAP_EXT_NOTE_PORTS);
    EXPECT_TRUE (notes == nullptr || (notes->count (&plugin->raw(), true) == 0 && notes->count (&plugin->raw(), false) == 0));
    const auto* latency = plugin->extension<clap_plugin_latency_t> (CLAP_EXT_LATENCY);
    ASSERT_NE (latency, nullptr);
    EXPECT_EQ (latency->get (&plugin->raw()), 0u);

    // The VST3's IDs, names, ranges and defaults, in the processor's order; no host bypass.
    const auto* params = plugin->extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    ASSERT_NE (params, nullptr);
    ASSERT_EQ (params->count (&plugin->raw()), 4u);
    const uint32_t expectedIds[] { 3565938u, 733630552u, 1141971201u, 773352680u };

    for (uint32_t i = 0; i < 4; ++i)
    {
        const auto& expected = parameters::all[i];
        SCOPED_TRACE (std::string (expected.id));
        clap_param_info_t info {};
        ASSERT_TRUE (params->get_info (&plugin->raw(), i, &info));
        EXPECT_EQ (info.id, expectedIds[i]);
        EXPECT_EQ (info.id, expected.vst3Id);
        EXPECT_EQ (std::string (info.name), expected.name);
        EXPECT_EQ (info.min_value, expected.minimum);
        EXPECT_EQ (info.max_value, expected.maximum);
        EXPECT_EQ (info.default_value, expected.defaultValue);
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, expected.step == 1.0f);
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_MODULATABLE) != 0, expected.step != 1.0f) << "the levels, and only they, can be modulated";
        EXPECT_TRUE (info.flags & CLAP_PARAM_IS_AUTOMATABLE);
        EXPECT_EQ (plugin->value (info.id), expected.defaultValue);
    }

    clap_param_info_t info {};
    EXPECT_FALSE (params->get_info (&plugin->raw(), 4, &info));
    double value = 0.0;
    EXPECT_FALSE (params->get_value (&plugin->raw(), parameters::hostBypassVst3Id, &value));

    // Text both ways, and text that is no value.
    struct Row { clap_id id; double value; const char* text; };
    const Row rows[] {
        { parameters::tone.vst3Id, 0.0, "C" }, { parameters::tone.vst3Id, 9.0, "A" }, { parameters::tone.vst3Id, 10.0, "A#" },
        { parameters::amount.vst3Id, -18.0, "-18.0 dB" }, { parameters::amount.vst3Id, 0.0, "0.0 dB" },
        { parameters::output.vst3Id, 6.5, "6.5 dB" }, { parameters::output.vst3Id, -20.0, "-20.0 dB" },
        { parameters::bypass.vst3Id, 1.0, "On" }, { parameters::bypass.vst3Id, 0.0, "Off" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text);
        char text[64] {};
        ASSERT_TRUE (params->value_to_text (&plugin->raw(), row.id, row.value, text, sizeof text));
        EXPECT_STREQ (text, row.text);
        double parsed = notANumber;
        ASSERT_TRUE (params->text_to_value (&plugin->raw(), row.id, row.text, &parsed));
        EXPECT_EQ (parsed, row.value);
    }

    double parsed = 0.0;
    EXPECT_TRUE (params->text_to_value (&plugin->raw(), parameters::output.vst3Id, "7", &parsed));
    EXPECT_EQ (parsed, 7.0);
    EXPECT_TRUE (params->text_to_value (&plugin->raw(), parameters::output.vst3Id, "99 dB", &parsed));
    EXPECT_EQ (parsed, 20.0);
    for (const char* bad : { "", "loud", "H", "nan", "inf" })
        EXPECT_FALSE (params->text_to_value (&plugin->raw(), parameters::tone.vst3Id, bad, &parsed)) << bad;
    EXPECT_FALSE (params->text_to_value (&plugin->raw(), 4711, "1", &parsed));
    EXPECT_FALSE (params->text_to_value (&plugin->raw(), parameters::tone.vst3Id, nullptr, &parsed));
    char small[2] {};
    EXPECT_TRUE (params->value_to_text (&plugin->raw(), parameters::amount.vst3Id, -18.0, small, sizeof small));
    EXPECT_EQ (std::strlen (small), 1u);
    EXPECT_FALSE (params->value_to_text (&plugin->raw(), parameters::amount.vst3Id, notANumber, small, sizeof small));
}

//==============================================================================
TEST (ClapAudio, BitIdenticalToTheVst3AtEverySettingAndBlockSize)
{
    constexpr int total = 9000;

    for (const bool tuned : { false, true })
    {
        for (const uint32_t block : { 1u, 7u, 64u, 512u, 4096u })
        {
            SCOPED_TRACE ((tuned ? "tuned, block " : "defaults, block ") + std::to_string (block));
            // Announced as 512: longer blocks are the host's fault, and play the same.
            auto plugin = makePlugin (512);
            Vst3 vst3 (512);
            Stereo clapOut, vst3Out;

            for (int start = 0; start < total; start += (int) block)
            {
                const auto length = std::min<uint32_t> (block, (uint32_t) (total - start));
                const auto events = tuned && start == 0 ? tunedEvents() : std::vector<ParamEvent> {};
                append (clapOut, process (*plugin, start, length, events));
                append (vst3Out, vst3.process (start, (int) std::min<uint32_t> (length, 512), events));

                if (length > 512)
                    append (vst3Out, vst3.process (start + 512, (int) length - 512));
            }

            EXPECT_EQ (firstDifference (clapOut, vst3Out), -1);
        }
    }
}

TEST (ClapAudio, EventsTakeEffectAtTheirSampleTimesAsTheVst3sPoints)
{
    // Every 32 samples of a 256-sample block, each parameter moves; then the faults of careless
    // hosts: events out of order, beyond the block, for IDs that are none of ours, non-finite
    // or out of range. The VST3 gets the same points in its queues.
    const auto everyThirtyTwo = []
    {
        std::vector<ParamEvent> events;
        for (uint32_t t = 0; t < 256; t += 32)
        {
            events.push_back ({ t, parameters::tone.vst3Id, (double) ((t / 32) % 12) });
            events.push_back ({ t, parameters::amount.vst3Id, -20.0 + (double) t / 16.0 });
            events.push_back ({ t, parameters::output.vst3Id, 10.0 - (double) t / 20.0 });
            events.push_back ({ t, parameters::bypass.vst3Id, t == 128 ? 0.0 : 1.0 });
        }
        return events;
    }();

    struct Row { const char* name; std::vector<ParamEvent> events; };
    const Row rows[] {
        { "every 32 samples", everyThirtyTwo },
        { "out of order: the later event takes effect with the earlier",
          { { 100, parameters::amount.vst3Id, -3.0 }, { 40, parameters::amount.vst3Id, -12.0 } } },
        { "at and beyond the block's end: after it",
          { { 256, parameters::output.vst3Id, 12.0 }, { 9999, parameters::tone.vst3Id, 2.0 } } },
        { "several at one time: the last counts",
          { { 64, parameters::output.vst3Id, 12.0 }, { 64, parameters::output.vst3Id, -12.0 } } },
        { "non-finite values and unknown IDs: nothing",
          { { 10, parameters::output.vst3Id, notANumber }, { 20, 4711, 1.0 }, { 30, parameters::hostBypassVst3Id, 0.0 },
            { 40, parameters::amount.vst3Id, std::numeric_limits<double>::infinity() } } },
        { "out of range: clamped",
          { { 16, parameters::output.vst3Id, 1e9 }, { 48, parameters::tone.vst3Id, -5.0 } } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto plugin = makePlugin (256);
        Vst3 vst3 (256);
        Stereo clapOut, vst3Out;

        for (int block = 0; block < 6; ++block)
        {
            const auto events = block == 1 || block == 3 ? row.events : std::vector<ParamEvent> {};
            append (clapOut, process (*plugin, block * 256, 256, events));
            append (vst3Out, vst3.process (block * 256, 256, events));
        }

        EXPECT_EQ (firstDifference (clapOut, vst3Out), -1);
        EXPECT_TRUE (isFinite (clapOut));
    }
}

TEST (ClapAudio, AnyAutomationSoundsAsTheVst3sPoints)
{
    // Points on every sample and random calls laden with points, on every parameter, in
    // calls up to four times the announced length: the samples are the VST3's.
    std::mt19937 random (41);

    for (const auto kind : AutomationPatterns::allKinds)
    {
        SCOPED_TRACE (AutomationPatterns::nameOf (kind));
        auto plugin = makePlugin (256);
        Vst3 vst3 (256);
        Stereo clapOut, vst3Out;
        int64_t start = 0;

        for (int call = 0; call < 30; ++call)
        {
            const auto length = AutomationPatterns::lengthFor (kind, call, 256, random);
            std::vector<ParamEvent> events;

            // Both ignore a value that is not a number, but of a finite and a NaN point at one
            // offset the VST3 keeps neither (its queue's last point there counts): left out.
            for (const auto& point : AutomationPatterns::pointsFor (kind, length, random))
                if (std::isfinite (point.plain))
                    events.push_back ({ point.time, point.parameter->vst3Id, point.plain });

            append (clapOut, process (*plugin, start, length, events));
            append (vst3Out, vst3.process (start, (int) length, events));
            start += length;
        }

        EXPECT_EQ (firstDifference (clapOut, vst3Out), -1);
    }
}

TEST (ClapAudio, ProcessNeitherAllocatesNorLocksUnderAnyAutomation)
{
    std::mt19937 random (40);

    for (const auto kind : AutomationPatterns::allKinds)
    {
        SCOPED_TRACE (AutomationPatterns::nameOf (kind));
        auto plugin = makePlugin (256);
        plugin->outputEvents.reserve (64);
        process (*plugin, 0, 256);

        for (int call = 0; call < 40; ++call)
        {
            const auto length = AutomationPatterns::lengthFor (kind, call, 256, random);
            std::vector<ParamEvent> events;

            for (const auto& point : AutomationPatterns::pointsFor (kind, length, random))
                events.push_back ({ point.time, point.parameter->vst3Id, point.plain });

            auto prepared = plugin->prepare (length, events);
            RealtimeCounter::reset();
            {
                const RealtimeCounter::ScopedCount counting;
                plugin->process (*prepared);
            }
            ASSERT_EQ (RealtimeCounter::allocations(), 0) << "call " << call;
            ASSERT_EQ (RealtimeCounter::locks(), 0) << "call " << call;
        }
    }
}

TEST (ClapAudio, ProcessAllocatesNothingWithEventsAndTheEditorsChanges)
{
    auto plugin = makePlugin (256);
    std::vector<ParamEvent> events;
    for (uint32_t t = 0; t < 256; t += 32)
        events.push_back ({ t, parameters::amount.vst3Id, -20.0 + (double) t / 16.0 });

    process (*plugin, 0, 256, events);
    plugin->outputEvents.reserve (64);

    for (int i = 1; i < 20; ++i)
    {
        int allocations = -1;
        process (*plugin, i * 256, i % 5 == 0 ? 1000 : 256, events, &allocations);
        EXPECT_EQ (allocations, 0) << "block " << i;
    }
}

#if defined (__SSE2__) || defined (_M_X64)
TEST (ClapAudio, FlushesDenormalsAndLeavesTheHostsFlagsAsItSetThem)
{
    // The flags are set once around a call split at events; the host's own must come back.
    constexpr unsigned int flushFlags = 0x8040;
    const auto original = _mm_getcsr();

    for (const bool hostFlushes : { false, true })
    {
        SCOPED_TRACE (hostFlushes ? "host flushes" : "host does not flush");
        auto plugin = makePlugin (256);
        std::vector<ParamEvent> events;
        for (uint32_t t = 0; t < 256; t += 32)
            events.push_back ({ t, parameters::output.vst3Id, -1.0 + (double) t / 128.0 });

        for (int c = 0; c < 2; ++c)
            for (size_t i = 0; i < 256; ++i)
                plugin->inputs[(size_t) c][i] = (i % 2 == 0 ? 1.0e-40f : -3.0e-39f) * (float) (1 + c);

        const auto hostFlags = hostFlushes ? (original | flushFlags) : (original & ~flushFlags);
        _mm_setcsr (hostFlags);
        auto call = plugin->prepare (256, events);
        const auto status = plugin->process (*call);
        const auto after = _mm_getcsr();
        _mm_setcsr (original);

        EXPECT_NE (status, CLAP_PROCESS_ERROR);
        constexpr unsigned int exceptionsRaised = 0x3f;   // status, not set-up: any computation raises some
        EXPECT_EQ (after & ~exceptionsRaised, hostFlags & ~exceptionsRaised);

        for (int c = 0; c < 2; ++c)
            for (size_t i = 0; i < 256; ++i)
                ASSERT_NE (std::fpclassify (plugin->outputs[(size_t) c][i]), FP_SUBNORMAL) << "channel " << c << ", frame " << i;
    }
}
#endif

TEST (ClapAudio, FlushSetsValuesWithAndWithoutProcessing)
{
    for (const bool active : { false, true })
    {
        SCOPED_TRACE (active ? "active" : "inactive");
        clap::Plugin plugin;
        ASSERT_TRUE (plugin.isCreated());

        if (active)
            ASSERT_TRUE (plugin.start (sampleRate, 512));

        plugin.flush (tunedEvents());
        EXPECT_EQ (plugin.value (parameters::tone.vst3Id), 4.0);
        EXPECT_EQ (plugin.value (parameters::amount.vst3Id), -6.5);
        EXPECT_EQ (plugin.value (parameters::output.vst3Id), 3.0);
        EXPECT_TRUE (plugin.outputEvents.empty()) << "the host's own values went back to it";

        if (! active)
            ASSERT_TRUE (plugin.start (sampleRate, 512));

        // The flushed values play as the VST3 with the same points.
        Vst3 vst3 (512);
        EXPECT_EQ (firstDifference (process (plugin, 0, 1), vst3.process (0, 1, tunedEvents())), -1);
        EXPECT_EQ (firstDifference (process (plugin, 1, 512), vst3.process (1, 512)), -1);
    }
}

//==============================================================================
TEST (ClapState, RestoresInAnotherInstanceAndIsTheVst3sBlock)
{
    auto tuned = makePlugin();
    tuned->flush (tunedEvents());
    tuned->flush ({ { 0, parameters::bypass.vst3Id, 0.0 } });
    const auto saved = tuned->saveState();
    ASSERT_TRUE (saved.has_value());
    ASSERT_FALSE (saved->empty());

    // The VST3's state opens with the same block.
    Vst3 vst3 (512);
    auto vst3Events = tunedEvents();
    vst3Events.push_back ({ 0, parameters::bypass.vst3Id, 0.0 });
    vst3.process (0, 1, vst3Events);
    const auto vst3State = vst3.instance.saveState();
    ASSERT_GE (vst3State.size(), saved->size());
    EXPECT_TRUE (std::equal (saved->begin(), saved->end(), vst3State.begin()));

    // Through streams that take or give a byte at a time, too.
    for (const int64_t perCall : { (int64_t) INT_MAX, (int64_t) 1, (int64_t) 7 })
    {
        SCOPED_TRACE ("bytes per call: " + std::to_string (perCall));
        auto restored = makePlugin();
        clap::StreamFaults faults;
        faults.maxBytesPerCall = perCall;
        const auto rescans = restored->rescans;
        ASSERT_TRUE (restored->loadState (*saved, faults));
        EXPECT_GT (restored->rescans, rescans) << "the host was not told to read the values again";
        EXPECT_TRUE (restored->outputEvents.empty());
        EXPECT_EQ (restored->value (parameters::amount.vst3Id), -6.5);
        EXPECT_EQ (restored->value (parameters::bypass.vst3Id), 0.0);
        EXPECT_EQ (restored->saveState (faults), saved);
        EXPECT_EQ (firstDifference (process (*restored, 5, 1024), process (*tuned, 5, 1024)), -1);
        tuned = makePlugin();
        ASSERT_TRUE (tuned->loadState (*saved));
    }

    // The VST3's block restores here.
    auto fromVst3 = makePlugin();
    ASSERT_TRUE (fromVst3->loadState (std::vector<uint8_t> (vst3State.begin(), vst3State.begin() + (ptrdiff_t) saved->size())));
    EXPECT_EQ (fromVst3->saveState(), saved);
}

TEST (ClapState, FailingShortAndDamagedStreamsKeepTheHostAlive)
{
    auto tuned = makePlugin();
    tuned->flush (tunedEvents());
    const auto good = *tuned->saveState();

    struct Row { const char* name; std::vector<uint8_t> bytes; clap::StreamFaults faults; bool loads; bool changes; };
    clap::StreamFaults failsAtOnce, failsHalfWay, endsHalfWay;
    failsAtOnce.failAfterBytes = 0;
    failsHalfWay.failAfterBytes = (int64_t) good.size() / 2;
    endsHalfWay.failAfterBytes = (int64_t) good.size() / 2;
    endsHalfWay.zeroAfterFailPoint = true;
    auto garbage = good;
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = (uint8_t) (i * 37 + 11);

    const Row rows[] {
        { "a stream that fails at once", good, failsAtOnce, false, false },
        { "a stream that fails half-way", good, failsHalfWay, false, false },
        { "an empty stream", {}, {}, false, false },
        { "a stream that ends half-way", good, endsHalfWay, false, false },
        { "bytes that are no state", garbage, {}, false, false },
        { "16 MiB that are no state", std::vector<uint8_t> (16 << 20, 'x'), {}, false, false },
        { "1 MiB of random bytes", randomBytes (1 << 20, 3), {}, false, false },
        { "the block cut short", std::vector<uint8_t> (good.begin(), good.end() - 20), {}, false, false },
        { "the block with its XML damaged", withByte (good, 60, '<'), {}, false, false },
        { "the block's header only", std::vector<uint8_t> (good.begin(), good.begin() + 8), {}, false, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto plugin = makePlugin();
        plugin->flush ({ { 0, parameters::output.vst3Id, -7.0 } });
        const auto before = *plugin->saveState();
        const auto rescans = plugin->rescans;
        EXPECT_EQ (plugin->loadState (row.bytes, row.faults), row.loads);
        EXPECT_EQ (plugin->rescans > rescans, row.loads);

        // What is not a whole state restores nothing, or the defaults; never a part of it.
        const auto after = *plugin->saveState();
        EXPECT_NE (after, good);

        if (! row.loads)
            EXPECT_EQ (after, before);

        EXPECT_TRUE (isFinite (process (*plugin, 0, 512)));
    }

    // Saving into a stream that fails, or takes nothing, reports the failure.
    for (const bool zero : { false, true })
    {
        clap::StreamFaults faults;
        faults.failAfterBytes = 10;
        faults.zeroAfterFailPoint = zero;
        EXPECT_FALSE (tuned->saveState (faults).has_value());
    }
}

TEST (ClapState, TolerantStatesAreReportedAsLoaded)
{
    // Whole blocks that restore what they hold, as the VST3 restores them: they load.
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    struct Row { const char* name; std::string xml; double output, tone; };
    const Row rows[] {
        { "a root element of another name", declaration + "<State editorWidth=\"300\" editorHeight=\"600\"><PARAM id=\"output\" value=\"4.0\"/></State>", 4.0, 9.0 },
        { "no editor size", declaration + "<Parameters><PARAM id=\"tone\" value=\"2.0\"/></Parameters>", -7.0, 2.0 },
        { "a value off the grid and out of the range", declaration + "<Parameters><PARAM id=\"output\" value=\"90\"/><PARAM id=\"tone\" value=\"4.6\"/></Parameters>", 20.0, 5.0 },
        { "no declaration, a child that is no parameter", "<Parameters><Other id=\"x\"/><PARAM id=\"output\"/></Parameters>", 0.0, 9.0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto plugin = makePlugin();
        plugin->flush ({ { 0, parameters::output.vst3Id, -7.0 } });
        EXPECT_TRUE (plugin->loadState (stateBlockOf (row.xml)));
        EXPECT_EQ (plugin->value (parameters::output.vst3Id), row.output);
        EXPECT_EQ (plugin->value (parameters::tone.vst3Id), row.tone);
        EXPECT_TRUE (plugin->outputEvents.empty());
    }
}

TEST (ClapState, RestoredValuesNeverLeaveAsChangesWhateverTheOrderOfCalls)
{
    // The host reads restored values back itself (rescan); sent out of process or flush as
    // the plug-in's own changes, they would be recorded as the user's automation.
    auto makeState = [] (const std::vector<ParamEvent>& events)
    {
        auto source = makePlugin();
        source->flush (events);
        return *source->saveState();
    };

    const std::vector<uint8_t> states[] {
        makeState (tunedEvents()),
        makeState ({ { 0, parameters::output.vst3Id, -7.0 }, { 0, parameters::bypass.vst3Id, 0.0 }, { 0, parameters::tone.vst3Id, 11.0 } }),
    };

    auto plugin = makePlugin (256);
    size_t loads = 0;
    const auto loadNext = [&] { EXPECT_TRUE (plugin->loadState (states[loads++ % 2])); };

    // Between process calls on one thread.
    for (int i = 0; i < 100; ++i)
    {
        process (*plugin, i * 256, 256);
        loadNext();
        plugin->flush ({});
    }

    // During process calls on the host's audio thread.
    {
        std::atomic<bool> stop { false };
        std::thread audio ([&]
        {
            auto call = plugin->prepare (256);
            while (! stop.load())
                plugin->process (*call);
        });

        for (int i = 0; i < 1000; ++i)
            loadNext();

        stop = true;
        audio.join();
    }

    // A host that activates, restores and deactivates in a loop while its audio thread
    // processes whenever the plug-in is active.
    plugin->stopProcessing();
    plugin->deactivate();

    for (int round = 0; round < 30; ++round)
    {
        ASSERT_TRUE (plugin->activate (sampleRate, 1, 256));
        std::thread audio ([&]
        {
            EXPECT_TRUE (plugin->raw().start_processing (&plugin->raw()));
            auto call = plugin->prepare (256);
            for (int i = 0; i < 20; ++i)
                plugin->process (*call);
            plugin->raw().stop_processing (&plugin->raw());
        });

        for (int i = 0; i < 5; ++i)
            loadNext();

        audio.join();
        plugin->deactivate();
    }

    ASSERT_TRUE (plugin->start (sampleRate, 256));
    process (*plugin, 0, 256);
    EXPECT_TRUE (plugin->outputEvents.empty()) << plugin->outputEvents.size() << " events after " << loads << " restores";

    // And the last state is the plug-in's.
    EXPECT_EQ (plugin->saveState(), states[(loads - 1) % 2]);
    EXPECT_TRUE (isFinite (process (*plugin, 0, 256)));
}

TEST (ClapParameters, SteppedValuesAreTheirWholePartAsCastsGiveIt)
{
    // The tone and the switch are stepped: a host's plain value converts by truncation,
    // in texts, in events and in flush alike.
    const auto* params = makePlugin()->extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    ASSERT_NE (params, nullptr);

    using parameters::tone;
    using parameters::bypass;
    struct Row { clap_id id; double value; const char* text; double taken; };
    const Row rows[] {
        { tone.vst3Id, 2.6, "D", 2.0 }, { tone.vst3Id, 2.999, "D", 2.0 }, { tone.vst3Id, 3.0, "D#", 3.0 },
        { tone.vst3Id, 11.9, "B", 11.0 }, { tone.vst3Id, 40.0, "B", 11.0 }, { tone.vst3Id, -0.5, "C", 0.0 },
        { bypass.vst3Id, 0.6, "Off", 0.0 }, { bypass.vst3Id, 0.999, "Off", 0.0 }, { bypass.vst3Id, 1.0, "On", 1.0 },
        { bypass.vst3Id, 7.0, "On", 1.0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::string (row.id == tone.vst3Id ? "tone " : "switch ") + std::to_string (row.value));
        auto plugin = makePlugin();
        char text[64] {};
        ASSERT_TRUE (params->value_to_text (&plugin->raw(), row.id, row.value, text, sizeof text));
        EXPECT_STREQ (text, row.text);

        double parsed = -1.0;
        ASSERT_TRUE (params->text_to_value (&plugin->raw(), row.id, std::to_string (row.value).c_str(), &parsed));
        EXPECT_EQ (parsed, row.taken);

        // By an event in a process call and by a flush: the value taken, and its sound.
        plugin->flush ({ { 0, row.id, row.value } });
        EXPECT_EQ (plugin->value (row.id), row.taken);
        const auto flushed = process (*plugin, 0, 512);

        auto evented = makePlugin();
        const auto played = process (*evented, 0, 512, { { 0, row.id, row.value } });
        EXPECT_EQ (evented->value (row.id), row.taken);

        auto reference = makePlugin();
        reference->flush ({ { 0, row.id, row.taken } });
        const auto expected = process (*reference, 0, 512);
        EXPECT_EQ (firstDifference (flushed, expected), -1);
        EXPECT_EQ (firstDifference (played, expected), -1);
    }
}

//==============================================================================
TEST (ClapHostFaults, CallsOutOfOrderMissingBuffersAndMissingExtensionsKeepTheHostAlive)
{
    // Before activation, and after, nothing is processed; activation twice is refused.
    {
        clap::Plugin plugin;
        ASSERT_TRUE (plugin.isCreated());
        EXPECT_EQ (plugin.process (64), CLAP_PROCESS_ERROR);
        EXPECT_FALSE (plugin.startProcessing());
        ASSERT_TRUE (plugin.activate (sampleRate, 1, 512));
        EXPECT_FALSE (plugin.activate (44100.0, 1, 512));
        EXPECT_NE (plugin.process (64), CLAP_PROCESS_ERROR);
        plugin.deactivate();
        EXPECT_EQ (plugin.process (64), CLAP_PROCESS_ERROR);
        plugin.deactivate();
    }

    // Destroyed while active and processing.
    {
        auto plugin = makePlugin();
        process (*plugin, 0, 256);
        plugin->stopBeforeDestroy = false;
        plugin.reset();
    }

    // Unusable rates and maxima, buffers that are missing or crossed.
    for (const double rate : { 0.0, -1.0, notANumber, 1e12 })
        for (const uint32_t maxFrames : { 0u, 1u, 0xffffffffu })
        {
            clap::Plugin plugin;
            if (! plugin.activate (rate, 0, maxFrames))
                continue;
            EXPECT_TRUE (isFinite (process (plugin, 0, 3000, tunedEvents (5))));
        }

    auto plugin = makePlugin (256);
    std::vector<float> left (1024, 0.25f), right (1024, -0.25f);
    float* both[2] { left.data(), right.data() };
    float* crossed[2] { right.data(), left.data() };
    float* oneChannel[1] { left.data() };

    struct Row { const char* name; float** in; uint32_t inChannels; float** out; uint32_t outChannels; uint32_t ports; };
    const Row rows[] {
        { "no ports", nullptr, 0, nullptr, 0, 0 },
        { "null buffers", nullptr, 2, nullptr, 2, 1 },
        { "one channel each", oneChannel, 1, oneChannel, 1, 1 },
        { "in place", both, 2, both, 2, 1 },
        { "crossed", both, 2, crossed, 2, 1 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        clap_audio_buffer_t in {}, out {};
        in.data32 = row.in;
        in.channel_count = row.inChannels;
        out.data32 = row.out;
        out.channel_count = row.outChannels;
        clap_process_t data {};
        data.frames_count = 1024;
        data.audio_inputs = row.ports > 0 ? &in : nullptr;
        data.audio_outputs = row.ports > 0 ? &out : nullptr;
        data.audio_inputs_count = row.ports;
        data.audio_outputs_count = row.ports;
        EXPECT_NE (plugin->process (data), CLAP_PROCESS_ERROR);

        for (size_t i = 0; i < left.size(); ++i)
            ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i]));
    }

    // Hosts without any of the extensions, or without get_extension at all.
    for (const bool nullGetExtension : { false, true })
    {
        clap::HostOptions bare { false, false, false, false, false, false, nullGetExtension };
        auto barePlugin = makePlugin (512, bare);
        barePlugin->flush (tunedEvents());
        EXPECT_TRUE (barePlugin->loadState (*barePlugin->saveState()));
        EXPECT_TRUE (isFinite (process (*barePlugin, 0, 512)));
       #if defined (_WIN32)
        // Windows' own message loop drives it.
        EXPECT_TRUE (barePlugin->openEditor());
        barePlugin->closeEditor();
       #else
        EXPECT_FALSE (barePlugin->openEditor()) << "an editor nobody drives";
       #endif
    }

    // Main-thread calls from another thread, as the host's thread check tells, are refused.
    auto wrongThread = makePlugin();
    wrongThread->onMainThread = false;
    EXPECT_FALSE (wrongThread->saveState().has_value());
    EXPECT_FALSE (wrongThread->openEditor());
    wrongThread->onMainThread = true;
}

//==============================================================================
#if ! defined (_WIN32)
using namespace WindowPictures;

TEST (ClapEditor, LeavesTheHostItsKeyboard)
{
    // Clicks on every control leave the X keyboard focus with the host's window, and keys
    // pressed then reach it, also with the pointer over the editor; Return does not work the
    // switch.
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (scripts/test.sh starts Xvfb)";
    TestDisplay display;
    EditorInput::User user (display.display);
    auto plugin = makePlugin();
    ASSERT_TRUE (plugin->openEditor (1.0));
    const auto idle = [&] (int ms) { plugin->pumpTimers (ms); };
    const auto host = (::Window) plugin->editorWindow();
    idle (200);
    user.focus (host);

    for (const auto& control : EditorInput::controls)
    {
        SCOPED_TRACE (control.name);
        user.click (host, control.x, control.y, idle);
        EXPECT_EQ (user.focusedWindow(), host);
    }

    // The click on the switch turned the effect off; Return and space leave it so.
    EXPECT_EQ (plugin->value (parameters::bypass.vst3Id), 0.0);
    user.moveTo (host, 110, 476);
    EXPECT_TRUE (user.keyReaches (host, XK_Return, idle)) << "with the pointer over the editor";
    user.moveAway();
    EXPECT_TRUE (user.keyReaches (host, XK_space, idle)) << "with the pointer elsewhere";
    idle (100);
    EXPECT_EQ (plugin->value (parameters::bypass.vst3Id), 0.0);
    plugin->closeEditor();
}

TEST (ClapEditor, EveryGestureEndsAlsoWhenTheEditorClosesMidDrag)
{
    // A drag on the amount knob, the editor destroyed with the button still down, then made
    // again and dragged: the host hears of two whole gestures, the first ended as the editor
    // went, the second begun at the first press. Also for a host that does not process, which
    // the plug-in asks for a flush.
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (scripts/test.sh starts Xvfb)";
    TestDisplay display;
    EditorInput::User user (display.display);

    for (const bool processing : { true, false })
    {
        SCOPED_TRACE (processing ? "a host that processes" : "a host that does not");
        auto plugin = makePlugin();

        if (! processing)
            plugin->stopProcessing();

        // The host's loop: its timers, and a process call, or the flush the plug-in asked for.
        int flushes = 0;
        const auto serve = [&] (int ms)
        {
            plugin->pumpTimers (ms);

            if (processing)
                process (*plugin, 0, 64);
            else if (plugin->flushRequests > flushes)
                flushes = plugin->flushRequests, plugin->flush ({});
        };

        for (const bool closeMidDrag : { true, false })
        {
            ASSERT_TRUE (plugin->openEditor (1.0));
            const auto host = (::Window) plugin->editorWindow();
            serve (200);
            user.pressAndDragUp (host, 75, 248, 40, serve);

            if (! closeMidDrag)
            {
                user.button (false);
                serve (100);
            }

            plugin->closeEditor();
            user.button (false);
            serve (50);
        }

        std::vector<uint16_t> kinds;
        for (const auto& event : plugin->outputEvents)
            if (event.id == parameters::amount.vst3Id && (kinds.empty() || event.type != CLAP_EVENT_PARAM_VALUE || kinds.back() != CLAP_EVENT_PARAM_VALUE))
                kinds.push_back (event.type);

        const std::vector<uint16_t> expected { CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_GESTURE_END,
                                               CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_GESTURE_END };
        EXPECT_EQ (kinds, expected);
    }
}

TEST (ClapEditor, TheHostHearsEveryEditAsTheUserMadeIt)
{
    // A plug-in asleep gets no process call: its editor asks for a flush. And an edit made
    // while the host's automation sets the same parameter in the same block goes out with the
    // value the user set, for the host to record.
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (scripts/test.sh starts Xvfb)";
    TestDisplay display;
    EditorInput::User user (display.display);
    const auto bypass = parameters::bypass.vst3Id;

    {
        SCOPED_TRACE ("asleep");
        auto plugin = makePlugin();
        plugin->honoursSleep = true;
        std::fill (plugin->inputs[0].begin(), plugin->inputs[0].end(), 0.0f);
        std::fill (plugin->inputs[1].begin(), plugin->inputs[1].end(), 0.0f);

        for (int block = 0; block < 20 && ! plugin->isSleeping(); ++block)
            plugin->process (256);

        ASSERT_TRUE (plugin->isSleeping());
        ASSERT_TRUE (plugin->openEditor (1.0));
        int flushes = 0;
        const auto serve = [&] (int ms)
        {
            plugin->pumpTimers (ms);
            plugin->process (256);   // silent, no events: not made while asleep

            if (plugin->flushRequests > flushes)
                flushes = plugin->flushRequests, plugin->flush ({});
        };

        user.click ((::Window) plugin->editorWindow(), 110, 476, serve);
        serve (100);
        EXPECT_GT (plugin->flushRequests, 0);
        EXPECT_GT (plugin->callsSkipped, 0);

        std::vector<std::pair<uint16_t, double>> heard;
        for (const auto& event : plugin->outputEvents)
            if (event.id == bypass)
                heard.emplace_back (event.type, event.value);

        const std::vector<std::pair<uint16_t, double>> expected { { CLAP_EVENT_PARAM_GESTURE_BEGIN, 0.0 }, { CLAP_EVENT_PARAM_VALUE, 0.0 },
                                                                  { CLAP_EVENT_PARAM_GESTURE_END, 0.0 } };
        EXPECT_EQ (heard, expected);
        plugin->closeEditor();
    }

    {
        SCOPED_TRACE ("an edit during automation");
        auto plugin = makePlugin();
        ASSERT_TRUE (plugin->openEditor (1.0));
        const auto noProcess = [&] (int ms) { plugin->pumpTimers (ms); };
        user.click ((::Window) plugin->editorWindow(), 110, 476, noProcess);
        ASSERT_EQ (plugin->value (bypass), 0.0);

        // The host's automation says on, in the block that carries the user's click out.
        process (*plugin, 0, 256, { { 0, bypass, 1.0 } });
        EXPECT_EQ (plugin->value (bypass), 1.0);

        std::vector<std::pair<uint16_t, double>> heard;
        for (const auto& event : plugin->outputEvents)
            if (event.id == bypass)
                heard.emplace_back (event.type, event.value);

        const std::vector<std::pair<uint16_t, double>> expected { { CLAP_EVENT_PARAM_GESTURE_BEGIN, 0.0 }, { CLAP_EVENT_PARAM_VALUE, 0.0 },
                                                                  { CLAP_EVENT_PARAM_GESTURE_END, 0.0 } };
        EXPECT_EQ (heard, expected);
        plugin->closeEditor();
    }
}

TEST (ClapEditor, DestroyedWithThePluginWithoutGuiDestroyAHundredTimes)
{
    // CLAP lets a host destroy the plug-in with its editor still made: the editor goes as
    // gui.destroy would take it, on the host's thread. A debug module says so if not (the test
    // command runs this with one).
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (scripts/test.sh starts Xvfb)";
    testing::internal::CaptureStderr();

    for (int round = 0; round < 100; ++round)
    {
        auto plugin = makePlugin();
        ASSERT_TRUE (plugin->openEditor (round % 2 == 0 ? 1.0 : 1.5));
        plugin->pumpTimers (round % 10 == 0 ? 50 : 5);
        process (*plugin, 0, 256);
        plugin->destroyEditorBeforeDestroy = false;
    }

    const auto said = testing::internal::GetCapturedStderr();
    EXPECT_EQ (said.find ("JUCE Assertion failure"), std::string::npos) << said;
}

TEST (ClapEditor, ShowsTheSamePixelsAsTheVst3EditorAtEveryScale)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (scripts/test.sh starts Xvfb)";
    TestDisplay display;
    ASSERT_NE (display.display, nullptr);

    for (const double scale : { 1.0, 1.5, 2.0 })
    {
        SCOPED_TRACE ("scale " + std::to_string (scale));
        const auto width = (int) std::lround (220 * scale), height = (int) std::lround (580 * scale);

        Vst3 vst3 (512);
        ASSERT_TRUE (vst3.instance.openEditor ((float) scale));
        const auto vst3Window = (unsigned long) reinterpret_cast<uintptr_t> (vst3.instance.editorWindow());
        const auto vst3Pixels = settled ([&] { return display.pixels (vst3Window, width, height); },
                                         [&] (int ms) { raw::HostContext::get().pumpEvents (ms); });
        vst3.instance.closeEditor();

        auto plugin = makePlugin();
        ASSERT_TRUE (plugin->openEditor (scale));
        EXPECT_EQ (plugin->editorSize(), std::make_pair ((uint32_t) width, (uint32_t) height));
        const auto clapPixels = readUntilEqual (vst3Pixels, [&] { return display.pixels (plugin->editorWindow(), width, height); },
                                                [&] (int ms) { plugin->pumpTimers (ms); });
        EXPECT_TRUE (clapPixels == vst3Pixels);

        if (clapPixels != vst3Pixels)
        {
            savePicture (vst3Pixels, width, height, "editor-vst3-scale-" + std::to_string (scale) + ".ppm");
            savePicture (clapPixels, width, height, "editor-clap-scale-" + std::to_string (scale) + ".ppm");
        }
    }
}

#endif

TEST (ClapEditor, SizesFitTheHostsBoxAndSettleAtEveryScale)
{
    // adjust_size answers the largest size of the editor's that fits inside the box (the
    // smallest where none fits); asked again it answers the same, and set_size with it leaves
    // get_size equal to it.
   #if ! defined (_WIN32)
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (scripts/test.sh starts Xvfb)";
   #endif
    auto plugin = makePlugin();

    for (const double scale : { 1.0, 1.25, 1.5, 1.75, 2.0 })
    {
        SCOPED_TRACE ("scale " + std::to_string (scale));
        const auto sizes = EditorSizes::atScale (scale);
        ASSERT_TRUE (plugin->openEditor (scale));

        for (const auto& [width, height] : EditorSizes::proposedBoxes())
        {
            const auto adjusted = plugin->adjustEditorSize ((uint32_t) width, (uint32_t) height);
            ASSERT_TRUE (adjusted.has_value());
            EditorSizes::expectLargestFitting (sizes, { width, height }, { (int) adjusted->first, (int) adjusted->second });
            EXPECT_EQ (plugin->adjustEditorSize (adjusted->first, adjusted->second), adjusted);
            ASSERT_TRUE (plugin->setEditorSize (adjusted->first, adjusted->second));
            EXPECT_EQ (plugin->editorSize(), adjusted);
        }

        plugin->closeEditor();
    }
}

#if ! defined (_WIN32)
TEST (ClapEditor, AUsersResizeTheHostRefusesIsUndoneAndOneItTakesIsSaved)
{
    // The user drags the editor's resize corner: a host that refuses the size keeps the
    // editor at its own; one that takes it hears that the state, which holds the size, has
    // changed.
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (scripts/test.sh starts Xvfb)";
    TestDisplay display;
    EditorInput::User user (display.display);

    for (const bool accepts : { false, true })
    {
        SCOPED_TRACE (accepts ? "a host that takes the size" : "a host that refuses it");
        auto plugin = makePlugin();
        plugin->acceptsResizeRequests = accepts;
        ASSERT_TRUE (plugin->openEditor (1.0));
        const auto idle = [&] (int ms) { plugin->pumpTimers (ms); };
        const auto host = (::Window) plugin->editorWindow();
        idle (200);
        const auto before = plugin->editorSize();
        const auto savedBefore = plugin->saveState();

        user.pressAndDragUp (host, 216, 576, -120, idle);
        user.button (false);
        idle (200);

        ASSERT_FALSE (plugin->resizeRequests.empty()) << "the drag asked for no size";
        EXPECT_EQ (plugin->editorSize() == before, ! accepts);
        EXPECT_EQ (plugin->saveState() == savedBefore, ! accepts);
        EXPECT_EQ (plugin->stateMarkedDirty > 0, accepts);
        plugin->closeEditor();
    }
}
#endif

TEST (ClapEditor, OpensResizesScalesAndClosesFiftyTimesWhileThePluginPlays)
{
   #if ! defined (_WIN32)
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (scripts/test.sh starts Xvfb)";
   #endif
    auto plugin = makePlugin();
    plugin->flush (tunedEvents());
    const auto before = plugin->saveState();
    const auto* gui = plugin->extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    ASSERT_NE (gui, nullptr);

    clap_gui_resize_hints_t hints {};
    EXPECT_FALSE (gui->get_resize_hints (&plugin->raw(), &hints)) << "hints before the editor exists";

    // The size the user chose stays in the editor's own units, whatever the scale.
    std::pair<double, double> units { 220.0, 580.0 };

    for (int i = 0; i < 50; ++i)
    {
        SCOPED_TRACE ("opening " + std::to_string (i + 1));
        const auto scale = i % 3 == 0 ? 1.0 : i % 3 == 1 ? 1.5 : 2.0;
        ASSERT_TRUE (plugin->openEditor (scale));
        EXPECT_FALSE (gui->create (&plugin->raw(), CLAP_WINDOW_API_X11, false)) << "a second editor";
        const auto opened = plugin->editorSize();
        ASSERT_TRUE (opened.has_value());
        // The editor's units are whole: a size chosen at 1.5 is kept to within a unit.
        EXPECT_NEAR (opened->first, units.first * scale, 2.0 * scale);
        EXPECT_NEAR (opened->second, units.second * scale, 2.0 * scale);

        ASSERT_TRUE (gui->get_resize_hints (&plugin->raw(), &hints));
        EXPECT_TRUE (hints.preserve_aspect_ratio);
        EXPECT_EQ (hints.aspect_ratio_width, 11u);
        EXPECT_EQ (hints.aspect_ratio_height, 29u);

        // A size the host proposes becomes the nearest at the editor's aspect ratio and within
        // its limits, in the host's pixels.
        uint32_t width = 1000 + (uint32_t) i * 7, height = 300 + (uint32_t) i * 40;
        ASSERT_TRUE (gui->adjust_size (&plugin->raw(), &width, &height));
        EXPECT_NEAR ((double) width / height, 220.0 / 580.0, 0.01);
        EXPECT_GE (height + 1, (uint32_t) std::lround (290 * scale));
        EXPECT_LE (height, (uint32_t) std::lround (2320 * scale) + 1);
        ASSERT_TRUE (plugin->setEditorSize (width, height));
        plugin->pumpTimers (i % 10 == 0 ? 100 : 20);
        EXPECT_EQ (plugin->editorSize(), std::make_pair (width, height));
        units = { width / scale, height / scale };

        // A scale that is none changes nothing.
        for (const double bad : { 0.0, -2.0, notANumber, 1e9 })
            EXPECT_FALSE (plugin->setEditorScale (bad));

        EXPECT_TRUE (isFinite (process (*plugin, i * 256, 256)));
        plugin->closeEditor();
        EXPECT_EQ (plugin->timersRegistered, 0);
    }

    // Reopened at 2, the editor is twice the size chosen at 1, and stays so: no host grows
    // it on each opening.
    ASSERT_TRUE (plugin->openEditor (1.0));
    ASSERT_TRUE (plugin->setEditorSize (330, 870));
    plugin->closeEditor();

    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE (plugin->openEditor (2.0));
        EXPECT_EQ (plugin->editorSize(), std::make_pair (660u, 1740u));
        plugin->closeEditor();
    }

    // Nothing but the editor's size changed in the settings.
    auto fresh = makePlugin();
    ASSERT_TRUE (fresh->loadState (*before));
    EXPECT_EQ (fresh->value (parameters::amount.vst3Id), -6.5);
    EXPECT_EQ (plugin->value (parameters::amount.vst3Id), -6.5);
}

#if ! defined (_WIN32)
TEST (ClapEditor, TellsTheHostOfItsChangesAsGesturesAndValues)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (scripts/test.sh starts Xvfb)";

    // A click on the switch (at its place in the 220 x 580 layout) reaches the host as a
    // gesture around the new value: in a flush the plug-in asks for when the host does not
    // process, or in the next process call when it does.
    for (const bool processing : { false, true })
    {
        SCOPED_TRACE (processing ? "processing" : "not processing");
        clap::Plugin plugin;
        ASSERT_TRUE (plugin.isCreated());
        if (processing)
            ASSERT_TRUE (plugin.start (sampleRate, 512));

        ASSERT_TRUE (plugin.openEditor (1.0));
        plugin.pumpTimers (300);
        EXPECT_EQ (plugin.flushRequests, 0);

        plugin.click (110, 476);
        plugin.pumpTimers (200);

        if (processing)
        {
            EXPECT_EQ (plugin.flushRequests, 0);
            process (plugin, 0, 64);
        }
        else
        {
            EXPECT_GT (plugin.flushRequests, 0);
            plugin.flush ({});
        }

        const auto id = parameters::bypass.vst3Id;
        ASSERT_EQ (plugin.outputEvents.size(), 3u);
        EXPECT_EQ (plugin.outputEvents[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
        EXPECT_EQ (plugin.outputEvents[1].type, CLAP_EVENT_PARAM_VALUE);
        EXPECT_EQ (plugin.outputEvents[1].value, 0.0);
        EXPECT_EQ (plugin.outputEvents[2].type, CLAP_EVENT_PARAM_GESTURE_END);
        for (const auto& e : plugin.outputEvents)
            EXPECT_EQ (e.id, id);

        EXPECT_EQ (plugin.value (id), 0.0);
        plugin.closeEditor();
    }
}

#endif

//==============================================================================
TEST (ClapLifetime, LoadedActivatedProcessedAndUnloadedAHundredTimes)
{
    for (int i = 0; i < 100; ++i)
    {
        SCOPED_TRACE ("round " + std::to_string (i + 1));
        clap::Plugin plugin (clap::defaultModulePath(), {}, clap::Plugin::ModuleUse::own);
        ASSERT_TRUE (plugin.isCreated());
        ASSERT_TRUE (plugin.start (i % 2 == 0 ? 48000.0 : 44100.0, 256));
        EXPECT_TRUE (isFinite (process (plugin, 0, 256, i % 3 == 0 ? tunedEvents (17) : std::vector<ParamEvent> {})));

        // Half of them stop as a host should; the rest are destroyed while processing.
        if (i % 2 == 0)
        {
            plugin.stopProcessing();
            plugin.deactivate();
        }
    }
}
