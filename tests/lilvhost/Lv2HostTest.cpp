// The built LV2 bundle in a host of our own on lilv, played straight and played the way
// careless hosts and damaged sessions do; and compared with the VST3 bundle, which must
// give the same audio, the same saved settings and the same editor.

#include "AutomationPatterns.h"
#include "Lv2Host.h"
#include "RawHost.h"
#include "RealtimeCounter.h"
#include "WindowPictures.h"
#include "StereoRenders.h"
#include "EditorInput.h"

#include <lv2/atom/atom.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>

// Last: Xlib's macros would otherwise rename what the headers above declare.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace tuvren;
using lv2::Plugin;
using namespace StereoRenders;

namespace
{
    // Both bundles are started at this one rate wherever their renders are compared, since bit
    // equality between them means something only at equal rates. The rows that try odd sample
    // rates pass their own instead.
    constexpr double sampleRate = 48000.0;
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();

    /** An instance with its ports connected and activated. */
    std::unique_ptr<Plugin> makePlugin (int64_t maxBlockLength = 512)
    {
        // The block length is what the host announces at instantiation, not a limit on later
        // calls: several tests run more frames than they announced here.
        lv2::HostFeatures features;
        features.maxBlockLength = maxBlockLength;
        auto plugin = std::make_unique<Plugin> (sampleRate, features);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so do
        // not compile in a function that returns one.
        EXPECT_TRUE (plugin->isInstantiated());
        plugin->connectPorts();
        plugin->activate();
        return plugin;
    }

    /** Runs `length` frames of the test signal from `start` in one call, and returns them.
        With `allocations`, counts what the plug-in's run call allocates.
    */
    Stereo runFrames (Plugin& plugin, int64_t start, int length, int* allocations = nullptr)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                plugin.inputs[c][(size_t) i] = signal (c, start + i);

        {
            RealtimeCounter::reset();
            const RealtimeCounter::ScopedCount counting;
            plugin.runPluginOnly ((uint32_t) length);

            if (allocations != nullptr)
                *allocations = RealtimeCounter::allocations();
        }

        plugin.finishRun();

        Stereo out (2);

        for (int c = 0; c < 2; ++c)
            out[(size_t) c].assign (plugin.outputs[c].begin(), plugin.outputs[c].begin() + length);

        return out;
    }

    /** The processor's saved block, decoded from the LV2 state string. */
    std::vector<uint8_t> savedBlock (Plugin& plugin)
    {
        // A string that does not decode fails the test at this point but still yields an empty
        // block, so callers that go on to use the bytes assert first that there are some.
        const auto decoded = lv2::fromJuceBase64 (plugin.saveStateString());
        EXPECT_TRUE (decoded.has_value());
        return decoded.value_or (std::vector<uint8_t>{});
    }

    // One setting in both hosts' terms: the plain value an LV2 port carries and the 0 to 1 value a
    // VST3 parameter carries. As an example, amount runs from -20 to 0, so -6.5 becomes (-6.5 +
    // 20) / 20 = 0.675; output runs from -20 to 20, so 3 becomes 23 / 40 = 0.575.
    struct Setting { const char* id; float value; double normalised; Steinberg::Vst::ParamID vst3Id; };

    // Goes through the project's own parameter table, so tests with arbitrary values need no
    // second copy of the ranges. The tuned settings spell their normalised values out instead, and
    // so do not depend on this conversion.
    double normalisedFor (const std::string& id, float value)
    {
        return parameters::byId (id).normalised ((double) value);
    }

    Steinberg::Vst::ParamID vst3IdFor (const std::string& id)
    {
        return parameters::byId (id).vst3Id;
    }

    // Values away from the defaults, with the VST3 parameters' normalised equivalents.
    const Setting tunedSettings[] {
        { "tone", 4.0f, 4.0 / 11.0, raw::ParamIds::tone },
        { "amount", -6.5f, 0.675, raw::ParamIds::amount },
        { "output", 3.0f, 0.575, raw::ParamIds::output },
    };

    // Leaves the instance one frame into the signal: sample 0 is spent here, and callers that
    // compare audio afterwards go on from sample 1. A reference instance has to be brought to the
    // same place in the same way, or its history differs.
    void applyTunedSettings (Plugin& plugin)
    {
        for (const auto& s : tunedSettings)
            plugin.setPort (s.id, s.value);

        // Setting a port only changes a value on the host's side; the plug-in takes it up at the
        // start of a run call. One frame is the shortest call that does so, and without it a state
        // saved next would not be sure to hold the new values.
        runFrames (plugin, 0, 1);
    }

    //==============================================================================
    /** The VST3 bundle in the raw host, fed the same signal. */
    struct Vst3
    {
        explicit Vst3 (int maxBlock)
            : instance (raw::defaultModulePath())
        {
            instance.start (sampleRate, maxBlock);
        }

        // Sends a parameter change in a process call without audio: a default ProcessData has zero
        // samples and no buses. The value is in place before the first block, and the test signal
        // has not moved on, unlike with applyTunedSettings, which spends a frame.
        void set (Steinberg::Vst::ParamID id, double normalised)
        {
            raw::ParameterChanges changes;
            changes.add (id, 0, normalised);
            Steinberg::Vst::ProcessData flush;
            flush.inputParameterChanges = &changes;
            instance.process (flush);
        }

        // The VST3 counterpart of the LV2 runFrames above: same signal, same absolute sample
        // numbers, so the two results can be compared directly. The buses are made for this call
        // alone and carry nothing over from the previous one.
        Stereo runFrames (int64_t start, int length)
        {
            raw::AudioBuses buses (2, 2, length);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                    buses.inputs[(size_t) c][(size_t) i] = signal (c, start + i);

            instance.process (buses, length);
            return buses.outputs;
        }

        raw::PluginInstance instance;
    };
}

//==============================================================================
TEST (Lv2Audio, BitIdenticalToTheVst3AtEveryBlockSize)
{
    // Not a multiple of the block sizes above 1, so those renders end in a shorter block. At 4096
    // the blocks are 4096, 4096 and 808; at 512 there are 17 whole ones and then 296.
    constexpr int total = 9000;

    for (const bool tuned : { false, true })
    {
        for (const int block : { 1, 7, 64, 512, 4096 })
        {
            SCOPED_TRACE ((tuned ? "tuned, block " : "defaults, block ") + std::to_string (block));
            auto lv2 = makePlugin (block);
            Vst3 vst3 (block);

            // Both sides get the tuned values before their first block: the VST3 at once through
            // its empty process call, the LV2 when its first run call reads the ports. Neither has
            // consumed any signal by then, so both renders start from sample 0 with the same
            // settings.
            if (tuned)
            {
                for (const auto& s : tunedSettings)
                {
                    lv2->setPort (s.id, s.value);
                    vst3.set (s.vst3Id, s.normalised);
                }
            }

            Stereo fromLv2, fromVst3;

            for (int start = 0; start < total; start += block)
            {
                // The last block is cut to what is left. Both bundles get the same cut, as the
                // comparison is between equal block patterns and not between different ones.
                const auto length = std::min (block, total - start);
                append (fromLv2, runFrames (*lv2, start, length));
                append (fromVst3, vst3.runFrames (start, length));
            }

            // Equal bits alone would also pass if both bundles gave the same NaN or infinity,
            // hence the separate check that follows.
            EXPECT_EQ (firstDifference (fromLv2, fromVst3), -1);
            EXPECT_TRUE (isFinite (fromLv2));
        }
    }
}

TEST (Lv2Audio, TheSameInPlaceWithoutFeaturesAndWithoutTheAtomPorts)
{
    // Hosts differ in what they offer and connect; none of it changes a sample.
    struct Row { const char* name; bool noFeatures, inPlace, atomPorts, crossed = false; };
    // The `crossed` field has a default so that the other rows can leave it out. It only matters
    // together with `inPlace`, since outputOf looks at it in that case alone.
    const Row rows[] { { "every feature, out of place", false, false, true },
                       { "every feature, in place", false, true, true },
                       { "each output on the other channel's input", false, true, true, true },
                       { "an empty feature list", true, false, true },
                       { "the atom ports unconnected", false, false, false },
                       { "no features, in place, no atom ports", true, true, false } };

    constexpr int total = 9000, block = 256;
    Vst3 vst3 (block);

    for (const auto& s : tunedSettings)
        vst3.set (s.vst3Id, s.normalised);

    // The VST3 is rendered once, at the tuned settings and in the same blocks of 256, and then
    // serves as the reference for the rows below. The rows are thereby held to one another too,
    // not just to the VST3.
    Stereo expected;

    for (int start = 0; start < total; start += block)
        append (expected, vst3.runFrames (start, std::min (block, total - start)));

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        lv2::HostFeatures features;
        features.maxBlockLength = block;

        // Clears the three features that this host object otherwise offers. The feature array
        // itself is still passed, merely empty; a null array is a separate case, tried in the
        // instantiation test.
        if (row.noFeatures)
            features.map = features.options = features.boundedBlockLength = false;

        Plugin plugin (sampleRate, features);
        ASSERT_TRUE (plugin.isInstantiated());
        plugin.connectPorts();

        // Where each output channel lands.
        const auto outputOf = [&] (int c) -> std::vector<float>&
        {
            // Crossed, output 0 lands in input buffer 1 and output 1 in input buffer 0. A plug-in
            // that finished one channel before reading the other would overwrite input it still
            // needs, and the render would differ from the reference.
            return row.inPlace ? plugin.inputs[row.crossed ? 1 - c : c] : plugin.outputs[c];
        };

        // These connections replace the ones connectPorts made a moment ago, so they must come
        // after it. For the rows that are not in place they merely name the same output buffers
        // again.
        for (int c = 0; c < 2; ++c)
            plugin.connect (c == 0 ? "audio_out_1" : "audio_out_2", outputOf (c).data());

        // LV2 hosts may leave an optional port at null. This has to follow connectPorts as well,
        // which would otherwise connect the two again.
        if (! row.atomPorts)
        {
            plugin.connect ("in", nullptr);
            plugin.connect ("out", nullptr);
        }

        plugin.activate();

        for (const auto& s : tunedSettings)
            plugin.setPort (s.id, s.value);

        Stereo got (2);

        for (int start = 0; start < total; start += block)
        {
            const auto length = std::min (block, total - start);
            // Starts at -1 so that a count that was not written cannot be mistaken for the
            // expected zero. Other tests use the same start value.
            int allocations = -1;
            // The returned copy is ignored on purpose: it comes from the separate output buffers,
            // which an in-place row does not use. The audio is collected below through outputOf.
            // The very first block is counted too, so here nothing may be allocated even on first
            // use.
            runFrames (plugin, start, length, &allocations);
            EXPECT_EQ (allocations, 0);

            for (int c = 0; c < 2; ++c)
                got[(size_t) c].insert (got[(size_t) c].end(), outputOf (c).begin(), outputOf (c).begin() + length);
        }

        EXPECT_EQ (firstDifference (got, expected), -1);
    }
}

//==============================================================================
TEST (Lv2Blocks, RunNeitherAllocatesNorLocksUnderAnyAutomation)
{
    // An LV2 host splits its period at the points into runs, and writes the ports before each
    // run: runs of 32 with two port changes, runs of 1, and runs of random lengths.
    std::mt19937 random (40);

    for (const auto kind : AutomationPatterns::allKinds)
    {
        SCOPED_TRACE (AutomationPatterns::nameOf (kind));
        auto plugin = makePlugin (256);
        runFrames (*plugin, 0, 256);

        uint32_t audioPorts[4];
        float* controls[parameters::all.size()];
        int i = 0;

        for (const auto* symbol : { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2" })
            audioPorts[i++] = plugin->portIndexOf (symbol);

        for (size_t p = 0; p < parameters::all.size(); ++p)
            controls[p] = plugin->portBuffer (std::string (parameters::all[p].id));

        for (int call = 0; call < 40; ++call)
        {
            const auto length = AutomationPatterns::lengthFor (kind, call, 256, random);
            const auto points = AutomationPatterns::pointsFor (kind, length, random);
            float* const audio[] { plugin->inputs[0].data(), plugin->inputs[1].data(),
                                   plugin->outputs[0].data(), plugin->outputs[1].data() };
            RealtimeCounter::reset();
            {
                const RealtimeCounter::ScopedCount counting;
                size_t next = 0;

                for (uint32_t start = 0; start < length;)
                {
                    for (; next < points.size() && points[next].time <= start; ++next)
                        *controls[points[next].index()] = (float) points[next].plain;

                    const auto end = next < points.size() ? points[next].time : length;

                    for (size_t port = 0; port < 4; ++port)
                        lilv_instance_connect_port (plugin->lilvInstance(), audioPorts[port], audio[port] + start);

                    plugin->runPluginOnly (end - start);
                    start = end;
                }
            }
            ASSERT_EQ (RealtimeCounter::allocations(), 0) << "call " << call;
            ASSERT_EQ (RealtimeCounter::locks(), 0) << "call " << call;
            plugin->connectPorts();
            plugin->finishRun();
        }
    }
}

//==============================================================================
TEST (Lv2Blocks, LongerThanAnnouncedAreProcessedInLegalPiecesWithoutAllocating)
{
    // `announced` is the maximum the host promises at instantiation and `length` what it then runs
    // in one call. Zero and -5 are no usable maximum, and 2^40 does not fit in 32 bits, where
    // cutting it down would leave 0. The last row keeps the promise, as a control.
    struct Row { const char* name; int64_t announced; int length; };
    const Row rows[] { { "64 announced, 4096 run", 64, 4096 },
                       { "1 announced, 300 run", 1, 300 },
                       { "0 announced, 512 run", 0, 512 },
                       { "-5 announced, 256 run", -5, 256 },
                       { "2^40 announced, 1000 run", (int64_t) 1 << 40, 1000 },
                       { "4096 announced, 4096 run", 4096, 4096 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto plugin = makePlugin (row.announced);
        // The order fixes the position in the signal: sample 0 is spent here, the warm-up takes
        // the next `length` frames, and the measured call starts at 1 + length. With 300 frames
        // that is sample 0, then 1 to 300, then 301 to 600.
        applyTunedSettings (*plugin);
        runFrames (*plugin, 1, row.length); // warms up whatever is made on first use

        int allocations = -1;
        // Only this second long call is counted. Unlike the audio tests above, this one allows
        // allocations in the first.
        const auto whole = runFrames (*plugin, 1 + row.length, row.length, &allocations);
        EXPECT_EQ (allocations, 0);

        // The reference announces 4096, the longest call in the table, so none of its calls
        // exceeds what it was promised. It goes through the same three calls as the instance under
        // test, because the audio depends on what was played before.
        auto reference = makePlugin (4096);
        applyTunedSettings (*reference);
        runFrames (*reference, 1, row.length);
        const auto expected = runFrames (*reference, 1 + row.length, row.length);

        // Bit equality means that the places where the plug-in divides a long call leave no trace
        // in the sound.
        EXPECT_EQ (firstDifference (whole, expected), -1);
        EXPECT_TRUE (isFinite (whole));
    }
}

// The rows break the order of calls or leave ports at null. Each starts from a new instance that
// is neither connected nor activated, so a row must do for itself whatever it does not mean to
// leave out.
TEST (Lv2Blocks, CallsOutOfOrderAndUnconnectedPortsKeepTheHostAlive)
{
    struct Row { const char* name; std::function<void (Plugin&)> play; };
    const Row rows[] {
        { "run before activate", [] (Plugin& p) { p.connectPorts(); p.run (256); } },
        { "run after deactivate", [] (Plugin& p) { p.connectPorts(); p.activate(); p.deactivate(); p.run (256); } },
        { "activated twice", [] (Plugin& p) { p.connectPorts(); p.activate(); p.activate(); p.run (256); } },
        { "zero frames", [] (Plugin& p) { p.connectPorts(); p.activate(); p.run (0); } },
        { "inputs unconnected", [] (Plugin& p) { p.connectPorts(); p.connect ("audio_in_1", nullptr); p.connect ("audio_in_2", nullptr); p.activate(); p.run (256); } },
        { "outputs unconnected", [] (Plugin& p) { p.connectPorts(); p.connect ("audio_out_1", nullptr); p.connect ("audio_out_2", nullptr); p.activate(); p.run (256); } },
        { "event ports unconnected", [] (Plugin& p) { p.connectPorts(); p.connect ("in", nullptr); p.connect ("out", nullptr); p.activate(); p.run (256); } },
        { "control ports unconnected", [] (Plugin& p) { p.connectPorts(); p.connect ("latency", nullptr); p.connect ("freeWheeling", nullptr); p.connect ("enabled", nullptr); p.activate(); p.run (256); } },
        { "nothing connected", [] (Plugin& p) { p.activate(); p.run (256); } },
        { "an unknown port", [] (Plugin& p) { p.connectPorts(); lilv_instance_connect_port (p.lilvInstance(), 4711, nullptr); p.activate(); p.run (256); } },
        { "in place", [] (Plugin& p) { p.connectPorts(); p.connect ("audio_out_1", p.inputs[0].data()); p.connect ("audio_out_2", p.inputs[1].data()); p.activate(); p.run (256); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Plugin plugin (sampleRate);
        ASSERT_TRUE (plugin.isInstantiated());

        // Fills exactly the 256 frames that the rows run. It is done before the row plays because
        // some rows run at once, and the in-place row overwrites these buffers with its output.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                plugin.inputs[c][(size_t) i] = signal (c, i);

        row.play (plugin);

        // Looks at the whole output buffers and not just the frames that were run. Where a row
        // connects its outputs elsewhere or to null, this still shows that nothing non-finite was
        // written into the host's buffers.
        for (const auto& channel : plugin.outputs)
            for (auto sample : channel)
                ASSERT_TRUE (std::isfinite (sample));

        // Afterwards it still plays as a fresh instance does.
        plugin.connectPorts();
        // Reconnecting comes first, because rows leave ports at null or outputs on the input
        // buffers. A row that ended active gets a second activate here with no deactivate between,
        // which the plug-in has to bear as well.
        plugin.activate();
        EXPECT_TRUE (isFinite (runFrames (plugin, 0, 512)));
    }
}

TEST (Lv2Instantiation, EveryHostGetsAPlayingInstanceWhateverFeaturesItOffers)
{
    // A row starts from a host with its usual features and changes some of them. The maximum block
    // length can be altered in type and in size separately, which gives options whose type and
    // size contradict each other, such as an atom:Int of 8 bytes.
    struct Row { const char* name; std::function<void (lv2::HostFeatures&)> change; bool instantiates; };
    const Row rows[] {
        { "no URID map", [] (lv2::HostFeatures& f) { f.map = false; }, true },
        { "no feature array at all", [] (lv2::HostFeatures& f) { f.nullFeatureArray = true; }, true },
        { "an empty feature list", [] (lv2::HostFeatures& f) { f.map = false; f.options = false; f.boundedBlockLength = false; }, true },
        { "no options", [] (lv2::HostFeatures& f) { f.options = false; }, true },
        { "no bounded block length", [] (lv2::HostFeatures& f) { f.boundedBlockLength = false; }, true },
        { "no maximum block length", [] (lv2::HostFeatures& f) { f.maxBlockLengthOption = false; }, true },
        { "neither options nor bounded block length", [] (lv2::HostFeatures& f) { f.options = false; f.boundedBlockLength = false; }, true },
        { "maximum as an 8-byte atom:Long", [] (lv2::HostFeatures& f) { f.maxBlockLengthType = LV2_ATOM__Long; f.maxBlockLengthSize = 8; }, true },
        { "maximum as an 8-byte atom:Int", [] (lv2::HostFeatures& f) { f.maxBlockLengthSize = 8; }, true },
        { "maximum as a 4-byte atom:Long", [] (lv2::HostFeatures& f) { f.maxBlockLengthType = LV2_ATOM__Long; }, true },
        { "maximum as an atom:Float", [] (lv2::HostFeatures& f) { f.maxBlockLengthType = LV2_ATOM__Float; }, true },
        { "maximum of 2 bytes", [] (lv2::HostFeatures& f) { f.maxBlockLengthSize = 2; }, true },
        { "maximum as a string", [] (lv2::HostFeatures& f) { f.maxBlockLengthType = LV2_ATOM__String; }, true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        lv2::HostFeatures features;
        // Set before the row's change is applied, so that a row could still override it; the
        // reference further down announces the same 256.
        features.maxBlockLength = 256;
        row.change (features);
        Plugin plugin (sampleRate, features);
        ASSERT_EQ (plugin.isInstantiated(), row.instantiates);

        if (! row.instantiates)
            continue;

        // It plays what a host with every feature hears, also in calls longer than any maximum.
        plugin.connectPorts();
        plugin.activate();
        applyTunedSettings (plugin);
        auto reference = makePlugin (256);
        applyTunedSettings (*reference);

        // The first call keeps to the announced 256 and the second goes far beyond it. Both start
        // at sample 1, so the signal jumps back between them; that does no harm, as the reference
        // makes the same jump.
        for (const int length : { 256, 9000 })
        {
            int allocations = -1;
            const auto got = runFrames (plugin, 1, length, &allocations);
            EXPECT_EQ (allocations, 0);
            EXPECT_EQ (firstDifference (got, runFrames (*reference, 1, length)), -1);
        }
    }

    // A rate of zero, below zero or NaN must still give an instance that plays finite samples;
    // 44100 is the ordinary case beside them. There is no reference to compare with here, so
    // finiteness is what is asked.
    for (const double rate : { 0.0, -44100.0, (double) notANumber, 44100.0 })
    {
        SCOPED_TRACE ("sample rate " + std::to_string (rate));
        Plugin plugin (rate);
        ASSERT_TRUE (plugin.isInstantiated());
        plugin.connectPorts();
        plugin.activate();
        EXPECT_TRUE (isFinite (runFrames (plugin, 0, 512)));
    }
}

//==============================================================================
TEST (Lv2Parameters, PortValuesTakeEffectAtTheStartOfTheirCallAsTheVst3sPoints)
{
    // A host that splits its cycle where a value changes: the same audio as the VST3 given
    // points at those offsets in one block.
    struct Change { const char* id; int offset; float value; };
    // The changes must be listed by rising offset, equal offsets being allowed: the loop below
    // only moves forward, and a change listed too late would reach the LV2 at a later frame than
    // the VST3's point names.
    struct Row { const char* name; int length; std::vector<Change> changes; };

    const Row rows[] {
        { "at 1", 128, { { "tone", 1, 2.0f } } },
        { "at 31", 128, { { "amount", 31, -2.0f } } },
        { "at N-1", 128, { { "output", 127, 12.0f } } },
        { "several in one parameter", 256, { { "tone", 10, 1.0f }, { "tone", 100, 7.0f }, { "tone", 200, 11.0f } } },
        { "several parameters", 256, { { "tone", 5, 0.0f }, { "amount", 40, 0.0f }, { "output", 90, 8.0f }, { "bypass", 100, 0.0f } } },
        { "two parameters at one offset", 256, { { "amount", 64, -3.0f }, { "output", 64, -7.5f } } },
        { "every 32 samples", 256, { { "output", 32, 1.0f }, { "output", 64, 2.0f }, { "output", 96, 3.0f }, { "output", 128, 4.0f },
                                     { "output", 160, 5.0f }, { "output", 192, 6.0f }, { "output", 224, 7.0f } } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto plugin = makePlugin (512);
        Vst3 vst3 (512);
        // Both bundles first play 64 frames at their defaults, so that the changes meet a signal
        // already running. From here on, offset 0 of a row is sample 64 of the signal.
        Stereo got = runFrames (*plugin, 0, 64), expected = vst3.runFrames (0, 64);

        int done = 0;

        // One pass more than there are changes: the extra one plays the rest up to the row's
        // length. For the change at 31 in 128 frames, the first pass runs 31 frames from sample 64
        // and sets the port, and the second runs the remaining 97 from sample 95.
        for (size_t i = 0; i <= row.changes.size(); ++i)
        {
            const auto until = i < row.changes.size() ? row.changes[i].offset : row.length;

            // Skips the run when the next change has the same offset as the last, so two ports can
            // be set between the same two calls. Without it the loop would make a zero-frame run
            // in the middle of the comparison.
            if (until > done)
            {
                int allocations = -1;
                append (got, runFrames (*plugin, 64 + done, until - done, &allocations));
                EXPECT_EQ (allocations, 0);
                done = until;
            }

            if (i < row.changes.size())
                plugin->setPort (row.changes[i].id, row.changes[i].value);
        }

        // The same changes as points for the VST3, at their offsets within one block and converted
        // to normalised values. The LV2 got them as plain port values between its shorter calls.
        raw::ParameterChanges points;

        for (const auto& c : row.changes)
            points.add (vst3IdFor (c.id), c.offset, normalisedFor (c.id, c.value));

        raw::AudioBuses buses (2, 2, row.length);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < row.length; ++i)
                buses.inputs[(size_t) c][(size_t) i] = signal (c, 64 + i);

        vst3.instance.process (buses, row.length, &points);
        append (expected, buses.outputs);

        // Another 64 frames on both sides, with no further changes, show that the values stay and
        // that both carry on alike. This matters most for the change at the last frame, of which
        // the row itself holds a single sample.
        append (got, runFrames (*plugin, 64 + row.length, 64));
        append (expected, vst3.runFrames (64 + row.length, 64));
        EXPECT_EQ (firstDifference (got, expected), -1);
    }
}

TEST (Lv2Parameters, NonFiniteOutOfRangeAndOffGridPortValues)
{
    const auto setAll = [] (Plugin& p, float value) { for (auto id : lv2::parameterSymbols) p.setPort (id, value); };

    struct Row
    {
        const char* name;
        std::function<void (Plugin&)> send;
        std::function<void (Plugin&)> sameAs; // nothing: the values stay as they were
    };

    const Row rows[] {
        { "NaN", [=] (Plugin& p) { setAll (p, notANumber); }, {} },
        { "+inf", [=] (Plugin& p) { setAll (p, infinity); }, {} },
        { "-inf", [=] (Plugin& p) { setAll (p, -infinity); }, {} },
        { "NaN after a finite value", [] (Plugin& p) { p.setPort ("output", 5.0f); runFrames (p, 1, 3); p.setPort ("output", notANumber); },
                                      [] (Plugin& p) { p.setPort ("output", 5.0f); runFrames (p, 1, 3); } },
        { "above the range: clamped", [] (Plugin& p) { p.setPort ("tone", 40.0f); p.setPort ("amount", 9.0f); p.setPort ("output", 1e30f); p.setPort ("bypass", 7.0f); },
                                      [] (Plugin& p) { p.setPort ("tone", 11.0f); p.setPort ("amount", 0.0f); p.setPort ("output", 20.0f); p.setPort ("bypass", 1.0f); } },
        { "below the range: clamped", [] (Plugin& p) { p.setPort ("tone", -3.0f); p.setPort ("amount", -90.0f); p.setPort ("output", -1e30f); p.setPort ("bypass", -2.0f); },
                                      [] (Plugin& p) { p.setPort ("tone", 0.0f); p.setPort ("amount", -20.0f); p.setPort ("output", -20.0f); p.setPort ("bypass", 0.0f); } },
        { "off the step grid: snapped", [] (Plugin& p) { p.setPort ("amount", -17.93f); p.setPort ("tone", 4.4f); p.setPort ("bypass", 0.3f); },
                                        [] (Plugin& p) { p.setPort ("amount", -17.9f); p.setPort ("tone", 4.0f); p.setPort ("bypass", 1.0f); } },
        // lv2:toggled: above zero is on, zero and below off.
        { "the switch just above zero: on", [] (Plugin& p) { p.setPort ("bypass", 0.0f); runFrames (p, 1, 3); p.setPort ("bypass", 1e-6f); },
                                            [] (Plugin& p) { p.setPort ("bypass", 1.0f); } },
        { "the switch just below zero: off", [] (Plugin& p) { p.setPort ("bypass", -1e-6f); },
                                             [] (Plugin& p) { p.setPort ("bypass", 0.0f); } },
        { "a port unconnected keeps its parameter", [] (Plugin& p) { p.connect ("output", nullptr); p.setPort ("output", -9.0f); }, {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto plugin = makePlugin();
        applyTunedSettings (*plugin);
        row.send (*plugin);
        int allocations = -1;
        const auto got = runFrames (*plugin, 1, 512, &allocations);
        EXPECT_EQ (allocations, 0);

        auto reference = makePlugin();
        applyTunedSettings (*reference);

        if (row.sameAs)
            row.sameAs (*reference);

        const auto expected = runFrames (*reference, 1, 512);

        EXPECT_TRUE (isFinite (got));
        EXPECT_EQ (firstDifference (got, expected), -1);
        EXPECT_EQ (plugin->saveStateString(), reference->saveStateString());
    }
}

TEST (Lv2Parameters, TheHostsEnabledPortIsOnAboveZero)
{
    // lv2:enabled is toggled: above zero on, zero and below the host's bypass.
    struct Row { float enabled; bool on; };
    const Row rows[] { { 1.0f, true }, { 0.3f, true }, { 1e-6f, true }, { 0.0f, false }, { -0.5f, false }, { notANumber, false } };
    const auto played = [] { auto p = makePlugin(); applyTunedSettings (*p); return runFrames (*p, 1, 512); }();

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("enabled " + std::to_string (row.enabled));
        auto plugin = makePlugin();
        float enabled = row.enabled;
        plugin->connect ("enabled", &enabled);
        applyTunedSettings (*plugin);
        const auto out = runFrames (*plugin, 1, 512);

        Stereo in (2);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                in[(size_t) c].push_back (signal (c, 1 + i));

        EXPECT_EQ (firstDifference (out, row.on ? played : in), -1);
    }
}

//==============================================================================
TEST (Lv2State, SavedAndRestoredThroughThePluginAndThroughLilv)
{
    auto tuned = makePlugin();
    applyTunedSettings (*tuned);
    // Bypass goes to 0 because its default is 1, so that the restored value cannot be right by
    // accident. The one-frame run after it makes the plug-in read the port before the state is
    // saved.
    tuned->setPort ("bypass", 0.0f);
    runFrames (*tuned, 1, 1);
    const auto saved = tuned->saveStateString();
    ASSERT_FALSE (saved.empty());

    auto restored = makePlugin();
    EXPECT_EQ (restored->restoreStateString (saved), LV2_STATE_SUCCESS);
    // Asked before any run call: the restored settings must be in the saved state at once, as a
    // host may save again without having played.
    EXPECT_EQ (restored->saveStateString(), saved);
    // The host's ports of this instance still stand at their defaults. The run gives the plug-in
    // occasion to read them, and the values checked next must be the restored ones nevertheless.
    runFrames (*restored, 0, 1);
    EXPECT_EQ (restored->parameterValues().at ("tone"), 4.0);
    EXPECT_EQ (restored->parameterValues().at ("amount"), -6.5);
    EXPECT_EQ (restored->parameterValues().at ("bypass"), 0.0);

    // What lilv writes must hold both parts, the plug-in's own state under its key and the control
    // ports by symbol. The port value checked below shows that restoring brings the host's port
    // back too, not just the plug-in's inside.
    const auto turtle = tuned->saveWithLilv();
    EXPECT_NE (turtle.find (lv2::stateKey), std::string::npos) << turtle;
    EXPECT_NE (turtle.find ("lv2:symbol \"amount\""), std::string::npos) << turtle;
    auto throughLilv = makePlugin();
    ASSERT_TRUE (throughLilv->restoreWithLilv (turtle));
    EXPECT_EQ (throughLilv->saveStateString(), saved);
    EXPECT_EQ (throughLilv->portValue ("amount"), -6.5f);

    EXPECT_EQ (firstDifference (runFrames (*throughLilv, 5, 1024), runFrames (*tuned, 5, 1024)), -1);
}

TEST (Lv2State, TheSameSettingsAsTheVst3State)
{
    Vst3 vst3 (512);

    for (const auto& s : tunedSettings)
        vst3.set (s.vst3Id, s.normalised);

    const auto vst3State = vst3.instance.saveState();

    auto lv2 = makePlugin();
    applyTunedSettings (*lv2);
    const auto block = savedBlock (*lv2);

    // The LV2 string carries the processor's own block, which opens the VST3 state.
    ASSERT_FALSE (block.empty());
    // Must be asserted before the comparison, which reads block.size() bytes from the start of the
    // VST3 state without looking at where that ends.
    ASSERT_GE (vst3State.size(), block.size());
    EXPECT_TRUE (std::equal (block.begin(), block.end(), vst3State.begin()));

    // That block, taken from the VST3 state, restores the same values in the LV2.
    auto restored = makePlugin();
    // Takes just the leading part, as long as the LV2's own block; whatever the VST3 state holds
    // beyond it is left out. Encoded again, it goes in through the same string a saved LV2 session
    // would use.
    const std::vector<uint8_t> vst3Block (vst3State.begin(), vst3State.begin() + (ptrdiff_t) block.size());
    EXPECT_EQ (restored->restoreStateString (lv2::toJuceBase64 (vst3Block)), LV2_STATE_SUCCESS);
    runFrames (*restored, 0, 1);

    for (const auto& s : tunedSettings)
        EXPECT_EQ (restored->parameterValues().at (s.id), (double) s.value) << s.id;

    // Saving again must give the same bytes, so the way through the other format loses nothing the
    // block holds.
    EXPECT_EQ (savedBlock (*restored), block);
}

TEST (Lv2State, SavedPortsAndStateAgreeInEveryOrderAHostUses)
{
    // A session saved at the tuned settings: its state string and its ports' values.
    auto saved = makePlugin();
    applyTunedSettings (*saved);
    const auto savedString = saved->saveStateString();
    // Copies the host's port values from the saved instance and runs nothing. The plug-in learns
    // of them at its next run call, so a row can place the state's restore before or after that
    // moment.
    const auto setSavedPorts = [&] (Plugin& p) { for (const auto* id : lv2::parameterSymbols) p.setPort (id, saved->portValue (id)); };

    // A session of 1.0, when the parameters were not ports: the state alone, the ports at
    // their defaults.
    auto old = makePlugin();
    old->restoreStateString (savedString);

    struct Row { const char* name; std::function<void (Plugin&)> open; };
    // Ports and state carry the same settings, except in the last row, where the ports stay at
    // their defaults. There the plug-in must not take those old port values for a new wish of the
    // host. An ASSERT that fails within a row leaves that lambda only; the checks after it still
    // run.
    const Row rows[] {
        { "state restored, then the ports set", [&] (Plugin& p) { p.restoreStateString (savedString); setSavedPorts (p); } },
        { "the ports set, then the state restored", [&] (Plugin& p) { setSavedPorts (p); p.restoreStateString (savedString); } },
        { "the ports set and run, then the state restored", [&] (Plugin& p) { setSavedPorts (p); runFrames (p, 0, 16); p.restoreStateString (savedString); } },
        { "the state restored and run, then the ports set", [&] (Plugin& p) { p.restoreStateString (savedString); runFrames (p, 0, 16); setSavedPorts (p); } },
        { "the ports alone, never a restore", [&] (Plugin& p) { setSavedPorts (p); } },
        { "through lilv: the state, then the ports", [&] (Plugin& p) { ASSERT_TRUE (p.restoreWithLilv (saved->saveWithLilv())); } },
        { "a session of 1.0: the state, the ports at their defaults", [&] (Plugin& p) { p.restoreStateString (savedString); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto plugin = makePlugin();
        // The plug-in has read its ports at their defaults once before the session is opened. The
        // run after `open` then makes it settle the ports against the state, and only then are the
        // values compared.
        runFrames (*plugin, 0, 8);
        row.open (*plugin);
        runFrames (*plugin, 0, 8);

        for (const auto& s : tunedSettings)
            EXPECT_EQ (plugin->parameterValues().at (s.id), (double) s.value) << s.id;

        EXPECT_EQ (plugin->saveStateString(), savedString);

        // From there on the ports lead again.
        plugin->setPort ("output", -12.0f);
        // A port moved after the restore must count again, else a restored state would lock out
        // the host's automation.
        runFrames (*plugin, 0, 8);
        EXPECT_EQ (plugin->parameterValues().at ("output"), -12.0);
    }

    // Maps are compared whole and exactly below, so this has to list the parameters
    // parameterValues reports, no more and no fewer.
    const std::map<std::string, double> defaults { { "tone", 9.0 }, { "amount", -18.0 }, { "output", 0.0 }, { "bypass", 1.0 } };

    // A state restored after the host moved the ports away from the state's values: the
    // state's values count, though they are the ones from before the move.
    {
        // Tone shows the course: it starts at 9, the ports take it to 4, and the restore brings it
        // back to 9. The last run must not read the 4 from the port again, although the plug-in
        // has seen 9 there before.
        auto plugin = makePlugin();
        const auto atDefaults = plugin->saveStateString();
        runFrames (*plugin, 0, 8);
        setSavedPorts (*plugin);
        runFrames (*plugin, 0, 8);
        plugin->restoreStateString (atDefaults);
        runFrames (*plugin, 0, 8);
        EXPECT_EQ (plugin->parameterValues(), defaults);
        EXPECT_EQ (plugin->saveStateString(), atDefaults);
    }

    // The manifest's "Default" preset carries the ports' values alone, and applies them.
    auto preset = makePlugin();
    // Tuned first, so that the preset has something to change; on a new instance the defaults
    // would be there already.
    applyTunedSettings (*preset);
    ASSERT_TRUE (preset->applyPreset ("Default"));
    runFrames (*preset, 0, 8);
    EXPECT_EQ (preset->parameterValues(), defaults);

    for (const auto* id : lv2::parameterSymbols)
        EXPECT_EQ (preset->portValue (id), (float) defaults.at (id)) << id;
}

TEST (Lv2State, SessionsSavedByEarlierReleasesOpenAsTheyWereSaved)
{
    // Sessions as hosts saved them: 1.0 set its parameters by patch messages, so a session
    // holds the state alone; 1.1 saved the parameters' ports beside it. Users' projects depend
    // on them: never regenerate these files, add new ones beside them.
    struct Row { const char* file; bool portsSaved; };
    const Row rows[] { { "session-1.0.ttl", false }, { "session-1.1.ttl", true } };
    // Compared exactly, as doubles: the output must come back with the digits that were stored and
    // not rounded to 12.3.
    const std::map<std::string, double> saved { { "tone", 4.0 }, { "amount", -6.5 }, { "output", 12.29999923706055 }, { "bypass", 0.0 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.file);
        // A file that cannot be opened reads as an empty text, in which the key is not found, so
        // the assertion after it reports a missing fixture too.
        std::ifstream file (std::string (TUVREN_LV2_FIXTURE_DIR) + "/" + row.file);
        const std::string turtle { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };
        const auto keyAt = turtle.find (lv2::stateKey);
        ASSERT_NE (keyAt, std::string::npos);
        // The saved string is whatever stands between the first two quotation marks after the key.
        // This relies on the value having no quotation mark of its own, which holds for base64
        // text.
        const auto stringStart = turtle.find ('"', keyAt) + 1;
        const auto savedString = turtle.substr (stringStart, turtle.find ('"', stringStart) - stringStart);

        auto plugin = makePlugin();
        // Played before the restore, so that the session opens on an instance that has already
        // read its ports at their defaults. The run after the restore shows that those do not win
        // over the state.
        runFrames (*plugin, 0, 8);
        ASSERT_TRUE (plugin->restoreWithLilv (turtle));
        runFrames (*plugin, 0, 8);

        EXPECT_EQ (plugin->parameterValues(), saved);
        EXPECT_EQ (plugin->saveStateString(), savedString);

        if (row.portsSaved)
            for (const auto& [id, value] : saved)
                EXPECT_EQ (plugin->portValue (id), (float) value) << id;

        // It plays as the VST3 with the same settings, from silence.
        plugin->deactivate();
        // The instance has 16 frames behind it and the VST3 none. Starting it anew makes the two
        // comparable from the first sample.
        plugin->activate();
        Vst3 vst3 (512);

        // Goes through float first, as the value would on an LV2 port, and covers bypass too,
        // which is not among the tuned settings.
        for (const auto& [id, value] : saved)
            vst3.set (vst3IdFor (id), normalisedFor (id, (float) value));

        EXPECT_EQ (firstDifference (runFrames (*plugin, 0, 2048), vst3.runFrames (0, 2048)), -1);
    }
}

TEST (Lv2State, DamagedTruncatedAndOversizedStringsChangeNothingAndAnEmptyMapResets)
{
    auto good = makePlugin();
    applyTunedSettings (*good);
    const auto goodString = good->saveStateString();
    const auto goodBlock = savedBlock (*good);
    ASSERT_FALSE (goodBlock.empty());

    auto garbage = goodBlock;
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = (uint8_t) (i * 37 + 11);

    auto oversizedBlock = goodBlock;
    oversizedBlock.resize (8 * 1024 * 1024, 'x');

    auto& urids = good->urids();
    const auto stringType = urids.map (LV2_ATOM__String);
    const auto asValue = [] (const std::string& text) { std::vector<char> v (text.begin(), text.end()); v.push_back (0); return v; };

    enum class After { unchanged, theGoodState, defaults };
    struct Row { std::string name; std::vector<lv2::StoredProperty> properties; After after = After::unchanged; };
    std::vector<Row> rows {
        { "a negative size (\"-5.VMjL\")", { { lv2::stateKey, stringType, asValue ("-5.VMjL"), 0 } } },
        { "a size beyond its characters", { { lv2::stateKey, stringType, asValue ("99999999.ABCD"), 0 } } },
        { "a size beyond any integer", { { lv2::stateKey, stringType, asValue ("999999999999999999999999.ABCD"), 0 } } },
        { "a size that is no number", { { lv2::stateKey, stringType, asValue ("2x8." + goodString.substr (goodString.find ('.') + 1)), 0 } } },
        { "no dot", { { lv2::stateKey, stringType, asValue ("238"), 0 } } },
        { "empty", { { lv2::stateKey, stringType, asValue (""), 0 } } },
        { "no terminating zero", { { lv2::stateKey, stringType, std::vector<char> (goodString.begin(), goodString.begin() + 40), 0 } } },
        { "a zero-length value", { { lv2::stateKey, stringType, {}, 0 } } },
        { "not a string", { { lv2::stateKey, urids.map (LV2_ATOM__Int), { 1, 0, 0, 0 }, 0 } } },
        // A host resets a plug-in with an empty map: no state of ours is the defaults.
        { "under a foreign key", { { "urn:example:other:StateString", stringType, asValue (lv2::toJuceBase64 (goodBlock)), 0 } }, After::defaults },
        { "no properties at all", {}, After::defaults },
        { "bytes that are no state", { { lv2::stateKey, stringType, asValue (lv2::toJuceBase64 (garbage)), 0 } } },
        { "oversized: 8 MiB that are no state", { { lv2::stateKey, stringType, asValue (lv2::toJuceBase64 (std::vector<uint8_t> (8 * 1024 * 1024, 'x'))), 0 } } },
        // As in the VST3: what follows a whole block is not read.
        { "oversized: a whole block, then 8 MiB", { { lv2::stateKey, stringType, asValue (lv2::toJuceBase64 (oversizedBlock)), 0 } }, After::theGoodState },
        { "a program beyond the list", { { "urn:studioquarn:xrtuvren:Program", urids.map (LV2_ATOM__Int), { 9, 0, 0, 0 }, 0 } } },
    };

    // Truncated anywhere, the string restores nothing (the processor's block is checked whole).
    for (const size_t cut : { (size_t) 1, (size_t) 4, goodString.size() / 2, goodString.size() - 2, goodString.size() - 1 })
        rows.push_back ({ "cut to " + std::to_string (cut) + " characters",
                          { { lv2::stateKey, stringType, asValue (goodString.substr (0, cut)), 0 } } });

    const auto defaultString = makePlugin()->saveStateString();

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Away from the defaults, by a state of other settings and an editor size of its own.
        auto plugin = makePlugin();
        auto other = makePlugin();
        other->setPort ("output", -9.0f);
        other->setPort ("bypass", 0.0f);
        runFrames (*other, 0, 1);
        auto otherBlock = savedBlock (*other);
        const std::string size = "editorWidth=\"220\" editorHeight=\"580\"", otherSize = "editorWidth=\"300\" editorHeight=\"791\"";
        const auto at = std::search (otherBlock.begin(), otherBlock.end(), size.begin(), size.end());
        ASSERT_NE (at, otherBlock.end());
        std::copy (otherSize.begin(), otherSize.end(), at);
        ASSERT_EQ (plugin->restoreStateString (lv2::toJuceBase64 (otherBlock)), LV2_STATE_SUCCESS);
        const auto before = plugin->saveStateString();
        ASSERT_NE (before, defaultString);

        const auto status = plugin->restore (row.properties);
        EXPECT_EQ (status == LV2_STATE_SUCCESS, row.after != After::unchanged);
        EXPECT_EQ (plugin->saveStateString(), row.after == After::unchanged ? before
                                            : row.after == After::defaults ? defaultString : goodString);
        EXPECT_TRUE (isFinite (runFrames (*plugin, 0, 512)));
    }
}

//==============================================================================
using namespace WindowPictures;

TEST (Lv2Editor, ShowsTheSamePixelsAsTheVst3Editor)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (scripts/test.sh starts Xvfb)";
    TestDisplay display;
    ASSERT_NE (display.display, nullptr);

    for (const int height : { 580, 2320 })
    {
        SCOPED_TRACE ("height " + std::to_string (height));
        // Keeps the proportions of the 220 x 580 layout: 580 gives a width of 220, and 2320, four
        // times as high, gives 880.
        const auto width = (int) std::lround (height * 220.0 / 580.0);

        Vst3 vst3 (512);
        ASSERT_TRUE (vst3.instance.openEditor());
        const auto vst3Window = (unsigned long) reinterpret_cast<uintptr_t> (vst3.instance.editorWindow());
        // The host's window is resized first and the view told of it afterwards; the view's onSize
        // alone would leave the window at its old size, and the pixels are read from that window.
        display.resize (vst3Window, width, height);
        Steinberg::ViewRect rect (0, 0, width, height);
        vst3.instance.editorView()->onSize (&rect);
        const auto vst3Pixels = settled ([&] { return display.pixels (vst3Window, width, height); },
                                         [&] (int ms) { raw::HostContext::get().pumpEvents (ms); });
        // The picture is already copied, so this editor can go before the LV2's opens, and the two
        // are not on the display together.
        vst3.instance.closeEditor();

        auto plugin = makePlugin();
        lv2::Editor editor (*plugin);
        ASSERT_TRUE (editor.isOpen());
        editor.idle (300);
        editor.resize (width, height);
        // While the editor has not reached the requested size its reader hands back an empty
        // picture, which cannot equal the VST3's. The waiting thus goes on through the resize
        // instead of comparing pictures of different sizes.
        const auto lv2Pixels = readUntilEqual (vst3Pixels,
                                               [&] { return editor.size() == std::make_pair (width, height) ? editor.pixels() : std::vector<uint32_t>{}; },
                                               [&] (int ms) { editor.idle (ms); });

        ASSERT_EQ (editor.size(), std::make_pair (width, height));
        // Checked apart from the comparison, because two empty pictures would be equal to each
        // other.
        EXPECT_EQ (lv2Pixels.size(), (size_t) (width * height));
        EXPECT_TRUE (lv2Pixels == vst3Pixels);

        if (lv2Pixels != vst3Pixels)
        {
            // Both pictures, for a person to look at.
            savePicture (vst3Pixels, width, height, "editor-vst3-" + std::to_string (height) + ".ppm");
            savePicture (lv2Pixels, width, height, "editor-lv2-" + std::to_string (height) + ".ppm");
        }
    }
}

TEST (Lv2Editor, OpensAndClosesFiftyTimesWhileThePluginPlays)
{
    auto plugin = makePlugin();
    applyTunedSettings (*plugin);
    const auto before = plugin->saveStateString();

    for (int i = 0; i < 50; ++i)
    {
        SCOPED_TRACE ("opening " + std::to_string (i + 1));
        // Made inside the loop, so it closes at the end of each pass while the plug-in stays
        // active and goes on to the next one.
        lv2::Editor editor (*plugin);
        ASSERT_TRUE (editor.isOpen());
        // The openings at i = 0, 10, 20, 30 and 40 get 100 ms and the others 10, so that editors
        // are closed both after they had time to settle and soon after they opened.
        editor.idle (i % 10 == 0 ? 100 : 10);
        // The start moves on by 256 with each opening, so the signal runs through from sample 0
        // without a jump while editors come and go.
        EXPECT_TRUE (isFinite (runFrames (*plugin, i * 256, 256)));
        editor.idleOnce();
    }

    // Nothing the editor did while it was open and closed reached the settings.
    EXPECT_EQ (plugin->saveStateString(), before);
}

TEST (Lv2Editor, TellsTheHostOfItsChangesAndShowsTheHostsValues)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (scripts/test.sh starts Xvfb)";
    using Message = lv2::Editor::Message;

    // The editor to the host: a click on the switch (at its place in the 220 x 580 layout)
    // reaches the host as the port's new value, within a touch where the host offers one.
    for (const bool offersTouch : { true, false })
    {
        SCOPED_TRACE (offersTouch ? "with ui:touch" : "without ui:touch");
        auto plugin = makePlugin();
        runFrames (*plugin, 0, 8);
        lv2::Editor editor (*plugin, offersTouch);
        ASSERT_TRUE (editor.isOpen());
        editor.idle (300);
        ASSERT_TRUE (editor.messages.empty()) << "opening the editor told the host of a change";

        editor.click (110, 476);
        editor.idle (200);

        // Messages name ports by index, so it is looked up from the symbol and the test does not
        // depend on the order of the ports.
        const auto port = plugin->portIndexOf ("bypass");
        // Bypass starts at 1, so one click writes 0. With touch the write must lie between grab
        // and release, in that order; without it the write must come alone. The grab and the
        // release carry a 0 in the value field as well.
        std::vector<Message> expected;

        if (offersTouch)
            expected = { { Message::grab, port, 0.0f }, { Message::write, port, 0.0f }, { Message::release, port, 0.0f } };
        else
            expected = { { Message::write, port, 0.0f } };

        EXPECT_TRUE (editor.messages == expected) << editor.messages.size() << " messages";

        // The host set its port from the write, and the plug-in stays where the user put it.
        EXPECT_EQ (plugin->portValue ("bypass"), 0.0f);
        // The next run reads the port that the write has set. Had the host's port kept the old 1,
        // this run would undo the click.
        runFrames (*plugin, 0, 8);
        EXPECT_EQ (plugin->parameterValues().at ("bypass"), 0.0);
    }

    // The host to the editor: a port changed while the editor is open shows as it would in
    // an editor opened at that value.
    const auto picture = [] (Plugin& plugin, lv2::Editor& editor)
    {
        // Frames are run between the readings, since the plug-in takes up port values in its run
        // calls. With idling alone, a port changed by the host might not get as far as the editor.
        return settled ([&] { return editor.pixels(); },
                        [&] (int ms) { runFrames (plugin, 0, 64); editor.idle (ms); });
    };

    // The expected picture comes from an instance whose ports were set and read before its editor
    // opened, so it does not depend on the notices that are tested below.
    auto atTone4 = makePlugin();
    atTone4->setPort ("tone", 4.0f);
    atTone4->setPort ("output", 6.5f);
    runFrames (*atTone4, 0, 8);
    std::vector<uint32_t> expected;
    {
        lv2::Editor editor (*atTone4);
        expected = picture (*atTone4, editor);
    }

    auto plugin = makePlugin();
    runFrames (*plugin, 0, 8);
    lv2::Editor editor (*plugin);
    const auto before = picture (*plugin, editor);
    // A host does both: it writes the port, which the plug-in reads at its next run, and it
    // notifies the open editor, which happens below.
    plugin->setPort ("tone", 4.0f);
    plugin->setPort ("output", 6.5f);

    // As hosts tell the UI, with the notices a careless host sends too: they change nothing.
    const float tone = 4.0f, output = 6.5f, garbage[] { notANumber, infinity, -1e30f };
    // Format 0 is LV2's plain float control value. The bad notices after the two good ones are
    // non-finite or far out of range, have no data, name an unknown port, or use a format nobody
    // announced. Those with bad values go to amount and bypass, which the expected picture shows
    // at their defaults, so any effect on them would be seen.
    editor.portEvent (plugin->portIndexOf ("tone"), sizeof tone, 0, &tone);
    editor.portEvent (plugin->portIndexOf ("output"), sizeof output, 0, &output);
    editor.portEvent (plugin->portIndexOf ("amount"), sizeof garbage[0], 0, &garbage[0]);
    editor.portEvent (plugin->portIndexOf ("amount"), sizeof garbage[1], 0, &garbage[1]);
    editor.portEvent (plugin->portIndexOf ("bypass"), sizeof garbage[2], 0, &garbage[2]);
    editor.portEvent (plugin->portIndexOf ("tone"), 0, 0, nullptr);
    editor.portEvent (4711, sizeof tone, 0, &tone);
    editor.portEvent (plugin->portIndexOf ("tone"), sizeof garbage, 12345, garbage);

    const auto after = picture (*plugin, editor);

    // Makes sure the change can be seen at all. If both settings looked alike, the comparison with
    // the expected picture would prove nothing.
    EXPECT_FALSE (before == after);
    EXPECT_TRUE (after == expected);
    EXPECT_TRUE (editor.messages.empty()) << "the host's own values went back to it";
}

TEST (Lv2Editor, LeavesTheHostItsKeyboard)
{
    // Clicks on every control leave the X keyboard focus with the host's window, and keys
    // pressed then reach it, also with the pointer over the editor; Return does not work the
    // switch.
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (scripts/test.sh starts Xvfb)";
    TestDisplay display;
    EditorInput::User user (display.display);
    auto plugin = makePlugin();
    runFrames (*plugin, 0, 8);
    lv2::Editor editor (*plugin);
    ASSERT_TRUE (editor.isOpen());
    const auto idle = [&] (int ms) { runFrames (*plugin, 0, 8); editor.idle (ms); };
    const auto host = (::Window) editor.hostWindow();
    idle (200);
    user.focus (host);

    for (const auto& control : EditorInput::controls)
    {
        SCOPED_TRACE (control.name);
        user.click (host, control.x, control.y, idle);
        EXPECT_EQ (user.focusedWindow(), host);
    }

    // The click on the switch turned the effect off; Return and space leave it so.
    EXPECT_EQ (plugin->parameterValues().at ("bypass"), 0.0);
    user.moveTo (host, 110, 476);
    EXPECT_TRUE (user.keyReaches (host, XK_Return, idle)) << "with the pointer over the editor";
    user.moveAway();
    EXPECT_TRUE (user.keyReaches (host, XK_space, idle)) << "with the pointer elsewhere";
    idle (100);
    EXPECT_EQ (plugin->parameterValues().at ("bypass"), 0.0);
}

TEST (Lv2Editor, EveryGestureEndsAlsoWhenTheUiIsCleanedUpMidDrag)
{
    // A drag on the amount knob, the UI cleaned up with the button still down, then made
    // again and dragged: the host hears of two whole touches, the first released as the UI
    // went, the second grabbed at the first press.
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (scripts/test.sh starts Xvfb)";
    using Message = lv2::Editor::Message;
    TestDisplay display;
    EditorInput::User user (display.display);
    auto plugin = makePlugin();
    runFrames (*plugin, 0, 8);
    std::vector<Message> messages;

    for (const bool closeMidDrag : { true, false })
    {
        {
            lv2::Editor editor (*plugin);
            ASSERT_TRUE (editor.isOpen());
            const auto idle = [&] (int ms) { runFrames (*plugin, 0, 8); editor.idle (ms); };
            const auto host = (::Window) editor.hostWindow();
            idle (200);
            user.pressAndDragUp (host, 75, 248, 40, idle);

            if (! closeMidDrag)
            {
                user.button (false);
                idle (100);
            }

            editor.closeNow();
            messages.insert (messages.end(), editor.messages.begin(), editor.messages.end());
        }

        user.button (false);
        runFrames (*plugin, 0, 8);
    }

    const auto port = plugin->portIndexOf ("amount");
    std::vector<Message::Kind> kinds;
    for (const auto& message : messages)
        if (message.port == port && (kinds.empty() || message.kind != Message::write || kinds.back() != Message::write))
            kinds.push_back (message.kind);

    const std::vector<Message::Kind> expected { Message::grab, Message::write, Message::release, Message::grab, Message::write, Message::release };
    EXPECT_EQ (kinds, expected);
}

TEST (Lv2Editor, OutlivesItsInstanceAndFreeingAnInstanceNeverWaitsForTheUi)
{
    // LV2 sets no order for cleaning up a plug-in and its UI: freed first, on the UI's thread
    // or another, the instance takes the UI's editor with it, and the UI idles and is cleaned
    // up without it. While a UI is open the host's UI thread is JUCE's message thread:
    // freeing another instance on a worker does not wait for it, and that instance goes at the
    // UI's next idle call. A debug module says if anything is off the thread it must be on
    // (the test command runs this with one).
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (scripts/test.sh starts Xvfb)";
    constexpr auto bound = std::chrono::milliseconds (250);
    const auto freeOnAWorker = [] (Plugin& p)
    {
        const auto start = std::chrono::steady_clock::now();
        std::thread worker ([&] { p.freeInstance(); });
        worker.join();
        return std::chrono::steady_clock::now() - start;
    };

    testing::internal::CaptureStderr();

    for (int round = 0; round < 100; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));

        {
            auto plugin = makePlugin();
            lv2::Editor editor (*plugin);
            ASSERT_TRUE (editor.isOpen());
            editor.idle (round % 10 == 0 ? 50 : 5);

            if (round % 2 == 0)
                plugin->freeInstance();
            else
                EXPECT_LT (freeOnAWorker (*plugin), bound);

            editor.idle (5);
        }

        auto shown = makePlugin();
        lv2::Editor editor (*shown);
        ASSERT_TRUE (editor.isOpen());
        auto other = makePlugin();
        runFrames (*other, 0, 64);
        editor.idle (5);
        EXPECT_LT (freeOnAWorker (*other), bound) << "freeing an instance waited for the UI thread";
        editor.idle (5);
    }

    const auto said = testing::internal::GetCapturedStderr();
    EXPECT_EQ (said.find ("JUCE Assertion failure"), std::string::npos) << said;
}

// The host's port is the truth: the editor's change reaches the sound only through the host
// taking the write, and is undone when the host leaves its port as it was (Ardour, for a port
// whose automation plays). The editor then shows the port's value.
TEST (Lv2Editor, AChangeTheHostDoesNotTakeIsUndone)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (scripts/test.sh starts Xvfb)";

    for (const bool takesWrites : { true, false })
    {
        SCOPED_TRACE (takesWrites ? "a host that takes the editor's writes" : "a host that drops them");
        auto plugin = makePlugin();
        applyTunedSettings (*plugin);
        lv2::Editor editor (*plugin);
        editor.takesWrites = takesWrites;
        ASSERT_TRUE (editor.isOpen());
        const auto picture = [&] { return settled ([&] { return editor.pixels(); }, [&] (int ms) { runFrames (*plugin, 0, 64); editor.idle (ms); }); };
        const auto switchedOn = picture();

        // A click on the switch turns it off, and the editor writes that to the host.
        editor.click (110, 476);
        editor.idle (200);
        ASSERT_FALSE (editor.messages.empty());
        EXPECT_EQ (editor.messages.back().value, 0.0f);
        EXPECT_EQ (plugin->portValue ("bypass"), takesWrites ? 0.0f : 1.0f);

        for (int run = 0; run < 20; ++run)
            runFrames (*plugin, 0, 64);

        // Switched off, the output is the input; on, it is not.
        const auto out = runFrames (*plugin, 1000, 512);
        Stereo in (2);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                in[(size_t) c].push_back (signal (c, 1000 + i));

        EXPECT_EQ (firstDifference (out, in) == -1, takesWrites);
        EXPECT_EQ (plugin->parameterValues().at ("bypass"), takesWrites ? 0.0 : 1.0);
        EXPECT_EQ (picture() == switchedOn, ! takesWrites) << "the editor does not show the port's value";
    }
}

// A host that scales its desktop gives the UI ui:scaleFactor: the editor draws at that scale
// and asks for that many pixels, while the size the saved state keeps stays in the editor's
// own units, so that reopening at the same scale asks the same and nothing grows. A change
// while it is open is followed; a value that is no scale changes nothing.
TEST (Lv2Editor, FollowsTheHostsScaleAndKeepsItsOwnSize)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (scripts/test.sh starts Xvfb)";
    using Option = lv2::Editor::Option;
    const auto pair = [] (int w, int h) { return std::make_pair (w, h); };
    auto plugin = makePlugin();
    const auto saved = plugin->saveStateString();

    // Opened three times to catch growth: the 220 x 580 layout at scale 2 is 440 x 1160. Were the
    // scaled size kept as the editor's own, the second opening would ask for 880 x 2320.
    for (int open = 0; open < 3; ++open)
    {
        SCOPED_TRACE ("opening " + std::to_string (open + 1) + " at scale 2");
        lv2::Editor editor (*plugin, true, Option::ofFloat (2.0f));
        ASSERT_TRUE (editor.isOpen());
        editor.idle (200);
        // Calling back() on an empty vector is undefined, so it is asserted that the editor has
        // asked for a size before the last one is read.
        ASSERT_FALSE (editor.sizesAsked.empty());
        EXPECT_EQ (editor.sizesAsked.back(), pair (440, 1160));
        EXPECT_EQ (editor.size(), pair (440, 1160));
    }

    EXPECT_EQ (plugin->saveStateString(), saved) << "the editor's own size changed with the host's scale";

    {
        lv2::Editor editor (*plugin, true, Option::ofFloat (2.0f));
        editor.idle (100);
        // The new size is worked out from the editor's own units, 220 * 1.5 = 330 and 580 * 1.5 =
        // 870. Applied on top of the doubled size, it would be 660 x 1740.
        EXPECT_TRUE (editor.changeScaleFactor (Option::ofFloat (1.5f)));
        editor.idle (200);
        EXPECT_EQ (editor.sizesAsked.back(), pair (330, 870));
        EXPECT_EQ (editor.size(), pair (330, 870));

    }

    // The first five are floats of the proper form with a value that is no scale; the last three
    // are wrong in type or in size.
    const std::pair<const char*, Option> unusable[] {
        { "zero", Option::ofFloat (0.0f) },
        { "negative", Option::ofFloat (-2.0f) },
        { "NaN", Option::ofFloat (std::numeric_limits<float>::quiet_NaN()) },
        { "infinite", Option::ofFloat (std::numeric_limits<float>::infinity()) },
        { "absurdly large", Option::ofFloat (1.0e9f) },
        { "an atom:Int", Option { LV2_ATOM__Int, { 2, 0, 0, 0 } } },
        { "a float of 8 bytes", Option { LV2_ATOM__Float, std::vector<uint8_t> (8, 0x40) } },
        { "a float of 2 bytes", Option { LV2_ATOM__Float, { 0, 0x40 } } },
    };

    for (const auto& [what, option] : unusable)
    {
        SCOPED_TRACE (what);
        {
            // In a block of its own, so that it is closed before the next editor opens: the
            // instance refuses a second one while the first is open.
            lv2::Editor opened (*plugin, true, option);
            opened.idle (100);
            EXPECT_EQ (opened.size(), pair (220, 580)) << "at instantiation";
        }

        // Opened at 2 and not at 1, so that a refused change, which keeps 440 x 1160, can be told
        // from a fall back to scale 1, which would give 220 x 580.
        lv2::Editor changed (*plugin, true, Option::ofFloat (2.0f));
        changed.idle (100);
        EXPECT_FALSE (changed.changeScaleFactor (option));
        changed.idle (100);
        EXPECT_EQ (changed.size(), pair (440, 1160)) << "changed while open";
    }

    // A host with no options, or no map to name them with, opens it at scale 1. A second UI
    // on the same instance while one is open is refused, and the first goes on.
    {
        lv2::Editor plain (*plugin);
        plain.idle (100);
        EXPECT_EQ (plain.size(), pair (220, 580));
        EXPECT_EQ (plugin->saveStateString(), saved);

        // The first editor must still be open here; that is what makes this one fail. It is then
        // idled and measured again, to show that the refusal did not disturb it.
        lv2::Editor second (*plugin);
        EXPECT_FALSE (second.isOpen());
        plain.idle (100);
        EXPECT_EQ (plain.size(), pair (220, 580));
    }

    // The host resizes the window in its pixels: the editor takes that size, which at scale
    // 1.5 is 440 x 1160 of its own units; opened again at 1.5 it asks for the same pixels.
    {
        // This part has to stay last: the resize changes the size the editor keeps, and the checks
        // above that expect 220 x 580, or a state equal to `saved`, hold only before it.
        lv2::Editor editor (*plugin, true, Option::ofFloat (1.5f));
        editor.idle (100);
        editor.resize (660, 1740);
        editor.idle (200);
        EXPECT_EQ (editor.size(), pair (660, 1740));
    }

    // Opened after the block above has closed its editor, and without a resize of its own. The
    // pixels it asks for can therefore only come from the size kept on the instance: 440 * 1.5 =
    // 660 and 1160 * 1.5 = 1740.
    lv2::Editor reopened (*plugin, true, Option::ofFloat (1.5f));
    reopened.idle (200);
    EXPECT_EQ (reopened.sizesAsked.back(), pair (660, 1740));
    EXPECT_EQ (reopened.size(), pair (660, 1740));
}
