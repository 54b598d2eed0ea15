/*
 * Runs Ardour's Lua session tool on described sessions and returns what it reported, telling its
 * crashes apart from faults in the results. The constructor clears the work folder, points the
 * environment at the bundles under test and has Ardour's scanner index them; child processes
 * inherit that environment. Both kinds of run, with the plug-in and the control, go through
 * runCounted, which writes the case as a Lua table, starts the tool, reads its log and repeats
 * exports lost to a crash. The tallies it keeps feed checkCrashRate, which compares the two kinds.
 * The environment belongs to the whole process and a control run swaps part of it, so runs must
 * not overlap.
 */
#include "ArdourSession.h"

#include "FloatWav.h"
#include "RawHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. Passing it to posix_spawn gives the child the
// variables as they stand at that moment, setenv changes included.
extern char** environ;

namespace fs = std::filesystem;

namespace tuvren::daw
{
namespace
{
    // A variable that is set but empty counts as not set.
    std::string envOr (const char* name, const std::string& fallback)
    {
        const auto* value = std::getenv (name);
        return value != nullptr && *value != 0 ? value : fallback;
    }

    // The first folder on the PATH that holds an executable of that name wins. Empty entries,
    // which a shell reads as the current folder, are passed over. The result is empty if there is
    // none.
    std::string findInPath (const std::string& program)
    {
        std::stringstream path (envOr ("PATH", "/usr/bin:/bin"));

        for (std::string dir; std::getline (path, dir, ':');)
            if (! dir.empty() && access ((dir + "/" + program).c_str(), X_OK) == 0)
                return dir + "/" + program;

        return {};
    }

    /** The module binary inside a Linux bundle: Name.vst3/Contents/x86_64-linux/Name.so. */
    fs::path moduleBinaryOf (const fs::path& bundle)
    {
        return bundle / "Contents" / "x86_64-linux" / (bundle.stem().string() + ".so");
    }

    // The exit code stays -1 if the program did not start or was ended by a signal, so a test for
    // 0 covers those cases too.
    struct ProcessOutcome
    {
        bool started = false, timedOut = false;
        int exitCode = -1, signal = 0;
    };

    /** Runs a program with its output in a log file, and ends it after the time limit. */
    ProcessOutcome runProcess (const std::vector<std::string>& args, const std::string& logFile, int timeLimitSeconds)
    {
        // The actions run in the order they are added: standard output must be the log before
        // standard error is made a copy of it. Input from /dev/null keeps the child from waiting
        // on a terminal.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

        // The pointers lead into args, which outlives the spawn. posix_spawn takes char* for C's
        // sake and does not write through them, hence the cast; the list has to end in a null
        // pointer.
        std::vector<char*> argv;

        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));

        argv.push_back (nullptr);

        ProcessOutcome outcome;
        pid_t pid = 0;
        // posix_spawn does not search the PATH, so args[0] must be the path of the program, and
        // args must not be empty.
        outcome.started = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy (&actions);

        if (! outcome.started)
            return outcome;

        // The steady clock, so that a change of the system's time neither cuts a run short nor
        // draws it out.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (timeLimitSeconds);
        int status = 0;

        // With WNOHANG, waitpid gives 0 while the child runs, so the loop looks every 20 ms and
        // ends once the child has been reaped.
        while (waitpid (pid, &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                outcome.timedOut = true;
                kill (pid, SIGKILL);
                // A blocking wait this time: it reaps the killed child and fills in the status
                // that is read below.
                waitpid (pid, &status, 0);
                break;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        if (WIFEXITED (status))
            outcome.exitCode = WEXITSTATUS (status);
        else if (WIFSIGNALED (status))
            outcome.signal = WTERMSIG (status);

        return outcome;
    }

    // A Lua string literal. A quote or backslash inside gets a backslash before it, so a"b becomes
    // "a\"b".
    std::string quoted (const std::string& text)
    {
        std::string out = "\"";

        for (auto c : text)
        {
            if (c == '"' || c == '\\')
                out += '\\';

            out += c;
        }

        return out + "\"";
    }

    // Two items a and b become { "a", "b", }; Lua allows the comma after the last, so no item
    // needs special treatment.
    std::string luaList (const std::vector<std::string>& items)
    {
        std::string out = "{";

        for (const auto& item : items)
            out += " " + quoted (item) + ",";

        return out + " }";
    }

    // Seventeen significant digits bring back the same double when Lua reads them: 0.1 is written
    // as 0.10000000000000001. The longest such text is 24 characters, well within the buffer.
    std::string number (double v)
    {
        char text[40];
        std::snprintf (text, sizeof (text), "%.17g", v);
        return text;
    }

    /** The case as the Lua table that run-case.lua reads. */
    std::string caseTable (const SessionRun& run, const std::string& exportDir)
    {
        // The session's name is the last part of its folder's path, so sessionDir must not end in
        // a slash, which would leave the name empty.
        const auto session = fs::path (run.sessionDir);
        std::ostringstream lua;
        lua << "return {\n"
            << "  rate = " << run.rate << ", period = " << run.period << ",\n"
            << "  session_dir = " << quoted (session.string()) << ", session_name = " << quoted (session.filename().string()) << ",\n"
            << "  snapshot = " << (run.snapshot.empty() ? "nil" : quoted (run.snapshot)) << ",\n"
            << "  preset = \"9d0b6a1e-52f3-4b8c-a0f6-7475767265ee\",\n";

        // Left out when not asked for, so the script finds nil there. The same holds for an
        // export's tracks and for the roll time.
        if (run.prepare)
            lua << "  prepare = { length = " << run.prepare->first << ", tracks = " << luaList (run.prepare->second) << " },\n";

        lua << "  plugins = {\n";

        for (const auto& step : run.plugins)
        {
            const char* action = step.action == PluginStep::Action::add    ? "add"
                               : step.action == PluginStep::Action::remove ? "remove"
                                                                           : "inspect";
            lua << "    { track = " << quoted (step.track) << ", plugin = " << quoted (step.plugin)
                << ", lv2_uri = " << (step.lv2Uri.empty() ? "nil" : quoted (step.lv2Uri))
                << ", action = \"" << action << "\", params = {";

            for (const auto& [index, value] : step.params)
                lua << " [" << index << "] = " << number (value) << ",";

            lua << " }, controls = {";

            for (const auto& [name, value] : step.controls)
                lua << " [" << quoted (name) << "] = " << number (value) << ",";

            lua << " }, automation = {";

            for (const auto& lane : step.automation)
            {
                lua << " { param = " << lane.param << ", control = " << (lane.control.empty() ? "nil" : quoted (lane.control))
                    << ", style = \"" << (lane.linear ? "linear" : "discrete") << "\", points = {";

                for (const auto& [sample, value] : lane.points)
                    lua << " { " << sample << ", " << number (value) << " },";

                lua << " } },";
            }

            // The sense is turned round here: ardourBypass true is written as enable = false. It
            // is apart from deactivate, which is passed on as it is.
            lua << " }, enable = " << (step.ardourBypass ? "false" : "true")
                << ", deactivate = " << (step.deactivate ? "true" : "false")
                << ", report = " << (step.report ? "true" : "false") << " },\n";
        }

        lua << "  },\n";

        lua << "  snapshots = {\n";

        for (const auto& job : run.snapshots)
            lua << "    { name = " << quoted (job.name) << ", tracks = " << luaList (job.tracks) << " },\n";

        lua << "  },\n  exports = {\n";

        // No tracks means the key is absent, not an empty list, so the script can tell the two
        // apart.
        for (const auto& job : run.exports)
            lua << "    { folder = " << quoted (exportDir) << ", name = " << quoted (job.name) << ", length = " << job.length
                << (job.tracks.empty() ? std::string() : ", tracks = " + luaList (job.tracks)) << " },\n";

        lua << "  },\n";
        lua << "  bounces = {\n";

        for (const auto& job : run.bounces)
            lua << "    { track = " << quoted (job.track) << ", name = " << quoted (job.name) << ", length = " << job.length << " },\n";

        lua << "  },\n";

        if (run.roll > 0)
            lua << "  roll = " << number (run.roll) << ",\n";

        lua << "}\n";
        return lua.str();
    }

    /** Reads the "tuvren:" lines of a run's log; says whether every result asked for is there. */
    bool readReport (const std::string& log, const SessionRun& run, RunResult& result, bool& done)
    {
        std::istringstream lines (log);
        done = false;
        bool rolled = false;
        size_t saved = 0;

        for (std::string line; std::getline (lines, line);)
        {
            // rfind from position 0 can match only at the start of the line, so this tests for the
            // prefix. Its length is the 8 cut off below; the two must change together.
            if (line.rfind ("tuvren: ", 0) != 0)
                continue;

            std::istringstream words (line.substr (8));
            std::string what;
            words >> what;

            if (what == "done")
                done = true;
            else if (what == "saved")
                ++saved;
            else if (what == "rolled")
                rolled = true;
            else if (what == "period")
                words >> result.period;
            else if (what == "rate")
                words >> result.rate;
            else if (what == "exported")
            {
                // The name is a single word and the path is the rest of the line, so a path may
                // hold spaces but a name may not.
                std::string name, path;
                words >> name;
                std::getline (words >> std::ws, path);
                result.exported[name] = path;
            }
            else if (what == "source" || what == "bounced")
            {
                std::string name, path;
                int channel = 0;
                words >> name >> channel;
                std::getline (words >> std::ws, path);
                // Channels count from 0 and may be reported in any order: channel 1 first makes
                // the list two long, with an empty path for channel 0 until its line comes.
                auto& files = (what == "source" ? result.sources : result.bounced)[name];
                files.resize (std::max (files.size(), (size_t) channel + 1));
                files[(size_t) channel] = path;
            }
            else if (what == "event")
            {
                std::string track;
                int param = 0;
                int64_t sample = 0;
                double value = 0;
                words >> track >> param >> sample >> value;
                // Events stay in the order of the log; nothing here sorts them by sample.
                result.events[track][param].emplace_back (sample, value);
            }
            else if (what == "param")
            {
                std::string track;
                size_t index = 0;
                double value = 0;
                words >> track >> index >> value;
                auto& values = result.params[track];
                // Grown to fit the highest index seen. An index that was not reported below it
                // reads as 0.
                values.resize (std::max (values.size(), index + 1));
                values[index] = value;
            }
        }

        // Preparing a session saves it as well, so a run with two snapshots and a preparation
        // needs three "saved" lines. Exports and bounces are kept by name, so two of one kind with
        // the same name would count once and leave the run incomplete.
        auto complete = result.exported.size() == run.exports.size()
                     && result.bounced.size() == run.bounces.size()
                     && saved == run.snapshots.size() + (run.prepare ? 1 : 0);

        // The log's word is not enough for an export: its name must be one that was asked for and
        // its file must exist.
        for (const auto& job : run.exports)
            complete = complete && result.exported.count (job.name) != 0 && fs::exists (result.exported[job.name]);

        return complete && (run.roll <= 0 || rolled);
    }

    /** glibc's words for a heap it found damaged; it aborts after most, but not all, of them. */
    std::string heapErrorIn (const std::string& log)
    {
        // The phrases are tried in this order, so the first in the list is found, not the first in
        // the log. The result runs to the end of that line; without a line break the count is too
        // large and substr stops at the end of the text.
        for (const auto* words : { "corrupted size vs. prev_size", "corrupted double-linked list", "double free or corruption",
                                   "free(): invalid", "malloc(): ", "munmap_chunk(): invalid pointer", "Fatal glibc error" })
            if (auto at = log.find (words); at != std::string::npos)
                return log.substr (at, log.find ('\n', at) - at);

        return {};
    }

    std::string lastLines (const std::string& text, int count)
    {
        auto pos = text.size();

        // One line break more than count is looked for, since a log that ends in one has that
        // found first. For two lines of "a\nb\nc\n" the breaks at 5, 3 and 1 are found and
        // "b\nc\n" is returned. A text with fewer lines is returned whole.
        for (int i = 0; i <= count && pos != std::string::npos && pos > 0; ++i)
            pos = text.rfind ('\n', pos - 1);

        return pos == std::string::npos ? text : text.substr (pos + 1);
    }

    /** Every export the run asked for was reported, and each is a whole float file of the
        length asked for: what a crash after it cannot have touched.
    */
    bool exportsAreWhole (const SessionRun& run, const RunResult& result)
    {
        for (const auto& job : run.exports)
        {
            const auto found = result.exported.find (job.name);

            if (found == result.exported.end())
                return false;

            int rate = 0;
            std::string error;
            const auto channels = readFloatWav (found->second, rate, error);

            // The order matters: the first channel's length is read only once there are known to
            // be two channels.
            if (! error.empty() || channels.size() != 2 || (int64_t) channels[0].size() != job.length || rate != run.rate)
                return false;
        }

        // A run that asked for no exports has nothing whole to show, so the empty loop must not
        // count as success.
        return ! run.exports.empty();
    }

    /** Sets environment variables for the life of the object, and puts the old values back. */
    struct ScopedEnvironment
    {
        explicit ScopedEnvironment (std::vector<std::pair<std::string, std::string>> values)
        {
            for (auto& [name, value] : values)
            {
                // The old value is copied before setenv can overwrite it. A variable that was not
                // set is kept as nullopt, apart from an empty one, so that the destructor removes
                // it again. Each name should be given once, as the last entry saved for a name is
                // the one that stands.
                const auto* old = std::getenv (name.c_str());
                saved.emplace_back (name, old != nullptr ? std::optional<std::string> (old) : std::nullopt);
                setenv (name.c_str(), value.c_str(), 1);
            }
        }

        ~ScopedEnvironment()
        {
            for (auto& [name, old] : saved)
                old ? setenv (name.c_str(), old->c_str(), 1) : unsetenv (name.c_str());
        }

        std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    };

    /** Ardour's Lua session tool, the newest Debian ships that is installed. */
    std::string findLuaTool()
    {
        for (const auto* name : { "ardour8-lua", "ardour7-lua" })
            if (auto path = findInPath (name); ! path.empty())
                return path;

        return {};
    }

    /** "ardour8" of ".../ardour8-lua". */
    std::string flavourOf (const std::string& luaTool)
    {
        // Without "-lua" in the name, as with an empty path when no tool was found, ardour7 stands
        // in, so the paths built from it are still well formed.
        const auto name = fs::path (luaTool).filename().string();
        const auto dash = name.find ("-lua");
        return dash != std::string::npos ? name.substr (0, dash) : "ardour7";
    }
}

//==============================================================================
double fisherOneSided (int a, int n, int b, int m)
{
    // P(X >= a) for X hypergeometric: n + m runs, a + b crashes, n of the runs drawn.
    const auto logChoose = [] (int N, int k) { return std::lgamma (N + 1.0) - std::lgamma (k + 1.0) - std::lgamma (N - k + 1.0); };
    // The logarithms of the binomials keep the factorials from overflowing. It needs a <= n and b
    // <= m. With 3 crashes in 3 runs against 0 in 3, the one term is 1 / 20, so p = 0.05.
    const int total = n + m, crashes = a + b;
    double p = 0;

    for (int x = a; x <= std::min (n, crashes); ++x)
        p += std::exp (logChoose (crashes, x) + logChoose (total - crashes, n - x) - logChoose (total, n));

    // Rounding in the sum can take it just past 1.
    return std::min (1.0, p);
}

//==============================================================================
std::string readTextFile (const std::string& path)
{
    // A file that cannot be opened reads as empty; readReport then finds no results in it.
    std::ifstream file (path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool writeTextFile (const std::string& path, const std::string& text)
{
    std::ofstream file (path, std::ios::binary | std::ios::trunc);
    file << text;
    return file.good();
}

void copyTree (const std::string& from, const std::string& to)
{
    // The target is removed first so that no file of an earlier copy stays among the new ones. Its
    // parent is made because fs::copy does not make missing parents.
    fs::remove_all (to);
    fs::create_directories (fs::path (to).parent_path());
    fs::copy (from, to, fs::copy_options::recursive);
}

//==============================================================================
Ardour::Ardour()
    : work (envOr ("TUVREN_ARDOUR_WORK_DIR", TUVREN_ARDOUR_WORK_DIR)),
      luaTool (envOr ("TUVREN_ARDOUR_LUA", findLuaTool())),
      ardourName (flavourOf (luaTool)),
      scanner (envOr ("TUVREN_ARDOUR_VST3_SCANNER", "/usr/lib/" + ardourName + "/ardour-vst3-scanner")),
      scripts (TUVREN_ARDOUR_SCRIPTS)
{
    // Everything under the work folder goes, earlier logs included, so TUVREN_ARDOUR_WORK_DIR must
    // name a folder kept for this alone. In the initialisers above, ardourName is taken from
    // luaTool and scanner from ardourName, so the class has to declare them in that order.
    fs::remove_all (work);
    fs::create_directories (work + "/config/" + ardourName + "/export");
    fs::create_directories (work + "/cache");

    // Ardour's Lua tool needs no display.
    unsetenv ("DISPLAY");

    // Ardour keeps its configuration and plug-in cache here, not in the user's home.
    setenv ("XDG_CONFIG_HOME", (work + "/config").c_str(), 1);
    setenv ("XDG_CACHE_HOME", (work + "/cache").c_str(), 1);

    // No float export ships with Ardour: the project brings its own format and preset.
    for (const auto* file : { "Tuvren Float32.format", "Tuvren Float32.preset" })
        fs::copy_file (scripts + "/" + file, work + "/config/" + ardourName + "/export/" + file, fs::copy_options::overwrite_existing);

    const auto pluginBundle = raw::defaultModulePath();
    const std::string probeBundle = TUVREN_PROBE_BUNDLE;
    // The path lists the folders that hold the bundles, not the bundles themselves, hence the
    // parents.
    setenv ("VST3_PATH", (fs::path (pluginBundle).parent_path().string() + ":" + fs::path (probeBundle).parent_path().string()).c_str(), 1);
    // The built LV2 bundle alone: nothing from the user's or the system's folders, where other
    // makers' plug-ins would only make each run slower (Ardour brings its own in its folder).
    setenv ("LV2_PATH", fs::path (TUVREN_LV2_BUNDLE_DIR).parent_path().string().c_str(), 1);

    // The constructor does not fail here: runCounted reports a missing Lua tool for each run that
    // is asked for.
    if (luaTool.empty() || access (scanner.c_str(), X_OK) != 0)
        return;

    // Ardour's own scanner indexes the bundles as the DAW does before it lists them.
    const auto oldLibraryPath = envOr ("LD_LIBRARY_PATH", "");
    // Lets the scanner find Ardour's own libraries, for this one process only; the old value is
    // put back below. The colon is added only before an old value, since an empty entry would mean
    // the current folder.
    setenv ("LD_LIBRARY_PATH", ("/usr/lib/" + ardourName + (oldLibraryPath.empty() ? "" : ":" + oldLibraryPath)).c_str(), 1);
    const auto scan = runProcess ({ scanner, "-f", pluginBundle, probeBundle }, work + "/vst3-scan.log", 120);

    if (oldLibraryPath.empty())
        unsetenv ("LD_LIBRARY_PATH");
    else
        setenv ("LD_LIBRARY_PATH", oldLibraryPath.c_str(), 1);

    if (scan.exitCode != 0)
        std::cerr << "ardour-vst3-scanner failed; see " << work << "/vst3-scan.log\n";

    // The scanner dates each cache file with its module's time, which Ardour 7.3 then takes
    // for stale and skips without loading: date them after the modules.
    const auto newest = std::max (fs::last_write_time (moduleBinaryOf (pluginBundle)),
                                  fs::last_write_time (moduleBinaryOf (probeBundle)));

    // The newer of the two modules plus 2 s puts each cache file after both of them.
    for (const auto& entry : fs::recursive_directory_iterator (work + "/cache"))
        if (entry.path().extension() == ".v3i")
            fs::last_write_time (entry.path(), newest + std::chrono::seconds (2));
}

Ardour& Ardour::get()
{
    // Built on the first call and once in the process, so the work folder is cleared and the
    // bundles are scanned once, and all runs share the tallies.
    static Ardour ardour;
    return ardour;
}

RunResult Ardour::run (const SessionRun& session, const std::string& name, const std::function<void()>& freshSession)
{
    return runCounted (session, name, freshSession, withPlugin);
}

RunResult Ardour::runControl (const SessionRun& session, const std::string& name, const std::function<void()>& freshSession)
{
    // Nothing of ours on the search paths, and a plug-in cache that knows nothing of it. The
    // export crashes more often with any plug-in in the session than with none, so the control
    // holds one too: Ardour's own equaliser, which comes with Ardour, alone on LV2_PATH.
    const auto empty = work + "/control/empty", lv2 = work + "/control/lv2", cache = work + "/control/cache";
    fs::create_directories (empty);
    fs::create_directories (lv2);
    fs::create_directories (cache);

    // The link is made by the first control run and found by the later ones. A candidate counts
    // only if it holds a manifest.ttl, which each LV2 bundle has.
    if (! fs::exists (lv2 + "/a-eq.lv2"))
    {
        const std::string candidates[] { "/usr/lib/lv2/a-eq.lv2", "/usr/lib/" + ardourName + "/LV2/a-eq.lv2",
                                         "/usr/lib/x86_64-linux-gnu/lv2/a-eq.lv2", "/usr/lib/aarch64-linux-gnu/lv2/a-eq.lv2" };
        const auto found = std::find_if (std::begin (candidates), std::end (candidates), [] (const std::string& dir) { return fs::exists (dir + "/manifest.ttl"); });

        if (found == std::end (candidates))
            return { "Ardour's own equaliser (a-eq.lv2) is missing, which the control runs put in their session "
                     "(apt-get install ardour-lv2-plugins)" };

        fs::create_directory_symlink (*found, lv2 + "/a-eq.lv2");
    }

    // Must live until runCounted returns, so that each attempt is started with these paths; after
    // that the runs with the plug-in get theirs back.
    const ScopedEnvironment without ({ { "VST3_PATH", empty }, { "LV2_PATH", lv2 }, { "XDG_CACHE_HOME", cache } });
    return runCounted (session, name, freshSession, control);
}

std::string Ardour::checkCrashRate() const
{
    std::ostringstream message;

    for (int kind = 0; kind < kinds; ++kind)
    {
        const auto& with = withPlugin[kind];
        const auto& without = control[kind];
        const auto p = fisherOneSided (with.crashes, with.exportingRuns, without.crashes, without.exportingRuns);

        // Three reasons to say nothing: no control runs to compare with, a crash rate no higher
        // than the control's (multiplied crosswise, which avoids dividing), or a difference that
        // chance explains. 6 of 20 against 1 of 20 gives p of about 0.046 and passes; 10 of 20
        // against 1 of 20 gives about 0.002 and is reported.
        if (without.exportingRuns == 0 || with.crashes * without.exportingRuns <= without.crashes * with.exportingRuns || p >= 0.01)
            continue;

        message << (message.tellp() > 0 ? "; " : "") << "in " << kindNames[kind] << " sessions, Ardour crashed in " << with.crashes
                << " of " << with.exportingRuns << " exporting runs with the plug-in, and in " << without.crashes << " of "
                << without.exportingRuns << " with its own (p = " << p << ")";
    }

    return message.str();
}

RunResult Ardour::runCounted (const SessionRun& session, const std::string& name, const std::function<void()>& freshSession, Tally (&tallies)[kinds])
{
    // A session built anew for each attempt and one that is opened again are counted apart, told
    // by whether a freshSession function was given.
    auto& tally = tallies[freshSession ? fresh : reopened];

    if (luaTool.empty())
        return { "Ardour's Lua session tool is missing: neither ardour8-lua nor ardour7-lua is on the PATH "
                 "(apt-get install ardour, or set TUVREN_ARDOUR_LUA)" };

    // The name picks the folder, so two runs with the same name write over each other's case and
    // logs.
    const auto caseDir = work + "/runs/" + name;
    const auto exportDir = caseDir + "/export";
    const auto caseFile = caseDir + "/case.lua";
    const auto exporting = ! session.exports.empty();

    for (int attempt = 1;; ++attempt)
    {
        // Emptied before each attempt, so that a file from a crashed one cannot pass for this
        // one's export.
        fs::remove_all (exportDir);
        fs::create_directories (exportDir);

        // Called for each attempt, not once, because a crash can leave the session half written.
        if (freshSession)
            freshSession();

        writeTextFile (caseFile, caseTable (session, exportDir));
        const auto logFile = caseDir + "/ardour-" + std::to_string (attempt) + ".log";

        // Counted for each attempt before its outcome is known, so a call that repeats twice adds
        // three exporting runs.
        ++runs;
        tally.exportingRuns += exporting ? 1 : 0;
        const auto outcome = runProcess ({ luaTool, scripts + "/run-case.lua", caseFile }, logFile, 300);
        const auto log = readTextFile (logFile);

        RunResult result;
        bool done = false;
        const auto complete = readReport (log, session, result, done);
        const auto heapError = heapErrorIn (log);

        // Exit code 0 alone does not do: the script must have reached its end, each result must be
        // there, and the log must show no heap damage, after which glibc does not always abort.
        if (outcome.exitCode == 0 && done && complete && heapError.empty())
            return result;

        std::ostringstream failure;

        if (! outcome.started)
            failure << "could not start " << luaTool;
        else if (outcome.timedOut)
            failure << "Ardour did not finish within the time limit";
        else if (outcome.signal != 0)
            failure << "Ardour crashed with signal " << outcome.signal;
        else
            failure << "Ardour exited with " << outcome.exitCode << (done ? " after finishing" : "");

        if (! heapError.empty())
            failure << ", its heap damaged (\"" << heapError << "\")";

        failure << " (" << name << ", attempt " << attempt << ", log " << logFile << "):\n" << lastLines (log, 15);

        // Heap damage in the log counts as a crash even if the program went on to exit normally.
        const auto crashed = outcome.signal != 0 || ! heapError.empty();

        if (! crashed || ! exporting)
        {
            result.failure = failure.str();
            return result;
        }

        // Reached only by exporting runs, so crashes stay within exportingRuns, as fisherOneSided
        // needs.
        ++tally.crashes;

        // Returned without a failure text, so the caller goes on to check the audio. The crash
        // stays in the tally, where checkCrashRate can still weigh it.
        if (complete && exportsAreWhole (session, result))
        {
            ++tally.crashesAfterExport;
            std::cout << "[ crashed  ] after a whole export, which the test judges: " << failure.str() << "\n" << std::flush;
            return result;
        }

        if (attempt >= maxExportAttempts)
        {
            result.failure = "every attempt crashed before its export was whole; the last: " + failure.str();
            return result;
        }

        std::cout << "[ repeat   ] Ardour crashed before its export was whole: " << failure.str() << "\n" << std::flush;
    }
}
}
