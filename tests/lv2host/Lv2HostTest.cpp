// The built LV2 bundle in a host of our own on lilv, played straight and played the way
// careless hosts and damaged sessions do; and compared with the VST3 bundle, which must
// give the same audio, the same saved settings and the same editor.

#include "Lv2Host.h"
#include "RawHost.h"
#include "AllocationCounter.h"

#include <lv2/atom/atom.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>

// Last: Xlib's macros would otherwise rename what the headers above declare.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace tuvren;
using lv2::Plugin;

namespace
{
    // The LV2 instances and the VST3 one are started at the same rate, because renders that are
    // compared bit for bit must not differ in their setup.
    constexpr double sampleRate = 48000.0;
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();

    // The value depends on nothing but the channel and the absolute sample number. Two instances
    // can therefore be fed the same input however the frames are split into calls: frame 64 is the
    // same sample as the first of a second block of 64 or as the last of one call of 65. The peaks
    // stay within 0.7 on channel 0 and 0.65 on the other.
    float signal (int channel, int64_t sample)
    {
        const auto t = (double) sample;
        return (float) (channel == 0 ? 0.5 * std::sin (0.013 * t) + 0.2 * std::sin (0.71 * t)
                                     : 0.4 * std::sin (0.021 * t + 1.0) - 0.25 * std::sin (0.37 * t));
    }

    /** An instance with its ports connected and activated. */
    std::unique_ptr<Plugin> makePlugin (int64_t maxBlockLength = 512)
    {
        // The block length has to be in the features before the instance is built, since they are
        // handed over in the constructor.
        lv2::HostFeatures features;
        features.maxBlockLength = maxBlockLength;
        auto plugin = std::make_unique<Plugin> (sampleRate, features);
        // An EXPECT, because gtest's ASSERT macros return void and can't be used in a function
        // with a result. After a failure here the caller still gets the plug-in object.
        EXPECT_TRUE (plugin->isInstantiated());
        plugin->connectPorts();
        plugin->activate();
        return plugin;
    }

    using Stereo = std::vector<std::vector<float>>;

    /** Runs `length` frames of the test signal from `start` in one call, and returns them.
        With `allocations`, counts what the plug-in's run call allocates.
    */
    Stereo runFrames (Plugin& plugin, int64_t start, int length, int* allocations = nullptr)
    {
        // `length` must fit the plug-in's own buffers. That isn't checked here or where the output
        // is copied; the longest call in these tests is 4096 frames.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                plugin.inputs[c][(size_t) i] = signal (c, start + i);

        {
            // The counter is reset, and then counts within this scope. The input was filled before
            // it, and the output is copied after it, so the test's own vectors don't add to the
            // figure.
            AllocationCounter::reset();
            const AllocationCounter::ScopedCount counting;
            plugin.runPluginOnly ((uint32_t) length);

            // Read right after the run call, while nothing else has happened that could add to the
            // count.
            if (allocations != nullptr)
                *allocations = AllocationCounter::count();
        }

        // The rest of the host's work for this call comes after the counting scope, so that
        // whatever it allocates isn't charged to the plug-in.
        plugin.finishRun();

        Stereo out (2);

        // Just the frames of this call are copied. Past `length` the buffers may hold something
        // older.
        for (int c = 0; c < 2; ++c)
            out[(size_t) c].assign (plugin.outputs[c].begin(), plugin.outputs[c].begin() + length);

        return out;
    }

    void append (Stereo& to, const Stereo& more)
    {
        // Lets callers start from a default Stereo, which has no channels yet. `more` must have
        // both of its channels.
        if (to.empty())
            to.resize (2);

        for (size_t c = 0; c < 2; ++c)
            to[c].insert (to[c].end(), more[c].begin(), more[c].end());
    }

    // Audio without samples counts as finite, so a caller that needs samples has to check for them
    // separately.
    bool isFinite (const Stereo& audio)
    {
        for (const auto& channel : audio)
            for (auto sample : channel)
                if (! std::isfinite (sample))
                    return false;

        return true;
    }

    /** The first sample at which two renders differ, or -1. */
    int64_t firstDifference (const Stereo& a, const Stereo& b)
    {
        // Different shapes give 0, which reads as a difference at the first sample and can't be
        // mistaken for the -1 of equal renders.
        if (a.size() != b.size())
            return 0;

        for (size_t c = 0; c < a.size(); ++c)
        {
            if (a[c].size() != b[c].size())
                return 0;

            // The bytes are compared, not the numbers: 0.0 and -0.0 differ, while two NaNs with
            // the same bits are equal. That is why the tests also call isFinite. Channel 0 is
            // searched to its end first, so an earlier difference in channel 1 goes unreported if
            // channel 0 has one too.
            for (size_t i = 0; i < a[c].size(); ++i)
                if (std::memcmp (&a[c][i], &b[c][i], sizeof (float)) != 0)
                    return (int64_t) i;
        }

        return -1;
    }

    /** The processor's saved block, decoded from the LV2 state string. */
    std::vector<uint8_t> savedBlock (Plugin& plugin)
    {
        // A string that can't be decoded fails the test, and the empty block lets the function
        // still return. Tests that go on to use the block as a reference assert first that it
        // isn't empty.
        const auto decoded = lv2::fromJuceBase64 (plugin.saveStateString());
        EXPECT_TRUE (decoded.has_value());
        return decoded.value_or (std::vector<uint8_t>{});
    }

    // `value` is the plain value that LV2 takes, and `normalised` is the same point on VST3's 0 to
    // 1 scale. Amount runs from -20 to 0, so -6.5 gives 13.5 / 20 = 0.675; output runs from -20 to
    // 20, so 3 gives 23 / 40 = 0.575; tone runs from 0 to 11, so 4 gives 4 / 11. Change one and
    // the other must follow.
    struct Setting { const char* id; float value; double normalised; Steinberg::Vst::ParamID vst3Id; };

    // Values away from the defaults, with the VST3 parameters' normalised equivalents.
    const Setting tunedSettings[] {
        { "tone", 4.0f, 4.0 / 11.0, raw::ParamIds::tone },
        { "amount", -6.5f, 0.675, raw::ParamIds::amount },
        { "output", 3.0f, 0.575, raw::ParamIds::output },
    };

    void applyTunedSettings (Plugin& plugin)
    {
        for (const auto& s : tunedSettings)
            plugin.setParameter (0, s.id, s.value);

        // The values wait until the next run, so one frame is played to deliver them. That uses up
        // frame 0 of the signal, which is why callers go on from frame 1. An instance to be
        // compared with this one must have played that frame too.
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

        // Sends the value in a process call that carries no audio: a default ProcessData has zero
        // samples. The parameter changes without moving the instance forward in the signal.
        // `changes` is passed by pointer and has to live until process returns.
        void set (Steinberg::Vst::ParamID id, double normalised)
        {
            raw::ParameterChanges changes;
            changes.add (id, 0, normalised);
            Steinberg::Vst::ProcessData flush;
            flush.inputParameterChanges = &changes;
            instance.process (flush);
        }

        // The counterpart of the free runFrames, with the same signal for the same `start`, so
        // that the two results can be compared directly. The buses are made anew for each call at
        // exactly `length` frames.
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
    // For the block sizes above 1 the total leaves a shorter last block: 9000 is 2 × 4096 + 808,
    // 17 × 512 + 296, 140 × 64 + 40 and 1285 × 7 + 5. Both formats are thus also compared on a
    // call shorter than the announced length.
    constexpr int total = 9000;

    for (const bool tuned : { false, true })
    {
        for (const int block : { 1, 7, 64, 512, 4096 })
        {
            SCOPED_TRACE ((tuned ? "tuned, block " : "defaults, block ") + std::to_string (block));
            auto lv2 = makePlugin (block);
            Vst3 vst3 (block);

            // applyTunedSettings isn't used here because it plays a frame, which would put the LV2
            // one sample ahead. Instead the LV2 values wait at frame 0 of the first block, and the
            // VST3 takes its values in calls without audio, so both have them from the first
            // sample on.
            if (tuned)
            {
                for (const auto& s : tunedSettings)
                {
                    lv2->setParameter (0, s.id, s.value);
                    vst3.set (s.vst3Id, s.normalised);
                }
            }

            Stereo fromLv2, fromVst3;

            for (int start = 0; start < total; start += block)
            {
                const auto length = std::min (block, total - start);
                append (fromLv2, runFrames (*lv2, start, length));
                append (fromVst3, vst3.runFrames (start, length));
            }

            // Equal bits don't rule out that both formats give the same NaN, hence the second
            // check. One side is enough for it, as the other has just been compared.
            EXPECT_EQ (firstDifference (fromLv2, fromVst3), -1);
            EXPECT_TRUE (isFinite (fromLv2));
        }
    }
}

//==============================================================================
TEST (Lv2Blocks, LongerThanAnnouncedAreProcessedInLegalPiecesWithoutAllocating)
{
    // `announced` is the maximum block length given at instantiation, and `length` is what one run
    // call then asks for.
    struct Row { const char* name; int64_t announced; int length; };
    // Besides limits that are too small, the rows announce lengths that are no use as a limit:
    // zero, a negative one, and one that doesn't fit in 32 bits. The last row keeps to its
    // announcement, as the ordinary case.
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
        applyTunedSettings (*plugin);
        runFrames (*plugin, 1, row.length); // warms up whatever is made on first use

        // Starts at -1 so that a count which was never written can't pass for zero.
        int allocations = -1;
        const auto whole = runFrames (*plugin, 1 + row.length, row.length, &allocations);
        EXPECT_EQ (allocations, 0);

        // The reference announces 4096, which covers the longest row, so it gets the same frames
        // in one call within its limit. It goes through the same three steps from the same start,
        // since anything the processor carries over from earlier frames must match for the bits to
        // match.
        auto reference = makePlugin (4096);
        applyTunedSettings (*reference);
        runFrames (*reference, 1, row.length);
        const auto expected = runFrames (*reference, 1 + row.length, row.length);

        EXPECT_EQ (firstDifference (whole, expected), -1);
        EXPECT_TRUE (isFinite (whole));
    }
}

TEST (Lv2Blocks, CallsOutOfOrderAndUnconnectedPortsKeepTheHostAlive)
{
    // `play` gets an instance that is neither connected nor activated, and makes the whole
    // sequence of calls itself.
    struct Row { const char* name; std::function<void (Plugin&)> play; };
    // The rows that connect a port to null do so after connectPorts, to take away just that one.
    // In the "in place" row the outputs point at the input buffers, so the input is overwritten
    // while it is being processed, and `plugin.outputs` takes no part in that run.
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
        // Built directly and not with makePlugin, which would already connect and activate, the
        // very steps that the rows vary.
        Plugin plugin (sampleRate);
        ASSERT_TRUE (plugin.isInstantiated());

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                plugin.inputs[c][(size_t) i] = signal (c, i);

        row.play (plugin);

        // The whole buffers are checked, including frames and channels that the row didn't run.
        // ASSERT ends the test at the first bad sample instead of reporting thousands.
        for (const auto& channel : plugin.outputs)
            for (auto sample : channel)
                ASSERT_TRUE (std::isfinite (sample));

        // Afterwards it still plays as a fresh instance does.
        plugin.connectPorts();
        // Connecting again has put back the ports that a row took away or redirected. Where the
        // row left the instance active, this activates it a second time without a deactivate
        // between.
        plugin.activate();
        EXPECT_TRUE (isFinite (runFrames (plugin, 0, 512)));
    }
}

TEST (Lv2Instantiation, MissingRequiredFeaturesAreRefusedCleanly)
{
    struct Row { const char* name; std::function<void (lv2::HostFeatures&)> change; };
    // Each row takes one thing away from features that are otherwise complete, so that a refusal
    // can be put down to it. "no options" drops the options as a whole, "no maximum block length"
    // just that one option. The last row passes no array at all.
    const Row rows[] { { "no URID map", [] (lv2::HostFeatures& f) { f.map = false; } },
                       { "no options", [] (lv2::HostFeatures& f) { f.options = false; } },
                       { "no bounded block length", [] (lv2::HostFeatures& f) { f.boundedBlockLength = false; } },
                       { "no maximum block length", [] (lv2::HostFeatures& f) { f.maxBlockLengthOption = false; } },
                       { "no feature array at all", [] (lv2::HostFeatures& f) { f.nullFeatureArray = true; } } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        lv2::HostFeatures features;
        row.change (features);
        // makePlugin expects success, so the instance is built directly here.
        Plugin plugin (sampleRate, features);
        EXPECT_FALSE (plugin.isInstantiated());
    }

    // Unlike a missing feature, an unusable sample rate must not be refused: the instance has to
    // exist and give finite audio. 44100 is the ordinary case beside the three odd ones.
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
TEST (Lv2Parameters, EventsTakeEffectAtTheirFrame)
{
    // Frames count from the start of the tested block, not of the signal.
    struct Event { const char* id; int64_t frame; float value; };
    struct Row
    {
        const char* name;
        int length;
        std::vector<Event> sent;
        std::vector<Event> expected; // in effect from these frames of the block (frame ≥ length: after it)
    };

    // The events are sent in the order listed. In the "out of order" row, amount is stamped 20 but
    // follows an event at 90, so it is expected at 90: an event doesn't take effect before one
    // that was sent ahead of it.
    const Row rows[] {
        { "frame 1", 128, { { "tone", 1, 2.0f } }, { { "tone", 1, 2.0f } } },
        { "frame 31", 128, { { "amount", 31, -2.0f } }, { { "amount", 31, -2.0f } } },
        { "frame N-1", 128, { { "output", 127, 12.0f } }, { { "output", 127, 12.0f } } },
        { "several in one parameter", 256, { { "tone", 10, 1.0f }, { "tone", 100, 7.0f }, { "tone", 200, 11.0f } },
                                           { { "tone", 10, 1.0f }, { "tone", 100, 7.0f }, { "tone", 200, 11.0f } } },
        { "several parameters", 256, { { "tone", 5, 0.0f }, { "amount", 40, 0.0f }, { "output", 90, 8.0f }, { "bypass", 100, 0.0f } },
                                     { { "tone", 5, 0.0f }, { "amount", 40, 0.0f }, { "output", 90, 8.0f }, { "bypass", 100, 0.0f } } },
        { "duplicates at one frame: the last counts", 128, { { "output", 64, 10.0f }, { "output", 64, -10.0f } },
                                                           { { "output", 64, -10.0f } } },
        { "out of order: with the earlier frame", 128, { { "tone", 90, 3.0f }, { "amount", 20, -1.0f } },
                                                       { { "tone", 90, 3.0f }, { "amount", 90, -1.0f } } },
        { "negative frame: at 0", 128, { { "tone", -50, 6.0f } }, { { "tone", 0, 6.0f } } },
        { "at the block's end: after it", 128, { { "tone", 128, 6.0f } }, { { "tone", 128, 6.0f } } },
        { "beyond the block: after it", 128, { { "tone", 100000, 6.0f } }, { { "tone", 128, 6.0f } } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto plugin = makePlugin (512);
        // The events should meet an instance that is already playing, so 64 frames come first. The
        // tested block therefore starts at frame 64 of the signal.
        runFrames (*plugin, 0, 64);

        for (const auto& e : row.sent)
            plugin->setParameter (e.frame, e.id, e.value);

        int allocations = -1;
        auto got = runFrames (*plugin, 64, row.length, &allocations);
        EXPECT_EQ (allocations, 0);
        // A value stamped at or after the block's end can't be heard within the block. These 64
        // further frames show that it was kept and applied, and not dropped.
        append (got, runFrames (*plugin, 64 + row.length, 64));

        // The reference: separate calls split at the frames, each value sent at frame 0.
        auto reference = makePlugin (512);
        runFrames (*reference, 0, 64);
        Stereo expected;
        int64_t done = 0;

        // One pass more than there are changes, to play what is left after the last one. With
        // changes at 10, 100 and 200 in a block of 256, the reference plays 10, 90, 100 and 56
        // frames.
        for (size_t i = 0; i <= row.expected.size(); ++i)
        {
            const auto until = i < row.expected.size() ? std::min<int64_t> (row.expected[i].frame, row.length) : row.length;

            // Two changes at one frame have nothing to play between them. Both values then wait
            // for the next run and take effect together at its first frame.
            if (until > done)
            {
                append (expected, runFrames (*reference, 64 + done, (int) (until - done)));
                done = until;
            }

            if (i < row.expected.size())
                reference->setParameter (0, row.expected[i].id, row.expected[i].value);
        }

        // Also delivers a change expected at the block's end, which was sent after the block's
        // last frame had been played.
        append (expected, runFrames (*reference, 64 + row.length, 64));
        EXPECT_EQ (firstDifference (got, expected), -1);
        // The saved settings are compared as well, which catches a wrong value that makes no
        // audible difference in these frames.
        EXPECT_EQ (plugin->saveStateString(), reference->saveStateString());
    }
}

TEST (Lv2Parameters, NonFiniteOutOfRangeAndOddValues)
{
    auto& urids = Plugin (sampleRate).urids();
    const auto doubleType = urids.map (LV2_ATOM__Double);
    const auto intType = urids.map (LV2_ATOM__Int);
    const auto boolType = urids.map (LV2_ATOM__Bool);
    const auto stringType = urids.map (LV2_ATOM__String);

    struct Row
    {
        const char* name;
        // Sends the odd values; `sameAs` then sends the reference the ordinary values that should
        // have the same effect.
        std::function<void (Plugin&)> send;
        std::function<void (Plugin&)> sameAs; // nothing: the values stay as they were
    };

    // Infinity is ignored, while a huge finite value such as 1e30 is clamped to the end of the
    // range. Between steps the nearest one counts: -17.93 becomes -17.9 for amount, and 4.4
    // becomes 4 for tone. In the row with two events at frame 3, the NaN must not undo the 5.0
    // before it.
    const Row rows[] {
        { "NaN", [] (Plugin& p) { for (auto id : { "tone", "amount", "output", "bypass" }) p.setParameter (0, id, notANumber); }, {} },
        { "+inf", [] (Plugin& p) { for (auto id : { "tone", "amount", "output", "bypass" }) p.setParameter (0, id, infinity); }, {} },
        { "-inf", [] (Plugin& p) { for (auto id : { "tone", "amount", "output", "bypass" }) p.setParameter (0, id, -infinity); }, {} },
        { "NaN after a finite value at one frame", [] (Plugin& p) { p.setParameter (3, "output", 5.0f); p.setParameter (3, "output", notANumber); },
                                                   [] (Plugin& p) { p.setParameter (3, "output", 5.0f); } },
        { "above the range: clamped", [] (Plugin& p) { p.setParameter (0, "tone", 40.0f); p.setParameter (0, "amount", 9.0f); p.setParameter (0, "output", 1e30f); },
                                      [] (Plugin& p) { p.setParameter (0, "tone", 11.0f); p.setParameter (0, "amount", 0.0f); p.setParameter (0, "output", 20.0f); } },
        { "below the range: clamped", [] (Plugin& p) { p.setParameter (0, "tone", -3.0f); p.setParameter (0, "amount", -90.0f); p.setParameter (0, "output", -1e30f); },
                                      [] (Plugin& p) { p.setParameter (0, "tone", 0.0f); p.setParameter (0, "amount", -20.0f); p.setParameter (0, "output", -20.0f); } },
        { "off the step grid: snapped", [] (Plugin& p) { p.setParameter (0, "amount", -17.93f); p.setParameter (0, "tone", 4.4f); },
                                        [] (Plugin& p) { p.setParameter (0, "amount", -17.9f); p.setParameter (0, "tone", 4.0f); } },
        { "typed atoms", [=] (Plugin& p) { const int32_t tone = 7; const int32_t off = 0; const double output = -4.5;
                                           // The size passed must fit the type: int and bool atoms
                                           // have a 32-bit body, a double has 64. The row further
                                           // down that sends 16 bits as an int expects its value
                                           // to be ignored.
                                           p.setParameterAs (0, "tone", intType, &tone, sizeof tone);
                                           p.setParameterAs (0, "bypass", boolType, &off, sizeof off);
                                           p.setParameterAs (0, "output", doubleType, &output, sizeof output); },
                         [] (Plugin& p) { p.setParameter (0, "tone", 7.0f); p.setParameter (0, "bypass", 0.0f); p.setParameter (0, "output", -4.5f); } },
        { "a string value", [=] (Plugin& p) { p.setParameterAs (0, "tone", stringType, "5", 2); }, {} },
        { "an atom shorter than its type", [=] (Plugin& p) { const int16_t tone = 5; p.setParameterAs (0, "tone", intType, &tone, sizeof tone); }, {} },
        { "an unknown parameter", [] (Plugin& p) { p.setParameter (0, "volume", 3.0f); p.setParameter (0, "", 3.0f); }, {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto plugin = makePlugin();
        // Starting from tuned values makes an ignored event tell apart from one that puts the
        // parameter back to its default.
        applyTunedSettings (*plugin);
        row.send (*plugin);
        const auto got = runFrames (*plugin, 1, 512);

        auto reference = makePlugin();
        applyTunedSettings (*reference);

        // An empty function would throw if called. Skipping it leaves the reference at the tuned
        // settings, which is what an ignored value should lead to.
        if (row.sameAs)
            row.sameAs (*reference);

        const auto expected = runFrames (*reference, 1, 512);

        EXPECT_TRUE (isFinite (got));
        EXPECT_EQ (firstDifference (got, expected), -1);
        EXPECT_EQ (plugin->saveStateString(), reference->saveStateString());
    }
}

//==============================================================================
TEST (Lv2State, SavedAndRestoredThroughThePluginAndThroughLilv)
{
    auto tuned = makePlugin();
    applyTunedSettings (*tuned);
    tuned->setParameter (0, "bypass", 0.0f);
    // Bypass was merely queued by setParameter. Without this frame, the state would be saved
    // before the change had reached the plug-in.
    runFrames (*tuned, 1, 1);
    const auto saved = tuned->saveStateString();
    ASSERT_FALSE (saved.empty());

    auto restored = makePlugin();
    EXPECT_EQ (restored->restoreStateString (saved), LV2_STATE_SUCCESS);
    // The restored state is saved again before anything has been played, so a restore has to take
    // effect without a run.
    EXPECT_EQ (restored->saveStateString(), saved);
    runFrames (*restored, 0, 1);
    // Exact comparison works because 4.0, -6.5 and 0.0 have exact float and double forms. at()
    // throws if the plug-in never reported the parameter.
    EXPECT_EQ (restored->knownValues().at ("tone"), 4.0);
    EXPECT_EQ (restored->knownValues().at ("amount"), -6.5);
    EXPECT_EQ (restored->knownValues().at ("bypass"), 0.0);

    const auto turtle = tuned->saveWithLilv();
    EXPECT_NE (turtle.find (lv2::stateKey), std::string::npos) << turtle;
    auto throughLilv = makePlugin();
    ASSERT_TRUE (throughLilv->restoreWithLilv (turtle));
    EXPECT_EQ (throughLilv->saveStateString(), saved);

    // The two instances have different pasts: one has played two frames, the other none. The
    // comparison thus also requires that those frames leave no trace in the output.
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
    // Must come before the comparison and the copy below, which both read block.size() bytes from
    // the VST3 state.
    ASSERT_GE (vst3State.size(), block.size());
    EXPECT_TRUE (std::equal (block.begin(), block.end(), vst3State.begin()));

    // That block, taken from the VST3 state, restores the same values in the LV2.
    auto restored = makePlugin();
    // The VST3 state may go on after the processor's block, so it is cut to that block's length
    // before it goes into an LV2 string.
    const std::vector<uint8_t> vst3Block (vst3State.begin(), vst3State.begin() + (ptrdiff_t) block.size());
    EXPECT_EQ (restored->restoreStateString (lv2::toJuceBase64 (vst3Block)), LV2_STATE_SUCCESS);
    runFrames (*restored, 0, 1);

    for (const auto& s : tunedSettings)
        EXPECT_EQ (restored->knownValues().at (s.id), (double) s.value) << s.id;

    EXPECT_EQ (savedBlock (*restored), block);
}

TEST (Lv2State, DamagedTruncatedForeignAndOversizedStringsChangeNothing)
{
    auto good = makePlugin();
    applyTunedSettings (*good);
    const auto goodString = good->saveStateString();
    const auto goodBlock = savedBlock (*good);
    ASSERT_FALSE (goodBlock.empty());

    // As long as a real block but with other contents, so the length alone can't give it away. The
    // pattern wraps at 256: byte 0 is 11, byte 1 is 48 and byte 7 is 270 - 256 = 14.
    auto garbage = goodBlock;
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = (uint8_t) (i * 37 + 11);

    auto oversizedBlock = goodBlock;
    oversizedBlock.resize (8 * 1024 * 1024, 'x');

    auto& urids = good->urids();
    const auto stringType = urids.map (LV2_ATOM__String);
    // Adds the terminating zero that belongs to an LV2 string's value. The row without one builds
    // its value by hand.
    const auto asValue = [] (const std::string& text) { std::vector<char> v (text.begin(), text.end()); v.push_back (0); return v; };

    // `restores` stays false unless a row sets it; such a row expects the good settings afterwards
    // instead of unchanged ones.
    struct Row { std::string name; std::vector<lv2::StoredProperty> properties; bool restores = false; };
    // Where it can, a row damages one thing and keeps the rest good: "2x8" is followed by the real
    // characters, and the foreign key carries a whole valid block. The row without a terminating
    // zero takes the first 40 characters, so the good string must be at least that long.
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
        { "under a foreign key", { { "urn:example:other:StateString", stringType, asValue (lv2::toJuceBase64 (goodBlock)), 0 } } },
        { "no properties at all", {} },
        { "bytes that are no state", { { lv2::stateKey, stringType, asValue (lv2::toJuceBase64 (garbage)), 0 } } },
        { "oversized: 8 MiB that are no state", { { lv2::stateKey, stringType, asValue (lv2::toJuceBase64 (std::vector<uint8_t> (8 * 1024 * 1024, 'x'))), 0 } } },
        // As in the VST3: what follows a whole block is not read.
        { "oversized: a whole block, then 8 MiB", { { lv2::stateKey, stringType, asValue (lv2::toJuceBase64 (oversizedBlock)), 0 } }, true },
        { "a program beyond the list", { { "urn:studioquarn:xrtuvren:Program", urids.map (LV2_ATOM__Int), { 9, 0, 0, 0 }, 0 } } },
    };

    // Truncated anywhere, the string restores nothing (the processor's block is checked whole).
    for (const size_t cut : { (size_t) 1, (size_t) 4, goodString.size() / 2, goodString.size() - 2, goodString.size() - 1 })
        rows.push_back ({ "cut to " + std::to_string (cut) + " characters",
                          { { lv2::stateKey, stringType, asValue (goodString.substr (0, cut)), 0 } } });

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto plugin = makePlugin();
        // A new instance has the defaults, while the good string holds tuned values. Unchanged and
        // restored can therefore be told apart.
        const auto before = plugin->saveStateString();
        // The status returned isn't looked at; what counts is the state that is left afterwards.
        plugin->restore (row.properties);
        EXPECT_EQ (plugin->saveStateString(), row.restores ? goodString : before);
        EXPECT_TRUE (isFinite (runFrames (*plugin, 0, 512)));
    }
}

//==============================================================================
namespace
{
    /** The test's own connection to the X server, to size and read the host's windows. */
    struct TestDisplay
    {
        // With a null name, Xlib takes the display from the DISPLAY variable. The pointer is null
        // if the connection fails, and the methods below don't check it, so the test asserts it
        // first.
        TestDisplay() : display (XOpenDisplay (nullptr)) {}
        // The connection is owned here, so the object must not be copied: each copy would close it
        // again.
        ~TestDisplay() { if (display != nullptr) XCloseDisplay (display); }

        void resize (unsigned long window, int width, int height)
        {
            XResizeWindow (display, (::Window) window, (unsigned) width, (unsigned) height);
            // Waits until the server has carried out the resize. Xlib buffers requests, and the
            // plug-in's work on another connection could otherwise get ahead of this one.
            XSync (display, False);
        }

        // Row by row from the top left. An empty result means that no image could be read, which
        // `settled` takes as not ready yet.
        std::vector<uint32_t> pixels (unsigned long window, int width, int height)
        {
            std::vector<uint32_t> result;
            auto* image = XGetImage (display, (::Window) window, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);

            if (image == nullptr)
                return result;

            // The mask keeps the 24 colour bits. The top byte may hold padding, which would
            // otherwise make equal pictures differ.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    result.push_back ((uint32_t) XGetPixel (image, x, y) & 0xffffffu);

            // XGetImage hands the image over to the caller, and this frees it together with its
            // data.
            XDestroyImage (image);
            return result;
        }

        Display* display;
    };

    void savePicture (const std::vector<uint32_t>& pixels, int width, int height, const std::string& name)
    {
        std::ofstream file (name, std::ios::binary);
        // The header of a binary PPM: size, then the highest channel value, then three bytes for
        // each pixel.
        file << "P6\n" << width << " " << height << "\n255\n";

        // Stops at whichever is shorter, so an incomplete picture gives a short file instead of a
        // read past the end. A pixel 0x123456 is written as the bytes 0x12, 0x34, 0x56.
        for (size_t i = 0; i < (size_t) (width * height) && i < pixels.size(); ++i)
            file << (char) (pixels[i] >> 16) << (char) (pixels[i] >> 8) << (char) pixels[i];
    }

    /** Pixels that stop changing: the editor has painted what it shows. */
    template <typename Read, typename Idle>
    std::vector<uint32_t> settled (Read&& read, Idle&& idle)
    {
        // Two equal reads in a row, with 100 ms of idling between them, count as settled. Empty
        // reads don't count even if they are equal. After 40 attempts, about four seconds of
        // idling, the test is marked as failed and the last read is returned.
        auto previous = read();

        for (int attempt = 0; attempt < 40; ++attempt)
        {
            // `idle` has to keep the editor's events going, not just wait, or nothing would be
            // painted between the reads.
            idle (100);
            auto current = read();

            if (current == previous && ! current.empty())
                return current;

            previous = std::move (current);
        }

        ADD_FAILURE() << "the editor never stopped changing";
        return previous;
    }
}

TEST (Lv2Editor, ShowsTheSamePixelsAsTheVst3Editor)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (scripts/test.sh starts Xvfb)";
    TestDisplay display;
    ASSERT_NE (display.display, nullptr);

    // The second height is four times the first, so the comparison also covers a much enlarged
    // editor.
    for (const int height : { 580, 2320 })
    {
        SCOPED_TRACE ("height " + std::to_string (height));
        // Keeps the proportions of 220 to 580: the heights give widths of 220 and 880.
        const auto width = (int) std::lround (height * 220.0 / 580.0);

        Vst3 vst3 (512);
        ASSERT_TRUE (vst3.instance.openEditor());
        const auto vst3Window = (unsigned long) reinterpret_cast<uintptr_t> (vst3.instance.editorWindow());
        // The window is resized first and the view told afterwards, so that the new size is
        // already in place when the view lays itself out.
        display.resize (vst3Window, width, height);
        Steinberg::ViewRect rect (0, 0, width, height);
        vst3.instance.editorView()->onSize (&rect);
        const auto vst3Pixels = settled ([&] { return display.pixels (vst3Window, width, height); },
                                         [&] (int ms) { raw::HostContext::get().pumpEvents (ms); });
        // The pixels are already copied, so this window can go before the LV2 editor opens.
        vst3.instance.closeEditor();

        auto plugin = makePlugin();
        lv2::Editor editor (*plugin);
        ASSERT_TRUE (editor.isOpen());
        // Gives the editor time to handle its opening events before it is resized.
        editor.idle (300);
        editor.resize (width, height);
        // Until the editor has reached the requested size, the read gives an empty list. A picture
        // at the old size therefore can't be taken as settled.
        const auto lv2Pixels = settled ([&] { return editor.size() == std::make_pair (width, height) ? editor.pixels() : std::vector<uint32_t>{}; },
                                        [&] (int ms) { editor.idle (ms); });

        ASSERT_EQ (editor.size(), std::make_pair (width, height));
        // Two empty or equally short pictures would compare equal, so the number of pixels is
        // checked by itself.
        EXPECT_EQ (lv2Pixels.size(), (size_t) (width * height));
        EXPECT_TRUE (lv2Pixels == vst3Pixels);

        // The names carry the height, so a failure at one size doesn't overwrite the pictures of
        // the other. They have no directory and go to the current one.
        if (lv2Pixels != vst3Pixels)
        {
            // Both pictures, for a person to look at.
            savePicture (vst3Pixels, width, height, "editor-vst3-" + std::to_string (height) + ".ppm");
            savePicture (lv2Pixels, width, height, "editor-lv2-" + std::to_string (height) + ".ppm");
        }
    }
}
