// The CLAP's modulation (an offset a host's modulators add to amount and output, leaving the
// value the host set, the editor shows and the state saves alone) and its sleep in silence,
// played through the built module in our CLAP host.

#include "ClapHost.h"
#include "ParameterTable.h"
#include "StereoRenders.h"

#if ! defined (_WIN32)
 #include "WindowPictures.h"
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

using namespace tuvren;
using clap::ParamEvent;
using namespace StereoRenders;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr uint32_t blockLength = 256;
    constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();

    const auto amount = parameters::amount.vst3Id;
    const auto output = parameters::output.vst3Id;

    std::unique_ptr<clap::Plugin> makePlugin()
    {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
        // cannot stand in a function that returns one. A failed start is recorded and the plug-in
        // is still handed back.
        auto plugin = std::make_unique<clap::Plugin>();
        EXPECT_TRUE (plugin->isCreated());
        EXPECT_TRUE (plugin->start (sampleRate, blockLength));
        return plugin;
    }

    /** Blocks of the test signal, the events of block b given by eventsOf (b). */
    template <typename EventsOf>
    Stereo render (clap::Plugin& plugin, int blocks, EventsOf&& eventsOf)
    {
        Stereo out (2);

        for (int b = 0; b < blocks; ++b)
        {
            // The inputs are written anew for each block and the signal runs on across blocks:
            // block 1 starts at sample 256. Each call of render starts again at sample 0, so two
            // renders of the same length get the same input, which the comparisons rest on.
            for (int c = 0; c < 2; ++c)
                for (uint32_t i = 0; i < blockLength; ++i)
                    plugin.inputs[c][i] = signal (c, (int64_t) b * blockLength + i);

            // The events' times count from the start of their own block, not from the start of the
            // render.
            auto call = plugin.prepare (blockLength, eventsOf (b));
            EXPECT_NE (plugin.process (*call), CLAP_PROCESS_ERROR);

            for (int c = 0; c < 2; ++c)
                out[(size_t) c].insert (out[(size_t) c].end(), plugin.outputs[c].begin(), plugin.outputs[c].begin() + blockLength);
        }

        return out;
    }

    Stereo renderWith (const std::vector<std::vector<ParamEvent>>& blocks)
    {
        // A new plug-in for each render, so no value, offset or filter memory passes from one
        // render to the next. An empty list still renders a block, which lets a test listen on
        // after its last event.
        auto plugin = makePlugin();
        return render (*plugin, (int) blocks.size(), [&] (int b) { return blocks[(size_t) b]; });
    }

    double clampTo (const parameters::Parameter& p, double v)  { return std::min ((double) p.maximum, std::max ((double) p.minimum, v)); }
}

//==============================================================================
TEST (ClapModulation, SoundsAsTheValuePlusTheOffsetClampedToTheRange)
{
    struct Row { const char* name; clap_id id; double value, offset; };
    // The values and offsets are multiples of a quarter, so their sums are exact in binary and the
    // renders can be compared for equality.
    const Row rows[] {
        { "amount up", amount, -12.5, 4.25 },
        { "amount down", amount, -6.0, -7.75 },
        { "amount past its top", amount, -3.0, 9.0 },
        { "amount past its bottom", amount, -15.0, -30.0 },
        { "output up", output, 2.5, 6.5 },
        { "output past its bottom", output, -10.0, -25.0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto& parameter = row.id == amount ? parameters::amount : parameters::output;
        // What the second render sets as a plain value. For "amount up" it is -12.5 + 4.25 =
        // -8.25; the rows that go past an end get that end of the parameter's range.
        const auto sum = clampTo (parameter, row.value + row.offset);

        // The offset in the middle of the second block, sample-accurate as a value is.
        const auto modulated = renderWith ({ { { 0, row.id, row.value } }, { clap::modulation (100, row.id, row.offset) }, {} });
        const auto valued = renderWith ({ { { 0, row.id, row.value } }, { { 100, row.id, sum } }, {} });
        const auto unmodulated = renderWith ({ { { 0, row.id, row.value } }, {}, {} });

        EXPECT_EQ (firstDifference (modulated, valued), -1);
        // Guards the check above, which would also pass if neither event did anything: the offset
        // must be heard, and first at its own sample, 256 + 100 = 356.
        EXPECT_EQ (firstDifference (modulated, unmodulated), (int64_t) blockLength + 100);
    }
}

TEST (ClapModulation, TheHostReadsAndTheStateSavesTheValueNotTheOffset)
{
    // Both get the same values in block 0; only one gets offsets in block 1, so a difference in
    // what they save could come only from the offsets.
    auto modulated = makePlugin();
    auto plain = makePlugin();
    render (*modulated, 2, [] (int b) { return b == 0 ? std::vector<ParamEvent> { { 0, amount, -9.5 }, { 0, output, 3.0 } }
                                                      : std::vector<ParamEvent> { clap::modulation (7, amount, 5.0), clap::modulation (9, output, -4.0) }; });
    render (*plain, 2, [] (int b) { return b == 0 ? std::vector<ParamEvent> { { 0, amount, -9.5 }, { 0, output, 3.0 } } : std::vector<ParamEvent> {}; });

    // With the offsets mixed in, these would read -4.5 and -1.0.
    EXPECT_EQ (modulated->value (amount), -9.5);
    EXPECT_EQ (modulated->value (output), 3.0);
    modulated->stopProcessing();
    plain->stopProcessing();
    // Comparing with the state of a plug-in that never had an offset spares the test from knowing
    // the state's format.
    EXPECT_EQ (modulated->saveState(), plain->saveState());
}

TEST (ClapModulation, ValuesKeepTheOffsetOffsetsReplaceItAndDeactivationClearsIt)
{
    // What each row's events make of the modulated render, and the same audio from values
    // alone.
    struct Row { const char* name; std::vector<std::vector<ParamEvent>> modulated, valued; };
    // Worked through: a new value under the offset 3 goes from -14 + 3 = -11 to -8 + 3 = -5. A new
    // offset replaces, so 1 + 6 = 7 becomes 1 - 2 = -1, not 5. Out of order, the offset for sample
    // 40 comes after the one for 90 in the list; it waits for 90 and wins there, giving -14 + 5 =
    // -9. Of two at sample 60 the last wins, -14 - 3 = -17, not the -15 of a sum.
    const Row rows[] {
        { "a new value keeps the offset",
          { { { 0, amount, -14.0 }, clap::modulation (0, amount, 3.0) }, { { 50, amount, -8.0 } } },
          { { { 0, amount, -11.0 } }, { { 50, amount, -5.0 } } } },
        { "a new offset replaces the old one",
          { { { 0, output, 1.0 }, clap::modulation (0, output, 6.0) }, { clap::modulation (30, output, -2.0) } },
          { { { 0, output, 7.0 } }, { { 30, output, -1.0 } } } },
        { "an offset of 0 gives the value back",
          { { { 0, output, 1.0 }, clap::modulation (0, output, 6.0) }, { clap::modulation (30, output, 0.0) } },
          { { { 0, output, 7.0 } }, { { 30, output, 1.0 } } } },
        { "events out of time order take effect together with the earlier one",
          { { { 0, amount, -14.0 } }, { clap::modulation (90, amount, 2.0), clap::modulation (40, amount, 5.0) } },
          { { { 0, amount, -14.0 } }, { { 90, amount, -9.0 } } } },
        { "of two offsets at one time the last counts",
          { { { 0, amount, -14.0 } }, { clap::modulation (60, amount, 2.0), clap::modulation (60, amount, -3.0) } },
          { { { 0, amount, -14.0 } }, { { 60, amount, -17.0 } } } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (firstDifference (renderWith (row.modulated), renderWith (row.valued)), -1);
    }

    // The third claim needs more than lists of events: an offset is set, the plug-in is
    // deactivated and started again, and it then renders with no events at all.
    auto plugin = makePlugin();
    render (*plugin, 1, [] (int) { return std::vector<ParamEvent> { { 0, amount, -14.0 }, clap::modulation (0, amount, 6.0) }; });
    plugin->stopProcessing();
    plugin->deactivate();
    ASSERT_TRUE (plugin->start (sampleRate, blockLength));
    const auto afterDeactivation = render (*plugin, 2, [] (int) { return std::vector<ParamEvent> {}; });

    // The reference goes through the same stop, deactivation and start, so whatever else these
    // reset is reset in both. The value -14 must survive in both; an offset left over would make
    // the first sound like -8.
    auto reference = makePlugin();
    render (*reference, 1, [] (int) { return std::vector<ParamEvent> { { 0, amount, -14.0 } }; });
    reference->stopProcessing();
    reference->deactivate();
    ASSERT_TRUE (reference->start (sampleRate, blockLength));
    EXPECT_EQ (firstDifference (afterDeactivation, render (*reference, 2, [] (int) { return std::vector<ParamEvent> {}; })), -1);
}

TEST (ClapModulation, OffsetsThatMeanNothingChangeNothing)
{
    // An offset addressed to one note or one key, where the parameters are the whole plug-in's.
    // The finite 4.0 makes the address the only thing that sets these two apart from an offset
    // that counts.
    auto perNote = clap::modulation (10, amount, 4.0);
    perNote.noteId = 3;
    auto perKey = clap::modulation (10, output, 4.0);
    perKey.key = 60;

    struct Row { const char* name; ParamEvent event; };
    // Each offset would change the sound if it were taken: the tone's would move it from 4 to 7,
    // and -1 on the switch would turn 1 into 0.
    const Row rows[] {
        { "NaN", clap::modulation (10, amount, notANumber) },
        { "+infinity", clap::modulation (10, output, infinity) },
        { "-infinity", clap::modulation (10, amount, -infinity) },
        { "an unknown ID", clap::modulation (10, 12345u, 4.0) },
        { "the tone, which is stepped", clap::modulation (10, parameters::tone.vst3Id, 3.0) },
        { "the switch", clap::modulation (10, parameters::bypass.vst3Id, -1.0) },
        { "one note's", perNote },
        { "one key's", perKey },
    };

    // The expected render has these values and an empty second block. Each row has the same first
    // block and its one event in the second.
    const std::vector<ParamEvent> settings { { 0, amount, -6.5 }, { 0, output, 2.0 }, { 0, parameters::tone.vst3Id, 4.0 } };
    const auto expected = renderWith ({ settings, {} });

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto plugin = makePlugin();
        const auto out = render (*plugin, 2, [&] (int b) { return b == 0 ? settings : std::vector<ParamEvent> { row.event }; });
        EXPECT_EQ (firstDifference (out, expected), -1);
        EXPECT_TRUE (isFinite (out));
        // The stepped value must also read as it was set, not only sound so.
        EXPECT_EQ (plugin->value (parameters::tone.vst3Id), 4.0);
    }
}

#if ! defined (_WIN32)
TEST (ClapModulation, TheEditorShowsTheValueNotTheOffset)
{
    using namespace WindowPictures;
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (scripts/test.sh starts Xvfb)";
    TestDisplay display;
    ASSERT_NE (display.display, nullptr);

    // Renders one block with the events and one without, the editor open, and returns its pixels.
    // Given an expected picture, it waits for the editor to match it; given none, it waits for the
    // picture to settle. The timers are pumped meanwhile, since the editor redraws from them.
    const auto pictureWith = [&] (const std::vector<ParamEvent>& events, const std::vector<uint32_t>* expected)
    {
        auto plugin = makePlugin();
        EXPECT_TRUE (plugin->openEditor (1.0));
        render (*plugin, 2, [&] (int b) { return b == 0 ? events : std::vector<ParamEvent> {}; });
        const auto read = [&] { return display.pixels (plugin->editorWindow(), 220, 580); };
        const auto idle = [&] (int ms) { plugin->pumpTimers (ms); };
        auto pixels = expected != nullptr ? readUntilEqual (*expected, read, idle) : settled (read, idle);
        plugin->closeEditor();
        return pixels;
    };

    const auto plain = pictureWith ({ { 0, amount, -9.5 }, { 0, output, 3.0 } }, nullptr);
    const auto other = pictureWith ({ { 0, amount, -3.5 }, { 0, output, -3.0 } }, nullptr);
    // Without this the test could pass with an editor that shows neither parameter.
    ASSERT_NE (plain, other);

    // The offsets lead exactly to the settings of the other picture, -9.5 + 6 = -3.5 and 3 - 6 =
    // -3, so an editor that showed them would draw that one.
    const auto modulated = pictureWith ({ { 0, amount, -9.5 }, { 0, output, 3.0 },
                                          clap::modulation (0, amount, 6.0), clap::modulation (0, output, -6.0) }, &plain);
    EXPECT_TRUE (modulated == plain);
}
#endif

//==============================================================================
namespace
{
    /** What happens while the input is silent: nothing, an event on amount, or the switch
        turned off as the silence starts and on again before it ends.
    */
    enum class InSilence { nothing, anEvent, switchedOffThenOn };

    // The end of a trace message, empty for the plain case. The return after the switch serves a
    // value outside the enumeration.
    std::string nameOf (InSilence what)
    {
        switch (what)
        {
            case InSilence::nothing:           return "";
            case InSilence::anEvent:           return ", an event in the silence";
            case InSilence::switchedOffThenOn: return ", switched off in the silence and on again";
        }

        return {};
    }

    /** A second of the signal, three of silence, and the signal again, at tone `note`. */
    struct SleepRender
    {
        Stereo out { 2 };
        int skipped = 0;
        int64_t firstSleep = -1;   // the first sample after the block that asked to sleep
    };

    SleepRender renderAcrossSilence (bool honoursSleep, double note, InSilence inSilence)
    {
        auto plugin = makePlugin();
        plugin->honoursSleep = honoursSleep;
        SleepRender result;

        // 48000 / 256 = 187.5 is cut to 187 whole blocks, so the sound lasts 47872 samples and the
        // silence 561 blocks. Silence therefore starts and ends on a block's edge.
        const int soundBlocks = (int) (sampleRate / blockLength), silentBlocks = 3 * soundBlocks;
        // Block 187 + 561 - 93 = 655, about 2.5 s into the silence and half a second before the
        // signal returns: late enough for the plug-in to be asleep, early enough to hear nothing
        // but the event's effect first.
        const auto eventBlock = soundBlocks + silentBlocks - soundBlocks / 2;

        for (int b = 0; b < 2 * soundBlocks + silentBlocks; ++b)
        {
            // The signal comes back at its place in the whole render, not at its start, whether or
            // not calls were skipped in between.
            const auto silent = b >= soundBlocks && b < soundBlocks + silentBlocks;

            for (int c = 0; c < 2; ++c)
                for (uint32_t i = 0; i < blockLength; ++i)
                    plugin->inputs[c][i] = silent ? 0.0f : signal (c, (int64_t) b * blockLength + i);

            std::vector<ParamEvent> events;

            if (b == 0)
                events.push_back ({ 0, parameters::tone.vst3Id, note });

            if (inSilence == InSilence::anEvent && b == eventBlock)
                events.push_back ({ 17, amount, -3.0 });

            // Off with the filters ringing: their memory waits, frozen, for the switch.
            if (inSilence == InSilence::switchedOffThenOn && b == soundBlocks)
                events.push_back ({ 0, parameters::bypass.vst3Id, 0.0 });

            if (inSilence == InSilence::switchedOffThenOn && b == eventBlock)
                events.push_back ({ 17, parameters::bypass.vst3Id, 1.0 });

            auto call = plugin->prepare (blockLength, events);
            const auto status = plugin->process (*call);

            // Only the first request from the start of the silence on counts. If block 187 asks,
            // the result is 188 * 256 = 48128.
            if (status == CLAP_PROCESS_SLEEP && result.firstSleep < 0 && b >= soundBlocks)
                result.firstSleep = (int64_t) (b + 1) * blockLength;

            for (int c = 0; c < 2; ++c)
                result.out[(size_t) c].insert (result.out[(size_t) c].end(), plugin->outputs[c].begin(), plugin->outputs[c].begin() + blockLength);
        }

        result.skipped = plugin->callsSkipped;
        return result;
    }
}

TEST (ClapSleep, AHostThatHonoursSleepRendersTheSameSamplesAndSleepsSoonAfterSilence)
{
    // The same 187 * 256 = 47872 as in renderAcrossSilence; the two must change together.
    const auto silenceStarts = (int64_t) (sampleRate / blockLength) * blockLength;

    for (const auto note : { 0.0, 9.0, 11.0 })
    {
        for (const auto inSilence : { InSilence::nothing, InSilence::anEvent, InSilence::switchedOffThenOn })
        {
            SCOPED_TRACE ("tone " + std::to_string ((int) note) + nameOf (inSilence));
            const auto sleeping = renderAcrossSilence (true, note, inSilence);
            const auto calling = renderAcrossSilence (false, note, inSilence);

            // The second host calls for every block, so it shows what the samples should be. The
            // next check makes sure the first host did skip calls, without which equality would
            // prove nothing.
            EXPECT_EQ (firstDifference (sleeping.out, calling.out), -1);
            EXPECT_GT (sleeping.skipped, 0);
            // Also fails on -1, the mark of a plug-in that never asked to sleep, before the time
            // is worked out from it.
            ASSERT_GE (sleeping.firstSleep, silenceStarts);

            // Switched off, the output is the input: silence in, the plug-in sleeps at once.
            // On, the filters' memory decays to exactly zero once the denormals are flushed:
            // the lowest note, the slowest, within 1.3 s at 48 kHz.
            const auto seconds = (double) (sleeping.firstSleep - silenceStarts) / sampleRate;

            if (inSilence == InSilence::switchedOffThenOn)
            {
                // Exact, not a limit: the very first silent block has to ask for sleep.
                EXPECT_EQ (sleeping.firstSleep, silenceStarts + blockLength);
            }
            else
            {
                EXPECT_LT (seconds, 1.3);
                // Kept in gtest's report. The cases with nothing and with an event share a key, so
                // the later one's time stands.
                RecordProperty ("secondsToSleepAtTone" + std::to_string ((int) note), std::to_string (seconds));
            }
        }
    }
}
