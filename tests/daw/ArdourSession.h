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

            One exception, for Ardour 7.3's own export: it damages its heap in about one run in
            ten, with no plug-in of ours in the session or on its search paths (docs/testing.md).
            A run that exports and crashes is repeated, and logged, as long as such crashes stay
            within a third of the exporting runs (five at least); a plug-in that made Ardour
            crash more often still fails. A run that does not export is never repeated.
        */
        RunResult run (const SessionRun&, const std::string& name, const std::function<void()>& freshSession = {});

        const std::string& workDir() const { return work; }

        int runs = 0, exportingRuns = 0, exportCrashes = 0;

    private:
        Ardour();

        std::string work, luaTool, scanner, scripts;
    };

    std::string readTextFile (const std::string& path);
    bool writeTextFile (const std::string& path, const std::string& text);
    /** Copies a folder tree, replacing what is at the destination. */
    void copyTree (const std::string& from, const std::string& to);
}
