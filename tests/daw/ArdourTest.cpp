// The built bundle inside Ardour, headless on its dummy backend: sessions rendered through
// Ardour's export and track bounce are compared, sample for sample, with the same input
// rendered through the project's own VST3 host. Where Ardour automates a parameter, the
// automation probe on a neighbouring track records where each value arrived, and the
// reference render applies the values at exactly those samples, in separate calls split
// there.

#include "ArdourSession.h"
#include "FloatWav.h"
#include "RawHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>

using namespace tuvren::daw;
namespace raw = tuvren::raw;
namespace parameters = tuvren::parameters;
namespace fs = std::filesystem;
using Steinberg::Vst::ParamID;

namespace
{
    const std::string tuvren = "XR Tuvren", probe = "Tuvren Automation Probe";

    // Ardour's parameter indices, in the order the plug-in lists them.
    enum Param { tone = 0, amount = 1, output = 2, onSwitch = 3, hostBypass = 4, probeTrace = 5 };
    constexpr ParamID paramIds[] { raw::ParamIds::tone, raw::ParamIds::amount, raw::ParamIds::output,
                                   raw::ParamIds::bypass, raw::ParamIds::hostBypass };

    // Ardour keeps parameter values in single precision.
    double asArdourKeepsIt (double v) { return (double) (float) v; }

    //==============================================================================
    /** Chords over noise, different on each channel and for each seed, well inside full scale. */
    Channels material (uint32_t seed, int64_t numFrames, double rate)
    {
        Channels out (2, std::vector<float> ((size_t) numFrames));
        uint32_t state = seed * 2654435761u + 1;
        double pinkL = 0, pinkR = 0;

        for (int64_t i = 0; i < numFrames; ++i)
        {
            const auto noise = [&state]
            {
                state = state * 1664525u + 1013904223u;
                return (double) (state >> 8) / (double) (1u << 24) * 2.0 - 1.0;
            };

            pinkL = 0.97 * pinkL + 0.03 * noise();
            pinkR = 0.97 * pinkR + 0.03 * noise();
            const auto t = (double) i / rate;
            const auto f = 110.0 * (1.0 + 0.25 * (seed % 4));
            const auto chord = std::sin (2 * M_PI * f * t) + 0.5 * std::sin (2 * M_PI * f * 1.19 * t) + 0.4 * std::sin (2 * M_PI * f * 1.5 * t);
            out[0][(size_t) i] = (float) (0.2 * chord + 0.8 * pinkL);
            out[1][(size_t) i] = (float) (0.2 * std::sin (2 * M_PI * f * 2.01 * t + 0.3) + 0.15 * chord + 0.8 * pinkR);
        }

        return out;
    }

    //==============================================================================
    struct Change
    {
        int64_t sample;
        ParamID id;
        double value;
    };

    /** The input through the plug-in in the project's own host, each change applied at its
        sample in a call of its own, split there.
    */
    Channels renderReference (const Channels& input, double rate, std::vector<Change> changes)
    {
        constexpr int maxBlock = 1024;
        raw::PluginInstance plugin (raw::defaultModulePath());
        plugin.start (rate, maxBlock);

        std::stable_sort (changes.begin(), changes.end(), [] (auto& a, auto& b) { return a.sample < b.sample; });

        const auto numFrames = (int64_t) input[0].size();
        Channels out (2, std::vector<float> ((size_t) numFrames));
        size_t nextChange = 0;

        for (int64_t start = 0; start < numFrames;)
        {
            raw::ParameterChanges points;

            for (; nextChange < changes.size() && changes[nextChange].sample <= start; ++nextChange)
                points.add (changes[nextChange].id, 0, changes[nextChange].value);

            auto end = std::min (numFrames, start + maxBlock);

            if (nextChange < changes.size())
                end = std::min (end, changes[nextChange].sample);

            const auto n = (int) (end - start);
            raw::AudioBuses buses (2, 2, n);

            for (size_t c = 0; c < 2; ++c)
                std::copy_n (input[c].begin() + start, n, buses.inputs[c].begin());

            EXPECT_EQ (plugin.process (buses, n, &points), Steinberg::kResultTrue);

            for (size_t c = 0; c < 2; ++c)
                std::copy_n (buses.outputs[c].begin(), n, out[c].begin() + start);

            start = end;
        }

        return out;
    }

    std::vector<Change> settingsAtStart (const std::map<int, double>& params)
    {
        std::vector<Change> changes;

        for (const auto& [index, value] : params)
            changes.push_back ({ 0, paramIds[index], asArdourKeepsIt (value) });

        return changes;
    }

    /** Where the probe saw the traced parameter change, from its left output. */
    std::vector<Change> changesFromTrace (const Channels& probeOutput, int param)
    {
        std::vector<Change> changes;

        if (probeOutput.empty())
            return changes;

        const auto& trace = probeOutput[0];

        for (size_t i = 0; i < trace.size(); ++i)
            if (i == 0 || trace[i] != trace[i - 1])
                changes.push_back ({ (int64_t) i, paramIds[param], (double) trace[i] });

        return changes;
    }

    Channels read (const std::string& path)
    {
        int rate = 0;
        std::string error;
        auto channels = readFloatWav (path, rate, error);
        EXPECT_TRUE (error.empty()) << error;
        return channels;
    }

    /** One export of a run; no channels, and a failure, if the run did not write it. */
    Channels readExport (const RunResult& result, const std::string& name)
    {
        if (result.exported.count (name) == 0)
        {
            ADD_FAILURE() << "Ardour exported no " << name;
            return {};
        }

        return read (result.exported.at (name));
    }

    Channels readMono (const std::vector<std::string>& paths)
    {
        Channels channels;

        for (const auto& path : paths)
            channels.push_back (read (path).at (0));

        return channels;
    }

    /** Sample for sample, with the first difference named when there is one. */
    void expectSameAudio (const Channels& actual, const Channels& expected, const std::string& what)
    {
        ASSERT_EQ (actual.size(), expected.size()) << what << ": channel count";

        for (size_t c = 0; c < expected.size(); ++c)
        {
            ASSERT_EQ (actual[c].size(), expected[c].size()) << what << ": length of channel " << c;
            const auto diff = std::mismatch (actual[c].begin(), actual[c].end(), expected[c].begin());

            if (diff.first != actual[c].end())
            {
                const auto at = diff.first - actual[c].begin();
                ADD_FAILURE() << what << ": channel " << c << " differs first at sample " << at << ": "
                              << *diff.first << " instead of " << *diff.second;
                return;
            }
        }
    }

    Channels sum (const Channels& a, const Channels& b)
    {
        auto out = a;

        for (size_t c = 0; c < out.size(); ++c)
            for (size_t i = 0; i < out[c].size(); ++i)
                out[c][i] += b[c][i];

        return out;
    }

    //==============================================================================
    /** A session prepared once: tracks holding regions of material, one input per track. */
    struct BaseSession
    {
        std::string dir;
        int rate;
        int64_t length;
        std::map<std::string, Channels> inputs;
    };

    const BaseSession& baseSession (const std::string& name, int rate, int64_t length, const std::vector<std::string>& tracks)
    {
        static std::map<std::string, BaseSession> prepared;

        if (auto found = prepared.find (name); found != prepared.end())
            return found->second;

        auto& ardour = Ardour::get();
        BaseSession base { ardour.workDir() + "/bases/" + name + "/tuvren", rate, length, {} };

        SessionRun run;
        run.sessionDir = base.dir;
        run.rate = rate;
        run.prepare = std::make_pair (length, tracks);

        const auto result = ardour.run (run, "prepare-" + name, [&] { fs::remove_all (fs::path (base.dir).parent_path()); });
        EXPECT_EQ (result.failure, "");

        // Ardour's sources are mono float files; the material replaces the bounced silence.
        uint32_t seed = 1;

        for (const auto& track : tracks)
        {
            auto input = material (seed++, length, rate);
            const auto files = result.sources.count (track) != 0 ? result.sources.at (track) : std::vector<std::string> {};
            EXPECT_EQ (files.size(), 2u) << "sources of " << track;

            for (size_t c = 0; c < files.size() && c < 2; ++c)
                EXPECT_TRUE (writeFloatWav (files[c], { input[c] }, rate));

            base.inputs[track] = std::move (input);
        }

        return prepared.emplace (name, std::move (base)).first->second;
    }

    const BaseSession& fourTracks() { return baseSession ("four-tracks-48k", 48000, 96000, { "Input", "Aux", "Third", "Fourth" }); }

    /** Runs a case on fresh copies of the base session: one run of Ardour for each export,
        with only the plug-ins of the tracks it exports. Ardour 7.3 now and then corrupts its
        heap during an export, the more often the more the session holds, and it shows on the
        next export of the same process; so a process makes one export of as little as it can.
    */
    RunResult runOnCopy (const BaseSession& base, const std::string& name, const SessionRun& whole)
    {
        auto& ardour = Ardour::get();
        const auto copy = ardour.workDir() + "/runs/" + name + "/" + fs::path (base.dir).filename().string();
        RunResult result;

        for (size_t k = 0; k < std::max ((size_t) 1, whole.exports.size()); ++k)
        {
            auto run = whole;
            run.sessionDir = copy;
            run.rate = base.rate;
            run.exports.clear();

            if (k < whole.exports.size())
            {
                const auto& job = whole.exports[k];
                run.exports = { job };
                run.plugins.clear();

                for (const auto& step : whole.plugins)
                    if (std::find (job.tracks.begin(), job.tracks.end(), step.track) != job.tracks.end())
                        run.plugins.push_back (step);
            }

            const auto runName = whole.exports.size() > 1 ? name + "-" + whole.exports[k].name : name;
            const auto one = ardour.run (run, runName, [&] { copyTree (base.dir, copy); });
            EXPECT_EQ (one.failure, "");
            EXPECT_EQ (one.rate, base.rate);
            EXPECT_EQ (one.period, run.period);

            result.exported.insert (one.exported.begin(), one.exported.end());
            result.bounced.insert (one.bounced.begin(), one.bounced.end());
            result.params.insert (one.params.begin(), one.params.end());
            result.events.insert (one.events.begin(), one.events.end());
            result.rate = one.rate;
            result.period = one.period;
        }

        return result;
    }

    PluginStep tuvrenOn (const std::string& track, std::map<int, double> params = {}, std::vector<AutomationLane> automation = {})
    {
        PluginStep step;
        step.track = track;
        step.plugin = tuvren;
        step.params = std::move (params);
        step.automation = std::move (automation);
        return step;
    }

    /** The probe, tracing one parameter under the same automation as the plug-in. */
    PluginStep probeOn (const std::string& track, int traced, std::vector<AutomationLane> automation)
    {
        PluginStep step;
        step.track = track;
        step.plugin = probe;
        step.params = { { probeTrace, traced / 4.0 } };
        step.automation = std::move (automation);
        return step;
    }

    // Normalised values of the settings a musician would dial in.
    const std::map<int, double> lowest { { tone, 0.0 }, { amount, 0.0 }, { output, 0.0 } };             // C, -20 dB, -20 dB
    const std::map<int, double> highest { { tone, 1.0 }, { amount, 1.0 }, { output, 1.0 } };            // B, 0 dB, +20 dB
    const std::map<int, double> middle { { tone, 4.0 / 11.0 }, { amount, 0.7 }, { output, 0.575 } };    // E, -6 dB, +3 dB
}

//==============================================================================
TEST (Ardour, RendersTheEffectAtItsSettingsAndPassesItsInputWhenSwitchedOff)
{
    const auto& base = fourTracks();
    struct Row { std::string track; std::map<int, double> params; bool expectInput; };
    const std::vector<Row> rows {
        { "Input", lowest, false },
        { "Aux", highest, false },
        { "Third", middle, false },
        { "Fourth", { { tone, 1.0 }, { amount, 1.0 }, { output, 1.0 }, { onSwitch, 0.0 } }, true },
    };

    SessionRun run;

    for (const auto& row : rows)
    {
        run.plugins.push_back (tuvrenOn (row.track, row.params));
        run.exports.push_back ({ row.track, { row.track }, base.length });
    }

    const auto result = runOnCopy (base, "settings", run);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.track);
        const auto& input = base.inputs.at (row.track);
        expectSameAudio (readExport (result, row.track), row.expectInput ? input : renderReference (input, base.rate, settingsAtStart (row.params)), row.track);
    }
}

TEST (Ardour, BypassAndDeactivationPassTheInputExactly)
{
    const auto& base = fourTracks();
    SessionRun run;

    auto bypassed = tuvrenOn ("Input", highest);
    bypassed.ardourBypass = true;
    bypassed.report = true;
    auto deactivated = tuvrenOn ("Aux", highest);
    deactivated.deactivate = true;

    // Rendered through the track bounce, which runs every processor before the track's outputs.
    run.plugins = { bypassed, deactivated };
    run.bounces = { { "Input", "bypassed", base.length }, { "Aux", "deactivated", base.length } };
    const auto result = runOnCopy (base, "bypass", run);
    ASSERT_EQ (result.bounced.size(), 2u);

    // Ardour bypasses the plug-in through its host-bypass parameter.
    ASSERT_EQ (result.params.count ("Input"), 1u);
    EXPECT_EQ (result.params.at ("Input").at (hostBypass), 1.0);
    expectSameAudio (readMono (result.bounced.at ("bypassed")), base.inputs.at ("Input"), "Ardour's bypass");
    expectSameAudio (readMono (result.bounced.at ("deactivated")), base.inputs.at ("Aux"), "deactivated");
}

//==============================================================================
namespace
{
    struct AutomationRow
    {
        const char* name;
        AutomationLane lane;
    };

    AutomationLane lane (int param, bool linear, std::vector<std::pair<int64_t, double>> points)
    {
        return { param, linear, std::move (points) };
    }

    // Points deliberately off every period boundary.
    const std::vector<AutomationRow> automationRows {
        { "tone steps", lane (tone, false, { { 0, 2.0 / 11.0 }, { 30011, 7.0 / 11.0 }, { 61000, 1.0 } }) },
        { "tone ramp", lane (tone, true, { { 0, 0.0 }, { 95000, 1.0 } }) },
        { "amount steps", lane (amount, false, { { 0, 0.2 }, { 40007, 0.9 }, { 40100, 0.0 } }) },
        { "amount ramp", lane (amount, true, { { 10000, 0.0 }, { 80001, 1.0 } }) },
        { "output steps", lane (output, false, { { 0, 0.5 }, { 45000, 0.25 }, { 72000, 0.8 } }) },
        { "output ramp", lane (output, true, { { 5000, 0.3 }, { 90000, 0.7 } }) },
        { "switch steps", lane (onSwitch, false, { { 0, 1.0 }, { 33333, 0.0 }, { 66666, 1.0 } }) },
        { "switch ramp", lane (onSwitch, true, { { 0, 1.0 }, { 50001, 0.0 } }) },
    };

    /** Steps as Ardour keeps them (it may keep points in musical time, so that is not
        always the sample the test gave): each value must take effect on its sample.
    */
    std::vector<Change> stepsAsArdourKeepsThem (const RunResult& result, const std::string& track, int param)
    {
        std::vector<Change> changes;

        if (result.events.count (track) != 0 && result.events.at (track).count (param) != 0)
            for (const auto& [sample, value] : result.events.at (track).at (param))
                changes.push_back ({ sample, paramIds[param], asArdourKeepsIt (value) });

        EXPECT_FALSE (changes.empty()) << "Ardour reported no automation on " << track;
        return changes;
    }
}

TEST (Ardour, AutomationLandsOnTheSampleTheDawNames)
{
    const auto& base = fourTracks();
    const std::string tracks[] { "Input", "Aux", "Third", "Fourth" };

    // Steps, one lane on each track: each value must arrive on the sample of its point.
    {
        SessionRun run;
        std::vector<const AutomationRow*> steps;

        for (const auto& row : automationRows)
            if (! row.lane.linear)
                steps.push_back (&row);

        for (size_t k = 0; k < steps.size(); ++k)
        {
            run.plugins.push_back (tuvrenOn (tracks[k], {}, { steps[k]->lane }));
            run.exports.push_back ({ tracks[k], { tracks[k] }, base.length });
        }

        const auto result = runOnCopy (base, "automation-steps", run);

        for (size_t k = 0; k < steps.size(); ++k)
        {
            SCOPED_TRACE (steps[k]->name);
            expectSameAudio (readExport (result, tracks[k]),
                             renderReference (base.inputs.at (tracks[k]), base.rate, stepsAsArdourKeepsThem (result, tracks[k], steps[k]->lane.param)),
                             steps[k]->name);
        }
    }

    // Ramps, two a session, through Ardour's track bounce: Ardour sends a value at each of its
    // chunks' starts and the ramp's end at a chunk's end; the probe beside each plug-in
    // records where each value arrived. (Ramps through an export, at three periods, are in
    // PeriodsAndTrackBounceRenderTheSame.)
    std::vector<const AutomationRow*> ramps;

    for (const auto& row : automationRows)
        if (row.lane.linear)
            ramps.push_back (&row);

    for (size_t first = 0; first < ramps.size(); first += 2)
    {
        SessionRun run;

        for (size_t k = 0; k < 2; ++k)
        {
            const auto& lane = ramps[first + k]->lane;
            run.plugins.push_back (tuvrenOn (tracks[2 * k], {}, { lane }));
            run.plugins.push_back (probeOn (tracks[2 * k + 1], lane.param, { lane }));
            run.bounces.push_back ({ tracks[2 * k], tracks[2 * k], base.length });
            run.bounces.push_back ({ tracks[2 * k + 1], tracks[2 * k + 1], base.length });
        }

        const auto result = runOnCopy (base, "automation-ramps-" + std::to_string (first / 2), run);
        ASSERT_EQ (result.bounced.size(), 4u);

        for (size_t k = 0; k < 2; ++k)
        {
            const auto& row = *ramps[first + k];
            SCOPED_TRACE (row.name);
            const auto changes = changesFromTrace (readMono (result.bounced.at (tracks[2 * k + 1])), row.lane.param);
            expectSameAudio (readMono (result.bounced.at (tracks[2 * k])), renderReference (base.inputs.at (tracks[2 * k]), base.rate, changes), row.name);
        }
    }
}

namespace
{
    // A step of output and a ramp of amount at once, as a mix engineer draws them.
    const AutomationLane outputStep = lane (output, false, { { 0, 0.45 }, { 72000, 0.8 } });
    const AutomationLane amountRamp = lane (amount, true, { { 1000, 0.1 }, { 93000, 0.95 } });

    /** The plug-in with both lanes on Input, and probes of the ramp on Aux and of the step on
        Third. Ardour splits its work at the events of all of a plug-in's lanes, so each probe
        carries both lanes.
    */
    SessionRun withBothLanes (int period, int64_t length)
    {
        SessionRun run;
        run.period = period;
        run.plugins = { tuvrenOn ("Input", { { tone, 7.0 / 11.0 } }, { outputStep, amountRamp }),
                        probeOn ("Aux", amount, { outputStep, amountRamp }),
                        probeOn ("Third", output, { outputStep, amountRamp }) };
        run.exports = { { "plugin", { "Input" }, length }, { "amount", { "Aux" }, length } };
        return run;
    }

    /** Exports deliver steps on their samples; a bounce does not (it sends each chunk's
        values at the chunk's start), so there the step's probe says where it arrived.
    */
    void expectBothLanes (const BaseSession& base, const RunResult& result, const Channels& rendered,
                          const Channels& amountTrace, const Channels* outputTrace = nullptr)
    {
        auto changes = settingsAtStart ({ { tone, 7.0 / 11.0 } });
        const auto steps = outputTrace != nullptr ? changesFromTrace (*outputTrace, output) : stepsAsArdourKeepsThem (result, "Input", output);
        const auto ramp = changesFromTrace (amountTrace, amount);
        changes.insert (changes.end(), steps.begin(), steps.end());
        changes.insert (changes.end(), ramp.begin(), ramp.end());
        expectSameAudio (rendered, renderReference (base.inputs.at ("Input"), base.rate, changes), "with both lanes");
    }
}

TEST (Ardour, PeriodsAndTrackBounceRenderTheSame)
{
    const auto& base = fourTracks();

    for (const auto period : { 64, 256, 1024 })
    {
        SCOPED_TRACE ("period " + std::to_string (period));
        const auto result = runOnCopy (base, "period-" + std::to_string (period), withBothLanes (period, base.length));
        expectBothLanes (base, result, readExport (result, "plugin"), readExport (result, "amount"));
    }

    // The bounce processes offline in chunks of Ardour's own size.
    auto bounce = withBothLanes (1024, base.length);
    bounce.exports.clear();
    bounce.bounces = { { "Input", "plugin", base.length }, { "Aux", "amount", base.length }, { "Third", "output", base.length } };
    const auto result = runOnCopy (base, "bounce", bounce);
    ASSERT_EQ (result.bounced.size(), 3u);
    const auto outputTrace = readMono (result.bounced.at ("output"));
    expectBothLanes (base, result, readMono (result.bounced.at ("plugin")), readMono (result.bounced.at ("amount")), &outputTrace);
}

TEST (Ardour, SessionAt44100HzAndAMinuteLongRender)
{
    {
        const auto& base = baseSession ("three-tracks-44k", 44100, 88200, { "Input", "Aux", "Third" });
        const auto result = runOnCopy (base, "rate-44100", withBothLanes (512, base.length));
        expectBothLanes (base, result, readExport (result, "plugin"), readExport (result, "amount"));
    }

    {
        const auto& base = baseSession ("one-minute-48k", 48000, 60 * 48000, { "Input" });
        SessionRun run;
        run.plugins = { tuvrenOn ("Input", middle) };
        run.bounces = { { "Input", "minute", base.length } };
        const auto result = runOnCopy (base, "one-minute", run);
        ASSERT_EQ (result.bounced.size(), 1u);
        expectSameAudio (readMono (result.bounced.at ("minute")), renderReference (base.inputs.at ("Input"), base.rate, settingsAtStart (middle)), "a minute");
    }
}

TEST (Ardour, TwoInstancesOnTwoTracksKeepTheirOwnSettings)
{
    const auto& base = fourTracks();
    SessionRun run;
    run.plugins = { tuvrenOn ("Input", lowest), tuvrenOn ("Aux", middle) };
    run.exports = { { "mix", { "Input", "Aux" }, base.length } };
    const auto result = runOnCopy (base, "two-instances", run);

    const auto expected = sum (renderReference (base.inputs.at ("Input"), base.rate, settingsAtStart (lowest)),
                               renderReference (base.inputs.at ("Aux"), base.rate, settingsAtStart (middle)));
    expectSameAudio (readExport (result, "mix"), expected, "two instances mixed");
}

TEST (Ardour, PluginRemovedAndAddedBackRendersItsNewSettings)
{
    const auto& base = fourTracks();
    auto removal = tuvrenOn ("Input");
    removal.action = PluginStep::Action::remove;

    SessionRun run;
    run.plugins = { tuvrenOn ("Input", highest), removal, tuvrenOn ("Input", middle) };
    run.bounces = { { "Input", "again", base.length } };
    const auto result = runOnCopy (base, "removed-and-added", run);
    ASSERT_EQ (result.bounced.size(), 1u);
    expectSameAudio (readMono (result.bounced.at ("again")), renderReference (base.inputs.at ("Input"), base.rate, settingsAtStart (middle)), "added back");
}

//==============================================================================
namespace
{
    /** Damages the plug-in's saved data inside an Ardour session file. */
    std::string withDamagedPluginState (std::string session)
    {
        // Ardour keeps the component's state as base64 of a preset chunk; the middle of it is
        // the plug-in's own block. Replacing that part garbles the block but keeps the framing.
        const std::regex chunk ("<chunk>([A-Za-z0-9+/=]+)</chunk>");
        std::smatch match;

        if (! std::regex_search (session, match, chunk))
            return session;

        auto text = match[1].str();

        for (size_t i = text.size() / 3; i < 2 * text.size() / 3; ++i)
            text[i] = "Zm9v"[i % 4];

        return session.replace ((size_t) match.position (1), (size_t) match.length (1), text);
    }
}

TEST (Ardour, SavedSessionReopensToTheSameBytesAndADamagedOneToTheDefaults)
{
    const auto& base = fourTracks();
    const auto saved = Ardour::get().workDir() + "/runs/saved/tuvren";

    SessionRun first;
    first.plugins = { tuvrenOn ("Input", middle) };
    first.snapshots = { { "tuvren", { "Input" }, base.length } }; // the session's own snapshot
    first.exports = { { "tuvren", { "Input" }, base.length } };
    const auto before = runOnCopy (base, "saved", first);
    expectSameAudio (readExport (before, "tuvren"), renderReference (base.inputs.at ("Input"), base.rate, settingsAtStart (middle)), "first render");

    // Reopened in a new Ardour process, rendered again: the same file, byte for byte.
    auto inspect = tuvrenOn ("Input");
    inspect.action = PluginStep::Action::inspect;
    inspect.report = true;

    SessionRun reopen;
    reopen.sessionDir = saved;
    reopen.rate = base.rate;
    reopen.plugins = { inspect };
    reopen.exports = { { "again", { "Input" }, base.length } };
    const auto reopened = Ardour::get().run (reopen, "reopened");
    ASSERT_EQ (reopened.failure, "");
    // libsndfile dates the PEAK chunk of each float file; the samples must be the same bits.
    EXPECT_TRUE (readExport (reopened, "again") == readExport (before, "tuvren")) << "the reopened session renders other samples";

    // A copy whose plug-in data is damaged reopens without a crash, the plug-in at its defaults.
    const auto damaged = Ardour::get().workDir() + "/runs/damaged/tuvren";
    SessionRun damagedRun = reopen;
    damagedRun.sessionDir = damaged;
    const auto result = Ardour::get().run (damagedRun, "damaged", [&]
    {
        copyTree (saved, damaged);
        const auto file = damaged + "/tuvren.ardour";
        const auto text = readTextFile (file);
        const auto garbled = withDamagedPluginState (text);
        EXPECT_NE (garbled, text) << "the session holds no plug-in data to damage";
        writeTextFile (file, garbled);
    });
    ASSERT_EQ (result.failure, "");
    ASSERT_EQ (result.params.count ("Input"), 1u);
    const std::vector<double> defaults { asArdourKeepsIt (9.0 / 11.0), asArdourKeepsIt (0.1), 0.5, 1.0, 0.0 };
    EXPECT_EQ (result.params.at ("Input"), defaults);
    expectSameAudio (readExport (result, "again"), renderReference (base.inputs.at ("Input"), base.rate, {}), "damaged, at the defaults");
}

//==============================================================================
namespace
{
    const std::string lv2Uri = "urn:studioquarn:xrtuvren";

    PluginStep lv2On (const std::string& track, std::map<std::string, double> controls, std::vector<AutomationLane> automation = {})
    {
        auto step = tuvrenOn (track, {}, std::move (automation));
        step.lv2Uri = lv2Uri;
        step.controls = std::move (controls);
        return step;
    }
}

// The LV2 bundle in the same DAW: Ardour gives it its parameters as plain values, which
// must land where the VST3's normalised ones do (E, -6.5 dB, +3 dB are 4/11, 0.675, 0.575).
TEST (Ardour, TheLv2BundleRendersAutomatesAndReopensAsTheVst3)
{
    const auto& base = fourTracks();
    const std::map<std::string, double> tuned { { "Tone", 4.0 }, { "Amount", -6.5 }, { "Output", 3.0 } };
    const auto tunedChanges = settingsAtStart ({ { tone, 4.0 / 11.0 }, { amount, 0.675 }, { output, 0.575 } });

    AutomationLane steps;
    steps.control = "Output";
    steps.points = { { 0, 0.0 }, { 30011, -10.0 }, { 61440, 6.0 } };

    SessionRun run;
    run.plugins = { lv2On ("Input", tuned) };
    run.snapshots = { { "tuvren", { "Input" }, base.length } };
    run.exports = { { "Input", { "Input" }, base.length } };
    const auto result = runOnCopy (base, "lv2", run);
    expectSameAudio (readExport (result, "Input"), renderReference (base.inputs.at ("Input"), base.rate, tunedChanges), "LV2 at its settings");

    SessionRun automated;
    automated.plugins = { lv2On ("Aux", {}, { steps }) };
    automated.exports = { { "Aux", { "Aux" }, base.length } };
    const auto automatedResult = runOnCopy (base, "lv2-automation", automated);
    ASSERT_EQ (automatedResult.events.count ("Aux"), 1u);
    const auto audio = readExport (automatedResult, "Aux");

    // Ardour 7.3 writes an LV2 control port's automation at the start of the period after
    // the point, not at the sample it names: the audio shows where each step arrived. The
    // output gain follows the filters, so each sample is exactly the plug-in's at the old
    // value or at the new one.
    const auto& input = base.inputs.at ("Aux");
    const auto atOutput = [&] (double dB) { return renderReference (input, base.rate, { { 0, raw::ParamIds::output, asArdourKeepsIt (parameters::output.normalised (dB)) } }); };
    const Channels levels[] { atOutput (0.0), atOutput (-10.0), atOutput (6.0) };
    std::vector<Change> arrived { { 0, raw::ParamIds::output, 0.5 } };
    int64_t from = 0;

    for (size_t step = 1; step < 3 && ! audio.empty(); ++step)
    {
        while (from < (int64_t) audio[0].size() && audio[0][(size_t) from] != levels[step][0][(size_t) from])
            ++from;

        const auto named = automatedResult.events.at ("Aux").at (0).at (step).first;
        std::cout << "step " << step << " named at sample " << named << ", arrived at " << from << "\n";
        EXPECT_GE (from, named) << "a step arrived early";
        EXPECT_LE (from - named, 1024) << "a step arrived more than a period late";
        arrived.push_back ({ from, raw::ParamIds::output, asArdourKeepsIt (parameters::output.normalised (steps.points[step].second)) });
    }

    expectSameAudio (audio, renderReference (input, base.rate, arrived), "LV2 automated, split where the steps arrived");

    // Reopened in a new Ardour process: the same samples again.
    auto inspect = tuvrenOn ("Input");
    inspect.action = PluginStep::Action::inspect;
    SessionRun reopen;
    reopen.sessionDir = Ardour::get().workDir() + "/runs/lv2/tuvren";
    reopen.rate = base.rate;
    reopen.plugins = { inspect };
    reopen.exports = { { "again", { "Input" }, base.length } };
    const auto reopened = Ardour::get().run (reopen, "lv2-reopened");
    ASSERT_EQ (reopened.failure, "");
    expectSameAudio (readExport (reopened, "again"), readExport (result, "Input"), "reopened");
}

// A host that quits with the plug-in still loaded: Ardour plays the session in real time at
// the period, so that the plug-in runs in the engine's own thread, bounces the track through
// it, closes the session and quits, as a user quitting Ardour does. No export, whose own
// crashes the harness judges apart: here every run must exit cleanly.
TEST (Ardour, QuitsCleanlyWithThePluginLoadedInBothFormatsAtSmallAndLargePeriods)
{
    const auto& base = fourTracks();
    const auto* runsText = std::getenv ("TUVREN_ARDOUR_QUIT_RUNS");
    const auto runsEach = runsText != nullptr ? std::max (1, std::atoi (runsText)) : 5;

    AutomationLane toneSteps;
    toneSteps.points = { { 0, 0.0 }, { 24000, 4.0 / 11.0 }, { 48000, 1.0 } };

    for (const auto* format : { "VST3", "LV2" })
    {
        for (const auto period : { 64, 1024 })
        {
            const auto name = std::string ("quit-") + format + "-" + std::to_string (period);
            SCOPED_TRACE (name);

            SessionRun run;
            run.sessionDir = Ardour::get().workDir() + "/runs/" + name + "/tuvren";
            run.rate = base.rate;
            run.period = period;
            run.plugins = { std::string (format) == "LV2" ? lv2On ("Third", { { "Tone", 4.0 } }) : tuvrenOn ("Third", middle, { toneSteps }) };
            run.roll = 0.5;
            run.bounces = { { "Third", "through", base.length } };

            for (int k = 0; k < runsEach; ++k)
            {
                const auto result = Ardour::get().run (run, name, [&] { copyTree (base.dir, run.sessionDir); });
                ASSERT_EQ (result.failure, "") << "run " << k + 1 << " of " << runsEach;
                ASSERT_EQ (result.period, period);

                const auto audio = readMono (result.bounced.at ("through"));
                ASSERT_EQ (audio.size(), 2u);
                EXPECT_TRUE (std::all_of (audio[0].begin(), audio[0].end(), [] (float x) { return std::isfinite (x); }));
                EXPECT_NE (audio[0], base.inputs.at ("Third")[0]) << "the bounce did not go through the effect";
            }
        }
    }
}

// Ardour's export crashes now and then on its own (docs/testing.md); the crashes of the runs
// above count against the plug-in only when they are clearly more frequent than Ardour's own
// in this same stage, measured here with the same kinds of export and nothing of ours
// anywhere: Ardour's own equaliser in the session instead, added to a fresh copy, then in the
// session those runs saved, reopened.
TEST (Ardour, CrashesNoMoreOftenWithThePluginThanWithout)
{
    const auto& base = fourTracks();
    auto& ardour = Ardour::get();
    const auto* runsText = std::getenv ("TUVREN_ARDOUR_CONTROL_RUNS");
    const auto controlRuns = [&] (Ardour::Kind kind)
    {
        return runsText != nullptr ? std::max (1, std::atoi (runsText)) : std::clamp (ardour.withPlugin[kind].exportingRuns, 10, 24);
    };

    PluginStep equaliser;
    equaliser.track = "Input";
    equaliser.plugin = Ardour::controlPluginName;
    equaliser.lv2Uri = Ardour::controlPluginUri;

    SessionRun fresh;
    fresh.sessionDir = ardour.workDir() + "/runs/control/tuvren";
    fresh.rate = base.rate;
    fresh.plugins = { equaliser };
    fresh.snapshots = { { "tuvren", { "Input" }, base.length } };
    fresh.exports = { { "control", { "Input" }, base.length } };

    for (int k = 0; k < controlRuns (Ardour::fresh); ++k)
    {
        const auto result = ardour.runControl (fresh, "control", [&] { copyTree (base.dir, fresh.sessionDir); });
        ASSERT_EQ (result.failure, "") << "control run " << k + 1;
    }

    equaliser.action = PluginStep::Action::inspect;
    SessionRun reopen;
    reopen.sessionDir = ardour.workDir() + "/runs/control-reopened/tuvren";
    reopen.rate = base.rate;
    reopen.plugins = { equaliser };
    reopen.exports = { { "again", { "Input" }, base.length } };
    copyTree (fresh.sessionDir, reopen.sessionDir);

    for (int k = 0; k < controlRuns (Ardour::reopened); ++k)
    {
        const auto result = ardour.runControl (reopen, "control-reopened");
        EXPECT_EQ (result.failure, "") << "reopened control run " << k + 1;
    }

    for (int kind = 0; kind < Ardour::kinds; ++kind)
        std::cout << "In " << Ardour::kindNames[kind] << " sessions, Ardour crashed in " << ardour.withPlugin[kind].crashes << " of "
                  << ardour.withPlugin[kind].exportingRuns << " exporting runs with the plug-in (" << ardour.withPlugin[kind].crashesAfterExport
                  << " after a whole export), and in " << ardour.control[kind].crashes << " of " << ardour.control[kind].exportingRuns
                  << " with its own\n";

    EXPECT_EQ (ardour.checkCrashRate(), "");
}

//==============================================================================
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const auto failed = RUN_ALL_TESTS();
    const auto& ardour = Ardour::get();
    std::cout << "Ardour ran " << ardour.runs << " times";

    for (int kind = 0; kind < Ardour::kinds; ++kind)
        std::cout << "; " << Ardour::kindNames[kind] << " sessions: " << ardour.withPlugin[kind].exportingRuns << " exporting runs with the plug-in, "
                  << ardour.withPlugin[kind].crashes << " crashed (" << ardour.withPlugin[kind].crashesAfterExport << " after a whole export), "
                  << ardour.control[kind].exportingRuns << " control runs, " << ardour.control[kind].crashes << " crashed";

    std::cout << "\n";
    return failed;
}
