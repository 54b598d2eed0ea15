#pragma once

// Runs Ardour's headless Lua session tool on one case (ardour/run-case.lua) and reads back
// what it reported. Ardour's configuration, cache and sessions stay inside the build tree.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tuvren::daw
{
    struct AutomationLane
    {
        int param = 0;                                    // Ardour's index of the plug-in parameter
        bool linear = false;                              // false: steps
        std::vector<std::pair<int64_t, double>> points;   // sample, normalised value (LV2: plain value)
        std::string control;                              // set: an LV2 plug-in's control port, by name ("Output"), instead
    };

    /** One thing to do to a plug-in on a track. */
    struct PluginStep
    {
        enum class Action { add, remove, inspect };

        std::string track;
        std::string plugin;
        std::string lv2Uri;                               // set: the LV2 plug-in of this URI, not a VST3
        Action action = Action::add;
        std::map<int, double> params;                     // Ardour's index -> normalised value
        std::map<std::string, double> controls;           // LV2: control port name -> plain value
        std::vector<AutomationLane> automation;
        bool ardourBypass = false;                        // Ardour's own bypass of the plug-in
        bool deactivate = false;                          // the processor taken out of the signal
        bool report = false;                              // print the parameters' values
    };

    /** An export of the master bus with these tracks alone connected to it; as a snapshot
        to save, its name and the tracks it connects.
    */
    struct ExportJob
    {
        std::string name;
        std::vector<std::string> tracks;
        int64_t length = 0;
    };

    struct BounceJob
    {
        std::string track, name;
        int64_t length = 0;
    };

    /** What one run of Ardour does: prepare a new session, or load a snapshot, change its
        plug-ins, save snapshots, bounce tracks and export.
    */
    struct SessionRun
    {
        std::string sessionDir;                           // ends in the session's name
        std::string snapshot;                             // empty: the session's own
        int rate = 48000, period = 1024;
        std::optional<std::pair<int64_t, std::vector<std::string>>> prepare; // length, track names
        std::vector<PluginStep> plugins;
        std::vector<ExportJob> snapshots;                 // saved, each connected for its export
        std::vector<BounceJob> bounces;
        std::vector<ExportJob> exports;
        double roll = 0;                                  // seconds of real-time playback before the bounces
    };

    struct RunResult
    {
        std::string failure;                              // empty on success
        std::map<std::string, std::string> exported;      // export name -> file
        std::map<std::string, std::vector<std::string>> sources, bounced; // track or bounce -> channel files
        std::map<std::string, std::vector<double>> params; // track -> reported parameter values
        std::map<std::string, std::map<int, std::vector<std::pair<int64_t, double>>>> events; // track -> parameter -> automation points as Ardour keeps them
        int period = 0, rate = 0;
    };

    class Ardour
    {
    public:
        /** Sets up the environment once: configuration and cache folders, the export preset,
            the plug-in scan. Fails the calling test when Ardour is not installed.
        */
        static Ardour& get();

        /** Runs the case; freshSession puts its session folder in place and is called again
            before a repeat. A run fails when Ardour dies of a signal or glibc reports a damaged
            heap in its log, whatever it reported before.

            Ardour's own export crashes now and then, with no plug-in of ours anywhere
            (docs/testing.md), and more often the busier the machine. So a run that exports
            is judged by what it wrote: one that crashed after reporting every export, each
            a whole file of the length asked for, counts as done (the test then compares its
            samples); one that crashed before is repeated, up to maxExportAttempts. Every such
            crash is counted, and checkCrashRate() compares the count with Ardour's own rate
            in the same run. A run that does not export is never repeated.
        */
        RunResult run (const SessionRun&, const std::string& name, const std::function<void()>& freshSession = {});

        /** The same kind of run as a control: our plug-ins neither in the session nor on
            Ardour's search paths, where Ardour's own equaliser (controlPluginUri) stands in
            for ours. Only its crash, if any, counts.
        */
        RunResult runControl (const SessionRun&, const std::string& name, const std::function<void()>& freshSession = {});

        /** Empty when, for each kind of session, the runs with the plug-in crashed no more
            often than the control runs, as far as the counts tell (a one-sided exact test at
            1 %); a message otherwise.
        */
        std::string checkCrashRate() const;

        static constexpr const char* controlPluginName = "ACE EQ";
        static constexpr const char* controlPluginUri = "urn:ardour:a-eq";

        const std::string& workDir() const { return work; }
        /** "ardour7", "ardour8": the name of Ardour's configuration and library folders. */
        const std::string& flavour() const { return ardourName; }

        static constexpr int maxExportAttempts = 10;

        struct Tally
        {
            int exportingRuns = 0, crashes = 0, crashesAfterExport = 0;
        };

        /** Runs are counted apart by what Ardour loads: a copy put in place, which the run
            gives its plug-ins (a run with freshSession), or a session an earlier run saved
            with a plug-in in it (one without). Ardour's export crashes several times as often
            in the second, whichever plug-in the session holds, even one of Ardour's own.
        */
        enum Kind { fresh, reopened, kinds };
        static constexpr const char* kindNames[kinds] { "fresh", "reopened" };

        int runs = 0;
        Tally withPlugin[kinds], control[kinds];

    private:
        Ardour();
        RunResult runCounted (const SessionRun&, const std::string& name, const std::function<void()>& freshSession, Tally (&)[kinds]);

        std::string work, luaTool, ardourName, scanner, scripts;
    };

    /** One-sided p-value of Fisher's exact test: the chance, with both groups alike, that the
        first group shows at least a crashes in n runs when the second shows b in m.
    */
    double fisherOneSided (int a, int n, int b, int m);

    std::string readTextFile (const std::string& path);
    bool writeTextFile (const std::string& path, const std::string& text);
    /** Copies a folder tree, replacing what is at the destination. */
    void copyTree (const std::string& from, const std::string& to);
}
