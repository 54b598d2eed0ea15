// The built bundle driven by a host that misbehaves the way real hosts and damaged project
// files do. Every row must leave the host process alive, the audio finite after finite
// input and, where the data was unusable, the plug-in's state as it was.

#include "AutomationPatterns.h"
#include "RawHost.h"
#include "RealtimeCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <tuple>
#include <optional>
#include <thread>
#include <atomic>
#include <chrono>

using namespace tuvren::raw;
using Steinberg::int32;
using Steinberg::tresult;
using Steinberg::kResultOk;
using Steinberg::kResultTrue;

namespace
{
    // Drives instances of the plug-in through the raw VST3 interfaces and judges each by what
    // comes out: audio samples, saved state bytes and controller values. Most tests pair the
    // instance under test with a fresh reference that reaches the same values in a plainer way,
    // such as a host that splits its blocks itself, and then demand exact equality. Values go in
    // through the queues of process calls or through the controller, and events are pumped where
    // the controller or the editor has to catch up before it is read. The real-time counter is
    // shared by the whole process, so a test resets it and counts just around the call it
    // measures.
    constexpr double sampleRate = 48000.0;
    // Serves both as a hostile input value and, in the expected columns of the tables, as the mark
    // for "unchanged". NaN is not equal to itself, so those columns are tested with std::isnan.
    constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();

    // Gives each row of a table its own instance, so that no parameter value or filter memory
    // carries over from the row before.
    std::unique_ptr<PluginInstance> makeInstance()
    {
        return std::make_unique<PluginInstance> (defaultModulePath());
    }

    /** Runs one block of the test signal and returns the first two output channels. */
    std::vector<std::vector<float>> render (PluginInstance& plugin, int numSamples, Steinberg::Vst::IParameterChanges* changes = nullptr)
    {
        // The signal starts from position 0 on each call, so two calls in a row feed the same
        // input twice. What differs between their outputs comes from the state the plug-in carried
        // over, which is why some tests render a second block without changes.
        AudioBuses buses (2, 2, numSamples);
        buses.fillWithSignal (0);
        // EXPECT and not ASSERT: an ASSERT returns without a value, which a function that returns
        // one cannot do.
        EXPECT_EQ (plugin.process (buses, numSamples, changes), kResultTrue);
        EXPECT_TRUE (buses.outputsAreFinite());
        return buses.outputs;
    }

    // Sends the value as a parameter flush. A default ProcessData has zero samples and no buses,
    // so the processor takes the value without any audio passing through its filters, and a render
    // afterwards still starts from silence. The callers prepare the instance first.
    void setParameter (PluginInstance& plugin, Steinberg::Vst::ParamID id, double value)
    {
        // ProcessData holds a mere pointer to the changes, so they have to live until process
        // returns.
        ParameterChanges changes;
        changes.add (id, 0, value);
        Steinberg::Vst::ProcessData flush;
        flush.inputParameterChanges = &changes;
        EXPECT_EQ (plugin.process (flush), kResultTrue);
    }

    /** An instance whose every parameter differs from the defaults, and its saved state. */
    std::vector<uint8_t> tunedState()
    {
        // The result serves as the "fully restored" pattern for the state tests. A parameter left
        // at its default here could fail to restore without any comparison noticing.
        auto plugin = makeInstance();
        plugin->start (sampleRate, 512);
        setParameter (*plugin, ParamIds::tone, 4.0 / 11.0);
        setParameter (*plugin, ParamIds::amount, 0.675);
        setParameter (*plugin, ParamIds::output, 0.575);
        setParameter (*plugin, ParamIds::bypass, 0.0);
        // The host's bypass is saved in the trailer and the other values in the processor's block,
        // so this value is what tells the two parts of a restore apart.
        setParameter (*plugin, ParamIds::hostBypass, 1.0);
        return plugin->saveState();
    }

    /** The processor's own block at the start of a saved state: 8 header bytes, text, zero. */
    size_t processorBlockSize (const std::vector<uint8_t>& state)
    {
        // The length is read from bytes 4 to 7. A text of 200 bytes, for example, gives a block of
        // 8 + 200 + 1 = 209 bytes. The state must hold at least 8 bytes.
        uint32_t textLength = 0;
        std::memcpy (&textLength, state.data() + 4, 4);
        return 8 + textLength + 1;
    }

    // Takes the bytes by value, so one tuned state can serve many damaged rows and stay intact
    // itself. The four bytes from the offset on must lie inside the data, as nothing checks it.
    std::vector<uint8_t> withUint32At (std::vector<uint8_t> bytes, size_t offset, uint32_t value)
    {
        std::memcpy (bytes.data() + offset, &value, 4);
        return bytes;
    }

    // As withUint32At, for the 8-byte fields of the trailer: its reserved word and its size.
    std::vector<uint8_t> withUint64At (std::vector<uint8_t> bytes, size_t offset, uint64_t value)
    {
        std::memcpy (bytes.data() + offset, &value, 8);
        return bytes;
    }

    // Works on a copy of the first argument, so both inputs stay usable for further rows.
    std::vector<uint8_t> concat (std::vector<uint8_t> a, const std::vector<uint8_t>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    // Adds no terminating zero. The trailer's identifier at the end of a state has none; where a
    // serialised name needs one, the caller appends it.
    std::vector<uint8_t> bytesOf (const std::string& text) { return { text.begin(), text.end() }; }

    /** A trailer in the client's framing around the given private data. */
    std::vector<uint8_t> trailerAround (const std::vector<uint8_t>& privateData)
    {
        // The framing is 8 reserved bytes, the private data, its size in 8 bytes and the 15
        // letters of the identifier. Private data of n bytes thus makes a trailer of n + 31 bytes,
        // the sum on which the size rows of DamagedAndHostileStates are built.
        std::vector<uint8_t> trailer (8, 0);
        trailer.insert (trailer.end(), privateData.begin(), privateData.end());
        const auto size = (uint64_t) privateData.size();
        // Grows first and takes the data pointer afterwards, since growing may move the bytes.
        trailer.resize (trailer.size() + 8);
        std::memcpy (trailer.data() + trailer.size() - 8, &size, 8);
        return concat (trailer, bytesOf ("JUCEPrivateData"));
    }

    /** Serialised value trees that lie about their counts or nest without end. */
    std::vector<uint8_t> hostileTree (const std::string& kind)
    {
        // A tree is written as its type name with a terminating zero, the number of properties,
        // the properties, the number of children and the children. Each kind below follows this
        // layout up to one false or endless claim and stops there, so that the reader believes the
        // claim if it checks nothing.
        std::vector<uint8_t> tree = bytesOf ("JUCEPrivateData");
        tree.push_back (0);

        // A compressed integer is a byte that tells how many value bytes follow, then those bytes
        // with the lowest first. 0x7fffffff becomes 4, ff, ff, ff, 7f; in the short lists below, 0
        // is the single byte 0 and 1 is the pair 1, 1.
        const auto compressedInt = [] (uint32_t v) { return std::vector<uint8_t> { 4, (uint8_t) v, (uint8_t) (v >> 8), (uint8_t) (v >> 16), (uint8_t) (v >> 24) }; };

        if (kind == "huge property count")
            return concat (tree, compressedInt (0x7fffffff));

        // The single 0 says "no properties", so that the reader gets as far as the child count.
        if (kind == "huge child count")
            return concat (concat (tree, { 0 }), compressedInt (0x7fffffff));

        // A property count of 1, then the property's name with its terminating zero. The value is
        // left for the kinds below to add.
        const std::vector<uint8_t> oneProperty { 1, 1, 'B', 'y', 'p', 'a', 's', 's', 0 };
        constexpr uint8_t arrayMarker = 7, binaryMarker = 8;

        // A value starts with its length in bytes, then its type marker. This one claims nearly 2
        // GB and ends right after the marker, so a reader that allocates by the claimed length
        // asks for all of it.
        if (kind == "huge binary property")
            return concat (concat (tree, oneProperty), concat (compressedInt (0x7ffffff0), { binaryMarker }));

        // The value's own length is honest: 6 bytes, being the marker and the 5 bytes of the
        // compressed element count. The false claim is the count itself, with no element behind
        // it.
        if (kind == "huge array property")
            return concat (concat (tree, oneProperty), concat ({ 1, 6, arrayMarker }, compressedInt (0x7fffffff)));

        if (kind == "deeply nested children")
        {
            // The root has no properties and one child. Each round below adds a child named T,
            // again with no properties and one child, so 5 bytes make a level and 100000 levels
            // need just 500000 bytes. A reader that calls itself for each level uses up its stack
            // long before the data ends.
            auto nested = concat (tree, { 0, 1, 1 });

            for (int i = 0; i < 100000; ++i)
                nested.insert (nested.end(), { 'T', 0, 0, 1, 1 });

            return nested;
        }

        if (kind == "deeply nested arrays")
        {
            auto nested = concat (tree, oneProperty);

            // Each round is a value of claimed length 2, the array marker and an element count of
            // 1, whose element is the next round. It aims at the recursion in reading values,
            // where the kind above aims at the one in reading children.
            for (int i = 0; i < 100000; ++i)
                nested.insert (nested.end(), { 1, 2, arrayMarker, 1, 1 });

            return nested;
        }

        // An unknown kind falls through to here and gives just the type name, so the names in the
        // test's list must match the ones above letter for letter.
        return tree;
    }

    // A saved state has two parts that can be accepted or refused independently, the processor's
    // block and the trailer, hence four outcomes.
    enum class Outcome
    {
        unchanged,      // nothing changed: parameters and host bypass as before
        parametersOnly, // the processor's block restored, the host bypass as before
        hostBypassOnly, // the client's trailer restored, the processor's block unusable
        restored        // everything restored, host bypass included
    };

    std::string toString (Outcome o)
    {
        switch (o)
        {
            case Outcome::unchanged:      return "unchanged";
            case Outcome::parametersOnly: return "parameters only";
            case Outcome::hostBypassOnly: return "host bypass only";
            case Outcome::restored:       return "restored";
        }

        // Reached only by a value that is not an enumerator. The switch has no default case, so
        // compilers can warn when a new outcome is not handled.
        return {};
    }

    /** What a restore did, judged by what the instance saves afterwards. */
    Outcome outcomeOf (PluginInstance& plugin, const std::vector<uint8_t>& before, const std::vector<uint8_t>& tuned)
    {
        // The comparisons run from the strictest to the loosest: the whole old state, the whole
        // tuned state, then the processor's block alone. Judging by the bytes saved afterwards,
        // not by the result of the restore call, also catches a restore that reports one thing and
        // does another.
        const auto after = plugin.saveState();
        const auto blockSize = processorBlockSize (tuned);

        if (after == before)
            return Outcome::unchanged;

        if (after == tuned)
            return Outcome::restored;

        // The block is the old one but the whole is not, so the change lies in the trailer. The
        // equal sizes are also what keeps std::equal inside the new state.
        if (after.size() == before.size() && std::equal (before.begin(), before.begin() + (long) processorBlockSize (before), after.begin()))
            return Outcome::hostBypassOnly;

        // What is left must carry the tuned block at its start; if not, the restore has mixed old
        // and new values and the test fails. The size is compared first, so that std::equal does
        // not read past a shorter state.
        EXPECT_TRUE (after.size() >= blockSize && std::equal (tuned.begin(), tuned.begin() + (long) blockSize, after.begin()))
            << "the state is neither the old one nor the restored one";
        return Outcome::parametersOnly;
    }

    /** The controller must show what the processor holds. */
    void expectControllerMatchesState (PluginInstance& plugin, PluginInstance& reference)
    {
        // Compares exactly, without a tolerance, so the reference has to have got its values with
        // the same precision.
        for (auto id : { ParamIds::tone, ParamIds::amount, ParamIds::output, ParamIds::bypass, ParamIds::hostBypass })
            EXPECT_EQ (plugin.normalised (id), reference.normalised (id)) << "parameter " << id;
    }
}

//==============================================================================
TEST (RawHostBlocks, ProcessNeitherAllocatesNorLocksUnderAnyAutomation)
{
    // The fixed seed gives the same points in each run. The generator runs on from kind to kind,
    // so adding a kind or changing their order changes the points of those after it.
    std::mt19937 random (40);

    for (const auto kind : AutomationPatterns::allKinds)
    {
        SCOPED_TRACE (AutomationPatterns::nameOf (kind));
        auto plugin = makeInstance();
        plugin->start (sampleRate, 256);
        // A first block outside the count. The test measures the 40 calls after it and leaves out
        // whatever the very first call does.
        AudioBuses first (2, 2, 256);
        first.fillWithSignal (0);
        ASSERT_EQ (plugin->process (first, 256), kResultTrue);

        for (int call = 0; call < 40; ++call)
        {
            const auto length = (int32) AutomationPatterns::lengthFor (kind, call, 256, random);
            ParameterChanges changes;

            // The queues and the buffers are filled before the counting starts, as building them
            // allocates memory in the test itself.
            for (const auto& point : AutomationPatterns::pointsFor (kind, (uint32_t) length, random))
                changes.add (point.parameter->vst3Id, (int32) point.time, point.parameter->normalised (point.plain));

            AudioBuses buses (2, 2, length);
            // Each call starts 1024 positions further on in the signal, whatever the block's
            // length. The audio is not compared here, so gaps between the blocks do no harm.
            buses.fillWithSignal (call * 1024);
            RealtimeCounter::reset();
            {
                // The inner braces end the count before the checks below, so what those checks do
                // is not charged to the plug-in.
                const RealtimeCounter::ScopedCount counting;
                ASSERT_EQ (plugin->process (buses, length, &changes), kResultTrue);
            }
            ASSERT_EQ (RealtimeCounter::allocations(), 0) << "call " << call;
            ASSERT_EQ (RealtimeCounter::locks(), 0) << "call " << call;
        }
    }
}

TEST (RawHostBlocks, LongerThanAnnouncedAreProcessedInLegalPiecesWithoutAllocating)
{
    struct Row { int32 announced; int32 sent; };
    // Each row pairs the size given at setup with the size really sent. 0 and -5 are sizes no
    // block can have, and 4096 for 4096 is the honest host as a control.
    const Row rows[] { { 64, 4096 }, { 1, 300 }, { 0, 512 }, { -5, 256 }, { 1000, 8192 }, { 4096, 4096 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("announced " + std::to_string (row.announced) + ", sent " + std::to_string (row.sent));

        auto misbehaving = makeInstance();
        misbehaving->start (sampleRate, row.announced);
        AudioBuses buses (2, 2, row.sent);
        buses.fillWithSignal (0);

        RealtimeCounter::reset();
        {
            // Unlike in the test above no block has gone before, so an allocation in the very
            // first process call would count as well.
            const RealtimeCounter::ScopedCount counting;
            ASSERT_EQ (misbehaving->process (buses, row.sent), kResultTrue);
        }
        EXPECT_EQ (RealtimeCounter::allocations(), 0);

        // The same audio in blocks no longer than the announced size.
        auto legal = makeInstance();
        // An announced 0 or -5 becomes 1, so the reference for those rows plays one sample per
        // call: 512 calls for the row { 0, 512 }. For { 1000, 8192 } it takes eight pieces of 1000
        // and a last one of 192.
        const auto piece = std::max (1, row.announced);
        legal->start (sampleRate, piece);
        AudioBuses whole (2, 2, row.sent);
        whole.fillWithSignal (0);

        for (int start = 0; start < row.sent; start += piece)
        {
            const auto n = std::min (piece, row.sent - start);
            AudioBuses part (2, 2, n);
            // Starting at the piece's own position makes the pieces join into the very signal that
            // the long block carries.
            part.fillWithSignal (start);
            ASSERT_EQ (legal->process (part, n), kResultTrue);

            for (int ch = 0; ch < 2; ++ch)
                std::copy (part.outputs[(size_t) ch].begin(), part.outputs[(size_t) ch].end(), whole.outputs[(size_t) ch].begin() + start);
        }

        // Exact equality of the samples: where the plug-in cuts a long block must leave no trace
        // in the audio.
        EXPECT_EQ (buses.outputs, whole.outputs);
    }
}

TEST (RawHostBlocks, CallsOutOfOrderAndOddBuffersKeepTheHostAlive)
{
    using Steinberg::Vst::ProcessData;

    // The rows share no expected value, as the calls differ too much. Each makes its own checks,
    // and some have none beyond coming back from the call.
    struct Row
    {
        const char* name;
        std::function<void (PluginInstance&)> run;
    };

    const auto processBlock = [] (PluginInstance& p, bool expectFinite = true)
    {
        // 128 samples whatever was set up before. In the rows that announce 64 the block is also
        // too long, so both faults meet in one call.
        AudioBuses buses (2, 2, 128);
        buses.fillWithSignal (0);
        // The result is not checked: before setup or activation the plug-in may refuse the block
        // or play it, as long as the output holds finite numbers.
        p.process (buses, 128);

        if (expectFinite)
            EXPECT_TRUE (buses.outputsAreFinite());
    };

    // A stereo arrangement, and the host sends this many channels each way regardless.
    const auto processChannels = [] (PluginInstance& p, int channels)
    {
        // The arrangement is left as it is, so only the channel counts of the buffers tell the
        // plug-in what it was really given. 6 tempts it to use channels it has not prepared, 1 to
        // read a second pointer that is not there.
        p.start (sampleRate, 128);
        AudioBuses buses (channels, channels, 128);
        buses.fillWithSignal (0);
        p.process (buses, 128);
        EXPECT_TRUE (buses.outputsAreFinite());
    };

    // The host deactivates one of the two buses and hands over buffers for the other only.
    const auto processWithOneBus = [] (PluginInstance& p, bool inputOnly)
    {
        using namespace Steinberg::Vst;
        // Done before start, because VST3 lets a host switch buses only while the component is
        // inactive.
        p.component().activateBus (kAudio, kInput, 0, inputOnly);
        p.component().activateBus (kAudio, kOutput, 0, ! inputOnly);
        p.start (sampleRate, 128);

        AudioBuses buses (inputOnly ? 2 : 0, inputOnly ? 0 : 2, 128);
        // Built by hand so that the missing bus really is missing: its count stays 0 and its
        // pointer null, the defaults of ProcessData.
        ProcessData data;
        data.numSamples = 128;
        (inputOnly ? data.numInputs : data.numOutputs) = 1;
        (inputOnly ? data.inputs : data.outputs) = inputOnly ? &buses.inputBus : &buses.outputBus;
        p.process (data);

        // With the input bus alone there is no output to look at, and the row just has to survive
        // the call.
        if (! inputOnly)
            EXPECT_TRUE (buses.outputsAreFinite());
    };

    const Row rows[] {
        { "process before setupProcessing", [&] (PluginInstance& p) { processBlock (p); } },
        { "process before setActive", [&] (PluginInstance& p) { p.setup (sampleRate, 64); processBlock (p); } },
        { "setProcessing without activation", [&] (PluginInstance& p)
          {
              p.setup (sampleRate, 64);
              p.processor().setProcessing (true);
              processBlock (p);
          } },
        { "activation twice, deactivation twice", [&] (PluginInstance& p)
          {
              p.setup (sampleRate, 256);
              p.component().setActive (true);
              p.component().setActive (true);
              processBlock (p);
              p.component().setActive (false);
              p.component().setActive (false);
              processBlock (p);
          } },
        { "zero-sample flush with no buffers", [&] (PluginInstance& p)
          {
              p.start (sampleRate, 128);
              ParameterChanges changes;
              changes.add (ParamIds::amount, 0, 0.25);
              ProcessData flush;
              flush.inputParameterChanges = &changes;
              // Taken before the flush. The state must differ afterwards, which shows that a call
              // of zero samples still applies its points. This needs a value for amount that is
              // not the default.
              const auto before = p.saveState();
              EXPECT_EQ (p.process (flush), kResultTrue);
              EXPECT_NE (p.saveState(), before);
          } },
        { "null channel array on the input bus", [&] (PluginInstance& p)
          {
              p.start (sampleRate, 128);
              AudioBuses buses (2, 2, 128);
              // The bus still exists, but its array of channel pointers does not. A check of the
              // single pointers alone would already read through null here.
              buses.inputBus.channelBuffers32 = nullptr;
              p.process (buses, 128);
              EXPECT_TRUE (buses.outputsAreFinite());
          } },
        { "null channel pointers on both buses", [&] (PluginInstance& p)
          {
              p.start (sampleRate, 128);
              AudioBuses buses (2, 2, 128);
              // One side is missing on each bus, and not the same one, so neither channel has both
              // its input and its output.
              buses.inputPointers[1] = nullptr;
              buses.outputPointers[0] = nullptr;
              p.process (buses, 128);
          } },
        { "samples but no buses", [&] (PluginInstance& p)
          {
              p.start (sampleRate, 128);
              ProcessData data;
              data.numSamples = 128;
              EXPECT_EQ (p.process (data), kResultTrue);
          } },
        { "deactivated input bus", [&] (PluginInstance& p) { processWithOneBus (p, false); } },
        { "deactivated output bus", [&] (PluginInstance& p) { processWithOneBus (p, true); } },
        { "more channels than the arrangement", [&] (PluginInstance& p) { processChannels (p, 6); } },
        { "fewer channels than the arrangement", [&] (PluginInstance& p) { processChannels (p, 1); } },
        { "negative sample count", [&] (PluginInstance& p)
          {
              p.start (sampleRate, 128);
              AudioBuses buses (2, 2, 128);
              // The buffers are real and 128 samples long. A count of -64 taken as unsigned would
              // run far past them, so the call must be refused.
              EXPECT_NE (p.process (buses, -64), kResultTrue);
          } },
        { "64-bit samples requested", [&] (PluginInstance& p)
          {
              EXPECT_NE (p.processor().canProcessSampleSize (Steinberg::Vst::kSample64), kResultTrue);
              // The refusal is checked, and then the row goes on as a host would that ignores it:
              // it activates the component and sends 64-bit blocks all the same.
              EXPECT_NE (p.setup (sampleRate, 128, Steinberg::Vst::kSample64), kResultTrue);
              p.component().setActive (true);
              std::vector<double> left (128, 0.5), right (128, -0.5);
              double* pointers[] { left.data(), right.data() };
              Steinberg::Vst::AudioBusBuffers bus;
              bus.numChannels = 2;
              bus.channelBuffers64 = pointers;
              ProcessData data;
              data.symbolicSampleSize = Steinberg::Vst::kSample64;
              data.numSamples = 128;
              data.numInputs = data.numOutputs = 1;
              // One bus serves as input and output, so the block is also in place. A plug-in that
              // read these pointers as 32-bit ones would take doubles for floats.
              data.inputs = data.outputs = &bus;
              p.process (data);
              processBlock (p); // 32-bit processing still works afterwards
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto plugin = makeInstance();
        row.run (*plugin);
    }
}

TEST (RawHostBlocks, InPlaceAndSeparateBuffersGiveTheSameAudio)
{
    auto separate = makeInstance();
    auto inPlace = makeInstance();
    separate->start (sampleRate, 256);
    inPlace->start (sampleRate, 256);

    AudioBuses a (2, 2, 256);
    // The last argument makes the outputs share the input buffers, so the processed audio replaces
    // the input.
    AudioBuses b (2, 2, 256, true);
    a.fillWithSignal (0);
    b.fillWithSignal (0);
    ASSERT_EQ (separate->process (a, 256), kResultTrue);
    ASSERT_EQ (inPlace->process (b, 256), kResultTrue);

    // Compares with the inputs of the second set, since that is where in-place processing leaves
    // its result.
    EXPECT_EQ (a.outputs, b.inputs);
}

TEST (RawHostBlocks, BusArrangementsTheHostMayAskForOrIgnore)
{
    using namespace Steinberg::Vst::SpeakerArr;

    struct Row
    {
        const char* name;
        Steinberg::Vst::SpeakerArrangement in, out;
        int channelsIn, channelsOut;
        bool activateAgain; // false: the host processes without a new setActive after the change
    };

    const Row rows[] {
        { "mono", kMono, kMono, 1, 1, true },
        { "5.1", k51, k51, 6, 6, true },
        { "mono in, stereo out", kMono, kStereo, 1, 2, true },
        { "stereo in, 5.1 out", kStereo, k51, 2, 6, true },
        { "5.1 set after setupProcessing, no new activation", k51, k51, 6, 6, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto plugin = makeInstance();
        plugin->setup (sampleRate, 256);

        // Copies, because the call takes pointers to non-const arrangements and the rows are
        // const.
        auto in = row.in, out = row.out;
        plugin->processor().setBusArrangements (&in, 1, &out, 1);

        if (row.activateAgain)
        {
            plugin->component().setActive (true);
            plugin->processor().setProcessing (true);
        }

        // Whatever the plug-in answered, the host sends its own arrangement.
        AudioBuses buses (row.channelsIn, row.channelsOut, 256);
        buses.fillWithSignal (0);
        // The result is left unchecked, as the plug-in may have refused this arrangement. What
        // counts is that buffers of another width than it expects do no harm.
        plugin->process (buses, 256);
        EXPECT_TRUE (buses.outputsAreFinite());
    }
}

//==============================================================================
TEST (RawHostParameters, QueueValuesFromTheHost)
{
    struct Row
    {
        const char* name;
        std::vector<std::pair<int32, double>> points;
        double expected; // normalised value afterwards; NaN: unchanged
    };

    // Of points at one offset the last is picked first and judged afterwards: 0.4 followed by NaN
    // leaves the parameter unchanged, not at 0.4. Infinities count as unusable, like NaN, while
    // finite values out of range are clamped, -0.5 to 0 and 1.5 to 1. A negative offset is played
    // as offset 0.
    const Row rows[] {
        { "several points at offset 0: the last counts", { { 0, 0.2 }, { 0, 0.5 }, { 0, 0.7 } }, 0.7 },
        { "negative offset", { { -20, 0.6 } }, 0.6 },
        { "NaN", { { 0, notANumber } }, notANumber },
        { "NaN after a finite point at the same offset", { { 0, 0.4 }, { 0, notANumber } }, notANumber },
        { "+infinity", { { 0, infinity } }, notANumber },
        { "-infinity", { { 0, -infinity } }, notANumber },
        { "negative", { { 0, -0.5 } }, 0.0 },
        { "above one", { { 0, 1.5 } }, 1.0 },
    };

    for (const auto id : { ParamIds::tone, ParamIds::amount, ParamIds::output, ParamIds::bypass, ParamIds::hostBypass })
    {
        for (const auto& row : rows)
        {
            SCOPED_TRACE (std::string (row.name) + ", parameter " + std::to_string (id));

            auto plugin = makeInstance();
            auto reference = makeInstance();
            plugin->start (sampleRate, 128);
            reference->start (sampleRate, 128);

            // For an "unchanged" row the reference gets a queue object without points, so both
            // instances still receive the same kind of call.
            ParameterChanges changes, expected;

            for (const auto& [offset, value] : row.points)
                changes.add (id, offset, value);

            if (! std::isnan (row.expected))
                expected.add (id, 0, row.expected);

            EXPECT_EQ (render (*plugin, 128, &changes), render (*reference, 128, &expected));
            // A second block without points shows whether a value has stuck. It also brings out
            // filter memory that a rejected value may have disturbed without being heard in the
            // first block.
            EXPECT_EQ (render (*plugin, 128), render (*reference, 128));
            // Gives changes made in process calls the time to reach the controller, which is read
            // below.
            HostContext::get().pumpEvents (20);

            EXPECT_EQ (plugin->saveState(), reference->saveState());
            expectControllerMatchesState (*plugin, *reference);
        }
    }
}

TEST (RawHostParameters, PointsTakeEffectAtTheirSampleOffsets)
{
    struct Point { Steinberg::Vst::ParamID id; int32 offset; double value; };

    struct Row
    {
        const char* name;
        int32 announced, blockSize;
        std::vector<Point> sent;
        std::vector<Point> takesEffect; // what the host meant, in order: the block split here;
                                        // at blockSize: from the next block on
    };

    using namespace ParamIds;
    // Sent and effective points differ only in the rows about faulty offsets. In "offsets out of
    // order" the point at 32 comes after the one at 64 and is lifted to 64, where it replaces 0.8
    // as the last one: what is heard is 0.2 from sample 64 and 0.6 from sample 100. An offset of
    // 5000 in a block of 128 becomes 128, the first sample of the next call.
    const Row rows[] {
        { "offset 1", 128, 128, { { amount, 1, 0.9 } }, { { amount, 1, 0.9 } } },
        { "offset 31", 128, 128, { { output, 31, 0.8 } }, { { output, 31, 0.8 } } },
        { "offset N-1", 128, 128, { { tone, 127, 0.2 } }, { { tone, 127, 0.2 } } },
        { "several points in one queue", 128, 128,
          { { output, 0, 0.2 }, { output, 10, 0.5 }, { output, 64, 0.9 }, { output, 127, 0.1 } },
          { { output, 0, 0.2 }, { output, 10, 0.5 }, { output, 64, 0.9 }, { output, 127, 0.1 } } },
        { "several parameters at different offsets", 128, 128,
          { { hostBypass, 120, 1.0 }, { tone, 5, 0.0 }, { output, 90, 0.9 }, { amount, 40, 1.0 }, { bypass, 100, 0.0 } },
          { { tone, 5, 0.0 }, { amount, 40, 1.0 }, { output, 90, 0.9 }, { bypass, 100, 0.0 }, { hostBypass, 120, 1.0 } } },
        { "two parameters at one offset", 128, 128,
          { { tone, 50, 1.0 }, { amount, 50, 0.0 } }, { { tone, 50, 1.0 }, { amount, 50, 0.0 } } },
        // A faulty host: a point dated before an earlier one takes effect with it, and of
        // points at one offset the last counts.
        { "offsets out of order", 128, 128,
          { { output, 64, 0.8 }, { output, 32, 0.2 }, { output, 100, 0.6 } }, { { output, 64, 0.2 }, { output, 100, 0.6 } } },
        { "duplicate offsets", 128, 128,
          { { output, 40, 0.3 }, { output, 40, 0.9 } }, { { output, 40, 0.9 } } },
        { "NaN between points", 128, 128,
          { { output, 10, 0.3 }, { output, 50, notANumber }, { output, 90, 0.7 } }, { { output, 10, 0.3 }, { output, 90, 0.7 } } },
        // Hosts end a ramp with a point at the block's length: it takes effect after the block.
        { "offset at the block's end", 128, 128, { { output, 0, 0.2 }, { output, 128, 0.7 } }, { { output, 0, 0.2 }, { output, 128, 0.7 } } },
        { "offset beyond the block", 128, 128, { { amount, 5000, 0.3 } }, { { amount, 128, 0.3 } } },
        { "negative offset", 128, 128, { { tone, -20, 0.6 }, { tone, 64, 0.1 } }, { { tone, 0, 0.6 }, { tone, 64, 0.1 } } },
        { "points in a block longer than announced", 64, 256,
          { { output, 100, 0.2 }, { amount, 200, 0.9 }, { tone, 63, 0.5 } },
          { { tone, 63, 0.5 }, { output, 100, 0.2 }, { amount, 200, 0.9 } } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);

        auto plugin = makeInstance();
        plugin->start (sampleRate, row.announced);
        ParameterChanges changes;

        for (const auto& point : row.sent)
            changes.add (point.id, point.offset, point.value);

        AudioBuses buses (2, 2, row.blockSize);
        buses.fillWithSignal (0);

        RealtimeCounter::reset();
        {
            // The block with points is counted as the instance's first one, so splitting it may
            // not allocate even once.
            const RealtimeCounter::ScopedCount counting;
            ASSERT_EQ (plugin->process (buses, row.blockSize, &changes), kResultTrue);
        }
        EXPECT_EQ (RealtimeCounter::allocations(), 0);

        // And the next block, without points.
        AudioBuses nextBlock (2, 2, row.blockSize);
        // Continues the signal where the first block stopped. A point dated at or after the
        // block's end can be heard only here.
        nextBlock.fillWithSignal (row.blockSize);
        ASSERT_EQ (plugin->process (nextBlock, row.blockSize), kResultTrue);

        // The same audio from a host that splits the blocks itself and sends each value at
        // the start of its own call.
        auto reference = makeInstance();
        reference->start (sampleRate, row.blockSize);
        // The reference plays both blocks as one stretch, so a point at blockSize is just another
        // place to split.
        const auto length = 2 * row.blockSize;
        AudioBuses whole (2, 2, length);
        size_t next = 0;

        for (int32 start = 0; start < length;)
        {
            ParameterChanges atStart;

            // Collects what is due at this position, so two parameters at offset 50 go into the
            // same call. Afterwards the next offset lies beyond start, which means a piece has at
            // least one sample and the loop moves on. The list has to be sorted by offset for
            // this.
            for (; next < row.takesEffect.size() && row.takesEffect[next].offset <= start; ++next)
                atStart.add (row.takesEffect[next].id, 0, row.takesEffect[next].value);

            // For "offset 31" the pieces are 0 to 31 and 31 to 256. The last piece may thus be
            // longer than the size announced to the reference, which leans on
            // LongerThanAnnouncedAreProcessedInLegalPiecesWithoutAllocating.
            const auto end = next < row.takesEffect.size() ? row.takesEffect[next].offset : length;
            AudioBuses piece (2, 2, end - start);
            piece.fillWithSignal (start);
            ASSERT_EQ (reference->process (piece, end - start, &atStart), kResultTrue);

            for (size_t ch = 0; ch < 2; ++ch)
                std::copy (piece.outputs[ch].begin(), piece.outputs[ch].end(), whole.outputs[ch].begin() + start);

            start = end;
        }

        for (size_t ch = 0; ch < 2; ++ch)
        {
            // Joins the two blocks, so that one comparison covers the same 2 * blockSize samples
            // as the reference.
            buses.outputs[ch].insert (buses.outputs[ch].end(), nextBlock.outputs[ch].begin(), nextBlock.outputs[ch].end());
            EXPECT_EQ (buses.outputs[ch], whole.outputs[ch]) << "channel " << ch;
        }
        HostContext::get().pumpEvents (20);
        EXPECT_EQ (plugin->saveState(), reference->saveState());
        expectControllerMatchesState (*plugin, *reference);
    }
}

TEST (RawHostParameters, DensePointsOnBothLevelsSoundAsTheHostSplitReference)
{
    // Amount and output are played inside a piece: their points, interleaved in time across
    // the two queues, must still take effect exactly where the host put them.
    struct Point { Steinberg::Vst::ParamID id; int32 offset; double value; };
    struct Row { const char* name; int32 announced, blockSize; std::vector<Point> sent; };

    // A fixed seed, so that a failing row fails again with the same points.
    std::mt19937 random (46);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    // All points of amount come before those of output, so the two are interleaved by their
    // offsets alone and not by the order in which they are added.
    const auto everyN = [&] (int n, int32 length)
    {
        std::vector<Point> points;

        for (int32 t = 0; t < length; t += n)
            points.push_back ({ ParamIds::amount, t, unit (random) });

        // With n = 3 amount has its points at 0, 3, 6 and output at 1, 4, 7, so no split serves
        // both. With n = 1 both start at 0 and share each sample.
        for (int32 t = n > 1 ? 1 : 0; t < length; t += n)
            points.push_back ({ ParamIds::output, t, unit (random) });

        return points;
    };

    const auto randomPoints = [&] (int32 length)
    {
        std::vector<Point> points;
        std::uniform_int_distribution<int32> offset (0, length - 1);

        for (const auto id : { ParamIds::amount, ParamIds::output })
        {
            std::vector<int32> offsets (300);
            for (auto& o : offsets)
                o = offset (random);
            // Sorting is needed for the comparison to hold: a point dated before an earlier one
            // would be played with that one, and the reference below, which goes by the offsets
            // alone, does not imitate this.
            std::sort (offsets.begin(), offsets.end()); // duplicates among them: the last counts

            for (const auto o : offsets)
                points.push_back ({ id, o, unit (random) });
        }

        return points;
    };

    // Three points on every sample of each: more than the block holds, the last of each counting.
    const auto thricePerSample = [&] (int32 length)
    {
        // For a block of 1024 samples this makes 3072 points for each parameter, and two of every
        // three are overruled by a later one at the same offset.
        std::vector<Point> points;

        for (const auto id : { ParamIds::output, ParamIds::amount })
            for (int32 t = 0; t < length; ++t)
                for (int i = 0; i < 3; ++i)
                    points.push_back ({ id, t, unit (random) });

        return points;
    };

    const Row rows[] {
        { "every sample", 1024, 1024, everyN (1, 1024) },
        { "three on every sample", 1024, 1024, thricePerSample (1024) },
        { "every 3 samples, output a sample after amount", 1024, 1024, everyN (3, 1024) },
        { "random, with duplicates", 1024, 1024, randomPoints (1024) },
        { "every sample, in a block four times the announced length", 256, 1024, everyN (1, 1024) },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto plugin = makeInstance();
        plugin->start (sampleRate, row.announced);
        ParameterChanges changes;

        for (const auto& point : row.sent)
            changes.add (point.id, point.offset, point.value);

        AudioBuses buses (2, 2, row.blockSize);
        buses.fillWithSignal (0);
        RealtimeCounter::reset();
        {
            const RealtimeCounter::ScopedCount counting;
            ASSERT_EQ (plugin->process (buses, row.blockSize, &changes), kResultTrue);
        }
        EXPECT_EQ (RealtimeCounter::allocations(), 0);

        // The host that splits the block itself at every offset, each value at the start of
        // its own call; of points at one offset in a queue the last counts.
        std::map<int32, std::map<Steinberg::Vst::ParamID, double>> byOffset { { 0, {} } };

        // Assigning into the map lets a later point at the same offset replace the earlier one.
        // The entry for offset 0, put there without values, makes the first piece start at sample
        // 0 even where the random points leave that sample out.
        for (const auto& point : row.sent)
            byOffset[point.offset][point.id] = point.value;

        auto reference = makeInstance();
        reference->start (sampleRate, row.blockSize);
        AudioBuses whole (2, 2, row.blockSize);

        for (auto it = byOffset.begin(); it != byOffset.end(); ++it)
        {
            const auto start = it->first;
            // A piece runs up to the next offset that has a point, the last one to the end of the
            // block. In the row with points on every sample the reference thus makes 1024 calls of
            // one sample each.
            const auto end = std::next (it) != byOffset.end() ? std::next (it)->first : row.blockSize;
            ParameterChanges atStart;

            for (const auto& [id, value] : it->second)
                atStart.add (id, 0, value);

            AudioBuses piece (2, 2, end - start);
            piece.fillWithSignal (start);
            ASSERT_EQ (reference->process (piece, end - start, &atStart), kResultTrue);

            for (size_t ch = 0; ch < 2; ++ch)
                std::copy (piece.outputs[ch].begin(), piece.outputs[ch].end(), whole.outputs[ch].begin() + start);
        }

        for (size_t ch = 0; ch < 2; ++ch)
            EXPECT_EQ (buses.outputs[ch], whole.outputs[ch]) << "channel " << ch;

        // Equal states show that the last point of each queue is also the value that stays.
        EXPECT_EQ (plugin->saveState(), reference->saveState());
    }
}

TEST (RawHostParameters, ACallWithoutBuffersAppliesItsPointsAndLeavesNothingForTheNext)
{
    // A host that flushes parameters with a call that counts samples but hands over no
    // buffers: every point of the call takes effect, none is played later.
    using namespace ParamIds;
    // Two parameters have an early and a late point, so the test can tell "the last one counts"
    // from "only those at offset 0 count".
    const std::vector<std::tuple<Steinberg::Vst::ParamID, int32, double>> points {
        { amount, 0, 0.3 }, { amount, 40, 0.9 }, { output, 10, 0.2 }, { output, 100, 0.7 }, { tone, 64, 0.5 }
    };

    struct Row { const char* name; std::function<void (Steinberg::Vst::ProcessData&)> strip; };
    // The two ways of handing over no audio: no buses at all, and buses that state their channels
    // but carry no pointers to them.
    const Row rows[] {
        { "no buses", [] (Steinberg::Vst::ProcessData& d) { d.numInputs = d.numOutputs = 0; d.inputs = d.outputs = nullptr; } },
        { "buses without channel arrays", [] (Steinberg::Vst::ProcessData& d) { d.inputs[0].channelBuffers32 = d.outputs[0].channelBuffers32 = nullptr; } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto plugin = makeInstance();
        plugin->start (sampleRate, 128);
        ParameterChanges changes;

        for (const auto& [id, offset, value] : points)
            changes.add (id, offset, value);

        AudioBuses none (2, 2, 128);
        Steinberg::Vst::ProcessData flush;
        // The count claims 128 samples, which sets this apart from a plain flush: a plug-in that
        // keeps points for later samples would have samples to keep them for.
        flush.numSamples = 128;
        flush.numInputs = flush.numOutputs = 1;
        flush.inputs = &none.inputBus;
        flush.outputs = &none.outputBus;
        flush.inputParameterChanges = &changes;
        // Runs last, as it overrides the bus fields just filled in.
        row.strip (flush);
        EXPECT_EQ (plugin->process (flush), kResultTrue);

        // The reference flushes the same values with a call of no samples.
        auto reference = makeInstance();
        reference->start (sampleRate, 128);
        ParameterChanges lastValues;
        // The last value of each queue: amount ends at 0.9 from offset 40, output at 0.7 from
        // offset 100, and tone has the one point.
        lastValues.add (amount, 0, 0.9);
        lastValues.add (output, 0, 0.7);
        lastValues.add (tone, 0, 0.5);
        Steinberg::Vst::ProcessData referenceFlush;
        referenceFlush.inputParameterChanges = &lastValues;
        EXPECT_EQ (reference->process (referenceFlush), kResultTrue);

        // Then a call without changes plays from the filters' silence at those values.
        EXPECT_EQ (render (*plugin, 128), render (*reference, 128));
        HostContext::get().pumpEvents (20);
        EXPECT_EQ (plugin->saveState(), reference->saveState());
        expectControllerMatchesState (*plugin, *reference);
    }
}

//==============================================================================
namespace
{
    /** A stereo instance fed the mono signal on both sides: what a mono track must sound as. */
    std::vector<std::vector<float>> renderMonoAsStereo (const std::vector<float>& mono, double onSwitch, double hostBypass)
    {
        // Applies the same values in the same order as the test does to the mono instance, so that
        // the layout is the one difference between the two.
        auto stereo = makeInstance();
        stereo->start (sampleRate, 256);
        setParameter (*stereo, ParamIds::bypass, onSwitch);
        setParameter (*stereo, ParamIds::hostBypass, hostBypass);
        setParameter (*stereo, ParamIds::amount, 0.675);
        AudioBuses buses (2, 2, (int) mono.size());
        buses.inputs[0] = buses.inputs[1] = mono;
        EXPECT_EQ (stereo->process (buses, (int) mono.size()), kResultTrue);
        return buses.outputs;
    }
}

TEST (RawHostLayouts, AMonoTrackPlaysAsTheCentreOfTheStereoImage)
{
    using namespace Steinberg::Vst::SpeakerArr;

    struct Row { const char* name; Steinberg::Vst::SpeakerArrangement out; int channelsOut; double onSwitch, hostBypass; };
    // Each output layout is run with the effect on, switched off by its own parameter and bypassed
    // by the host, as a bypassed block too must carry the one input to each output.
    const Row rows[] {
        { "mono in, stereo out, on", kStereo, 2, 1.0, 0.0 },
        { "mono in, stereo out, switched off", kStereo, 2, 0.0, 0.0 },
        { "mono in, stereo out, the host's bypass", kStereo, 2, 1.0, 1.0 },
        { "mono in, mono out, on", kMono, 1, 1.0, 0.0 },
        { "mono in, mono out, switched off", kMono, 1, 0.0, 0.0 },
        { "mono in, mono out, the host's bypass", kMono, 1, 1.0, 1.0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto plugin = makeInstance();
        ASSERT_EQ (plugin->setup (sampleRate, 256), kResultTrue);
        auto in = kMono, out = row.out;
        // Asked for before activation, and it has to succeed: these are the layouts with a mono
        // input that the plug-in does support.
        ASSERT_EQ (plugin->processor().setBusArrangements (&in, 1, &out, 1), kResultTrue);

        // 0 is not the value of either layout expected below, so a call that reports success
        // without writing an answer is noticed.
        Steinberg::Vst::SpeakerArrangement reported = 0;
        ASSERT_EQ (plugin->processor().getBusArrangement (Steinberg::Vst::kInput, 0, reported), kResultTrue);
        EXPECT_EQ (reported, kMono);
        ASSERT_EQ (plugin->processor().getBusArrangement (Steinberg::Vst::kOutput, 0, reported), kResultTrue);
        EXPECT_EQ (reported, row.out);

        plugin->component().setActive (true);
        plugin->processor().setProcessing (true);
        setParameter (*plugin, ParamIds::bypass, row.onSwitch);
        setParameter (*plugin, ParamIds::hostBypass, row.hostBypass);
        setParameter (*plugin, ParamIds::amount, 0.675);

        // Output channels start as a host's scratch memory may hold them.
        AudioBuses buses (1, row.channelsOut, 256);
        buses.fillWithSignal (0);
        // A channel that the plug-in leaves alone, or adds to without clearing it, comes out as
        // NaN. NaN equals nothing, so the comparison below then fails.
        for (auto& channel : buses.outputs)
            std::fill (channel.begin(), channel.end(), notANumber);

        ASSERT_EQ (plugin->process (buses, 256), kResultTrue);

        const auto expected = renderMonoAsStereo (buses.inputs[0], row.onSwitch, row.hostBypass);

        if (row.channelsOut == 2)
        {
            EXPECT_EQ (buses.outputs[0], expected[0]);
            EXPECT_EQ (buses.outputs[1], expected[1]);
        }
        else
        {
            // With the side silent, both sides of the stereo render are the one mono output.
            EXPECT_EQ (buses.outputs[0], expected[1]);
            EXPECT_EQ (expected[0], expected[1]);
        }

        // Guards against an empty success. A plug-in that passed its input through in all cases
        // would match the stereo render as well, so where the effect is on the output has to
        // differ from the input.
        if (row.onSwitch > 0.5 && row.hostBypass < 0.5)
            EXPECT_NE (buses.outputs[0], buses.inputs[0]) << "the effect did not play";
    }
}

TEST (RawHostLayouts, LayoutsOtherThanStereoOrAMonoInputAreRefused)
{
    using namespace Steinberg::Vst::SpeakerArr;

    struct Row { const char* name; Steinberg::Vst::SpeakerArrangement in, out; };
    const Row rows[] {
        { "stereo in, mono out", kStereo, kMono },
        { "5.1", k51, k51 },
        { "stereo in, 5.1 out", kStereo, k51 },
        { "mono in, 5.1 out", kMono, k51 },
        { "no channels in", kEmpty, kStereo },
        { "no channels out", kStereo, kEmpty },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto plugin = makeInstance();
        ASSERT_EQ (plugin->setup (sampleRate, 256), kResultTrue);
        auto in = row.in, out = row.out;
        // A refusal is a valid answer in VST3: the host then asks with getBusArrangement what it
        // can have instead, which is what follows.
        EXPECT_NE (plugin->processor().setBusArrangements (&in, 1, &out, 1), kResultTrue);

        // The plug-in keeps, or offers as the nearest, an arrangement it plays in full.
        Steinberg::Vst::SpeakerArrangement reportedIn = 0, reportedOut = 0;
        ASSERT_EQ (plugin->processor().getBusArrangement (Steinberg::Vst::kInput, 0, reportedIn), kResultTrue);
        ASSERT_EQ (plugin->processor().getBusArrangement (Steinberg::Vst::kOutput, 0, reportedOut), kResultTrue);
        // Accepts stereo to stereo, mono to stereo and mono to mono, whichever of them the plug-in
        // has settled on after the refusal.
        EXPECT_TRUE ((reportedOut == kStereo && (reportedIn == kStereo || reportedIn == kMono))
                     || (reportedOut == kMono && reportedIn == kMono))
            << reportedIn << " in, " << reportedOut << " out";
    }
}

TEST (RawHostParameters, EditControllerValuesWithTheEditorOpen)
{
    struct Row { const char* name; double value; double expected; };
    // Has the same rules as the queue values, here for the controller: what is not finite is
    // ignored, and -1 and 2 are clamped to 0 and 1.
    const Row rows[] {
        { "NaN", notANumber, notANumber }, { "+infinity", infinity, notANumber }, { "-infinity", -infinity, notANumber },
        { "negative", -1.0, 0.0 }, { "above one", 2.0, 1.0 }, { "in range", 0.25, 0.25 },
    };

    for (const auto id : { ParamIds::tone, ParamIds::amount, ParamIds::output, ParamIds::bypass })
    {
        for (const auto& row : rows)
        {
            SCOPED_TRACE (std::string (row.name) + ", parameter " + std::to_string (id));

            auto plugin = makeInstance();
            auto reference = makeInstance();
            // A failure to open is not an error in this test. The rows then check the controller
            // without an editor and wait a shorter time for events.
            const bool editorOpen = plugin->openEditor();

            plugin->start (sampleRate, 128);
            reference->start (sampleRate, 128);

            const auto before = plugin->normalised (id);
            // Goes to the controller alone, so the render below also shows whether the value has
            // found its way to the processor.
            plugin->controller().setParamNormalized (id, row.value);

            if (! std::isnan (row.expected))
                reference->controller().setParamNormalized (id, row.expected);

            HostContext::get().pumpEvents (editorOpen ? 80 : 10);

            // For an ignored value the parameter must still show what it showed before the call.
            EXPECT_EQ (plugin->normalised (id), std::isnan (row.expected) ? before : row.expected);
            EXPECT_EQ (render (*plugin, 128), render (*reference, 128));
            EXPECT_EQ (plugin->saveState(), reference->saveState());
            plugin->closeEditor();
        }
    }
}

TEST (RawHostParameters, HostValuesStaySetWithTheEditorOpenAndBlocksRunning)
{
    // A host that churns parameter values the way automation and a user at the host's own
    // controls do: through the controller, and through the next block's queue as well, with
    // the editor open and blocks running on an audio thread. Every value must stay where the
    // host put it; nothing in the plug-in may bring back an older one.
    auto plugin = makeInstance();
    const bool editorOpen = plugin->openEditor();
    EXPECT_TRUE (editorOpen);
    plugin->start (sampleRate, 256);

    // A slot for one change, passed from this thread to the audio thread. An id of 0 marks it as
    // empty, so a parameter with that id could not be sent this way.
    struct Pending { std::atomic<Steinberg::Vst::ParamID> id { 0 }; std::atomic<double> value { 0.0 }; };
    Pending pending;
    std::atomic<bool> running { true };

    std::thread audio ([&]
    {
        AudioBuses buses (2, 2, 256);

        while (running)
        {
            ParameterChanges changes;

            if (const auto id = pending.id.exchange (0); id != 0)
                changes.add (id, 0, pending.value);

            buses.fillWithSignal (0);
            plugin->process (buses, 256, &changes);
            // The pause keeps the thread from spinning without a break while still running many
            // blocks during the test.
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    const Steinberg::Vst::ParamID ids[] { ParamIds::tone, ParamIds::amount, ParamIds::output };
    std::map<Steinberg::Vst::ParamID, double> last;
    uint32_t random = 12345;

    for (int i = 0; i < 300; ++i)
    {
        // Unsigned arithmetic wraps at 32 bits, which is well defined. The lowest bits of such a
        // generator repeat after a few steps, so the parameter and the value are taken from higher
        // ones.
        random = random * 1664525u + 1013904223u;
        const auto id = ids[(random >> 8) % 3];
        // Gives steps of a thousandth from 0.0 up to and including 1.0.
        const auto value = (double) ((random >> 12) % 1001) / 1000.0;

        plugin->controller().setParamNormalized (id, value);

        // The slot holds one change, so the next one waits until the audio thread has taken the
        // id.
        while (pending.id.load() != 0)
            std::this_thread::yield();

        // The value goes in before the id, because the id is what tells the audio thread that
        // there is something to take.
        pending.value = value;
        pending.id = id;
        last[id] = value;
        // Between 0 and 11 ms, so the changes fall at varying moments between the timers and the
        // blocks.
        HostContext::get().pumpEvents ((int) (random % 12));
    }

    // Long enough for every timer of the plug-in and its editor to have run a few times.
    HostContext::get().pumpEvents (1500);
    // The blocks go on through the long wait above, so an older value brought back by a timer or
    // by a block would still have shown.
    running = false;
    audio.join();
    HostContext::get().pumpEvents (200);

    auto reference = makeInstance();
    reference->start (sampleRate, 256);

    for (const auto& [id, value] : last)
    {
        // The reference gets each final value both ways, through the controller and through a
        // queue, as the instance under test did.
        reference->controller().setParamNormalized (id, value);
        setParameter (*reference, id, value);
    }

    HostContext::get().pumpEvents (20);

    // Only parameters that were really set are in the map, each with its last value.
    for (const auto& [id, value] : last)
        EXPECT_EQ (plugin->normalised (id), value) << "parameter " << id;

    EXPECT_EQ (plugin->saveState(), reference->saveState());
    plugin->closeEditor();
}

//==============================================================================
TEST (RawHostState, DamagedAndHostileStates)
{
    const auto tuned = tunedState();
    const auto blockSize = processorBlockSize (tuned);
    // Counted from the end: the identifier takes the last 15 bytes, and the 8 bytes before it hold
    // the size of the private data.
    const auto trailerSizeOffset = tuned.size() - 15 - 8;
    const std::vector<uint8_t> processorBlock (tuned.begin(), tuned.begin() + (long) blockSize);
    const auto anyOutcome = std::optional<Outcome>();

    struct Row
    {
        std::string name;
        std::vector<uint8_t> data;
        std::optional<Outcome> expected; // empty: either unchanged or restored, never anything else
    };

    // The true private size is the total less the processor's block and 31 bytes of framing. A
    // size of the total less 31 would place the trailer's start at byte 0, the last value that
    // still fits; one more cannot be true, and the trailer is ignored. 2^32 plus the true value
    // would look right to a reader that cuts the size to 32 bits. Garbage after the trailer moves
    // the identifier away from the end, so the trailer is not found.
    std::vector<Row> rows {
        { "intact", tuned, Outcome::restored },
        { "empty", {}, Outcome::unchanged },
        { "the processor's block alone", processorBlock, Outcome::parametersOnly },
        { "the processor's block and the bare identifier", concat (processorBlock, bytesOf ("JUCEPrivateData")), Outcome::parametersOnly },
        { "the identifier alone", bytesOf ("JUCEPrivateData"), Outcome::unchanged },
        { "oversized: garbage after the trailer", concat (tuned, std::vector<uint8_t> (1000, 0xab)), Outcome::parametersOnly },
        { "wrong magic", withUint32At (tuned, 0, 0x12345678), Outcome::hostBypassOnly },
        { "private size 0", withUint64At (tuned, trailerSizeOffset, 0), anyOutcome },
        { "private size one short", withUint64At (tuned, trailerSizeOffset, tuned.size() - blockSize - 8 - 8 - 15 - 1), anyOutcome },
        { "private size one long", withUint64At (tuned, trailerSizeOffset, tuned.size() - blockSize - 8 - 8 - 15 + 1), anyOutcome },
        { "private size filling the data", withUint64At (tuned, trailerSizeOffset, tuned.size() - 8 - 8 - 15), anyOutcome },
        { "private size one past the data", withUint64At (tuned, trailerSizeOffset, tuned.size() - 8 - 8 - 15 + 1), Outcome::parametersOnly },
        { "private size 2^31", withUint64At (tuned, trailerSizeOffset, 1ull << 31), Outcome::parametersOnly },
        { "private size 2^32 + its true value", withUint64At (tuned, trailerSizeOffset, (1ull << 32) + tuned.size() - blockSize - 31), Outcome::parametersOnly },
        { "private size 2^63", withUint64At (tuned, trailerSizeOffset, 1ull << 63), Outcome::parametersOnly },
        { "private size 2^64 - 1", withUint64At (tuned, trailerSizeOffset, ~0ull), Outcome::parametersOnly },
        { "reserved word not zero", withUint64At (tuned, blockSize, ~0ull), Outcome::restored },
    };

    // The processor's block in front is intact in these rows and the size field is true, so the
    // reader gets as far as the tree itself.
    for (const auto* kind : { "huge property count", "huge child count", "huge binary property",
                              "huge array property", "deeply nested children", "deeply nested arrays" })
        rows.push_back ({ std::string ("trailer holding a tree with a ") + kind,
                          concat (processorBlock, trailerAround (hostileTree (kind))), anyOutcome });

    // Cut anywhere: the processor's block restores only when it is whole.
    for (size_t length = 1; length < tuned.size(); length += (length < blockSize - 4 || length > blockSize + 4 ? 17 : 1))
        rows.push_back ({ "cut to " + std::to_string (length) + " bytes",
                          std::vector<uint8_t> (tuned.begin(), tuned.begin() + (long) length),
                          length >= blockSize ? Outcome::parametersOnly : Outcome::unchanged });

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);

        auto plugin = makeInstance();
        // Started first, so the damaged data arrives at an active instance, as when a project is
        // loaded into a running host.
        plugin->start (sampleRate, 128);
        const auto before = plugin->saveState();

        plugin->restoreState (row.data);
        const auto outcome = outcomeOf (*plugin, before, tuned);

        // Rows without an expected outcome are held to the check inside outcomeOf, that the
        // processor's block is the old or the tuned one, and to the checks that follow.
        if (row.expected.has_value())
            EXPECT_EQ (toString (outcome), toString (*row.expected));

        // The controller follows the processor, and the audio stays finite.
        auto reference = makeInstance();
        // Loads what the instance under test now saves, not the damaged data, so the reference
        // shows what a controller must display for that state.
        reference->restoreState (plugin->saveState());
        expectControllerMatchesState (*plugin, *reference);
        render (*plugin, 128);
    }
}

TEST (RawHostState, StreamsThatFailOrReadShort)
{
    const auto tuned = tunedState();

    struct Row { const char* name; TestStream::Faults faults; Outcome expected; };
    // Each of these changes one or two settings of an otherwise ordinary stream.
    TestStream::Faults oneByte, sevenBytes, shortUnsized, noBytes, failsMidway, noSeek, sizeTooLarge, sizeTooSmall, sizeZero, sizeHuge;
    oneByte.maxBytesPerRead = 1;
    sevenBytes.maxBytesPerRead = 7;
    shortUnsized.sizeable = false;
    // With no size to ask for, the reader has to go on after each short read until nothing more
    // comes.
    shortUnsized.maxBytesPerRead = 100;
    noBytes.readableBytes = 0;
    failsMidway.readableBytes = 100;
    noSeek.failSeek = true;
    sizeTooLarge.reportedSize = (Steinberg::int64) tuned.size() * 2;
    // Both limits of 100 bytes, this one and the stream that fails midway, end inside the
    // processor's block, so the rows expect nothing to be restored.
    sizeTooSmall.reportedSize = 100;
    sizeZero.reportedSize = 0;
    // A reader that reserved memory by the reported size would fail here. The row expects a full
    // restore, so the size may serve as a hint at most.
    sizeHuge.reportedSize = std::numeric_limits<Steinberg::int64>::max();

    const Row rows[] {
        { "one byte per read", oneByte, Outcome::restored },
        { "seven bytes per read", sevenBytes, Outcome::restored },
        { "short reads, no size", shortUnsized, Outcome::restored },
        { "fails at once", noBytes, Outcome::unchanged },
        { "fails after 100 bytes", failsMidway, Outcome::unchanged },
        { "cannot seek", noSeek, Outcome::unchanged },
        { "size reported too large", sizeTooLarge, Outcome::restored },
        { "size reported too small", sizeTooSmall, Outcome::unchanged },
        { "size reported as zero", sizeZero, Outcome::restored },
        { "size reported as huge", sizeHuge, Outcome::restored },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto plugin = makeInstance();
        // The instance is not started in this test, so the restores also cover a component that
        // has not yet been set up.
        const auto before = plugin->saveState();
        plugin->restoreState (tuned, row.faults);
        EXPECT_EQ (toString (outcomeOf (*plugin, before, tuned)), toString (row.expected));
    }

    // Saving into a stream that refuses to be written reports the failure.
    auto plugin = makeInstance();
    TestStream::Faults noWrite;
    noWrite.failWrite = true;
    TestStream stream ({}, noWrite);
    // The stream's failure has to be passed on to the host, which would otherwise take an empty
    // state for a saved one.
    EXPECT_NE (plugin->component().getState (&stream), kResultOk);
    EXPECT_TRUE (stream.bytes.empty());
    EXPECT_EQ (plugin->component().getState (nullptr), Steinberg::kInvalidArgument);
    EXPECT_EQ (plugin->component().setState (nullptr), Steinberg::kInvalidArgument);
}

TEST (RawHostState, StateCallsFromTheUiThreadWhileBlocksRun)
{
    const auto tuned = tunedState();
    auto plugin = makeInstance();
    const auto defaults = plugin->saveState();
    plugin->start (sampleRate, 256);

    std::atomic<bool> running { true };
    // The audio thread just records a failure here, and the main thread checks the flag once that
    // thread has ended.
    std::atomic<bool> allFinite { true };

    std::thread audio ([&]
    {
        AudioBuses buses (2, 2, 256);
        ParameterChanges changes;
        int block = 0;

        while (running)
        {
            // The signal runs on from block to block, 256 samples each time.
            buses.fillWithSignal (block * 256);
            changes.clear();
            changes.add (ParamIds::amount, 0, (block % 10) / 10.0);
            // Every seventh block sends NaN instead of one of the twelve steps from 0 to 1, so
            // unusable values too meet the state calls.
            changes.add (ParamIds::tone, 0, block % 7 == 0 ? notANumber : (block % 12) / 11.0);

            if (plugin->process (buses, 256, &changes) != kResultTrue || ! buses.outputsAreFinite())
                allFinite = false;

            ++block;
        }
    });

    std::vector<std::vector<uint8_t>> saved;

    for (int i = 0; i < 150; ++i)
    {
        // Turns in threes: the tuned state, the defaults, and the first 100 bytes of the tuned
        // state, which are too few to restore anything.
        plugin->restoreState (i % 3 == 0 ? tuned : i % 3 == 1 ? defaults : std::vector<uint8_t> (tuned.begin(), tuned.begin() + 100));
        // What is saved may hold values that the audio thread has sent since the restore. It is
        // therefore not compared with the state just restored but kept, to be checked for
        // wholeness later.
        saved.push_back (plugin->saveState());
        HostContext::get().pumpEvents (2);
    }

    running = false;
    // The thread uses the instance and the flags by reference, so it has to end before they are
    // read or go away.
    audio.join();
    EXPECT_TRUE (allFinite);

    // Every state saved meanwhile is whole: it restores and saves again byte for byte.
    for (size_t i = 0; i < saved.size(); i += 10)
    {
        // Every tenth save is checked, 15 of the 150. As 10 is not a multiple of 3, the checked
        // saves include ones made after each of the three kinds of restore.
        SCOPED_TRACE ("save " + std::to_string (i));
        auto check = makeInstance();
        check->restoreState (saved[i]);
        // A state torn between two sets of values or cut short would not come back as the same
        // bytes from a fresh instance.
        EXPECT_EQ (check->saveState(), saved[i]);
    }
}
