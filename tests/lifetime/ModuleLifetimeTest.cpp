// Both modules loaded, played, released and unloaded a hundred times in one process, in the
// orders hosts release plug-ins: stopped or in the middle of playback, with the editor open,
// from another thread than the one that made the instance. And processes that end with
// instances still alive, as a host that quits without releasing them: they must exit cleanly.

#include "Lv2Host.h"
#include "RawHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <csignal>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace raw = tuvren::raw;
namespace parameters = tuvren::parameters;
namespace lv2 = tuvren::lv2;

namespace
{
    constexpr int cycles = 100;
    constexpr int blockSize = 256;

    bool editorsCanOpen() { return std::getenv ("DISPLAY") != nullptr; }

    /** A few blocks with the parameters moving, so that the plug-in's own timers have work. */
    void playVst3 (raw::PluginInstance& plugin, int cycle)
    {
        plugin.start (48000.0, blockSize);

        for (int block = 0; block < 4; ++block)
        {
            raw::AudioBuses buses (2, 2, blockSize);
            buses.fillWithSignal (block * blockSize);
            raw::ParameterChanges changes;
            changes.add (raw::ParamIds::tone, 0, parameters::tone.normalised ((double) ((cycle + block) % 12)));
            changes.add (raw::ParamIds::amount, blockSize / 2, 0.25 * block);
            ASSERT_EQ (plugin.process (buses, blockSize, &changes), Steinberg::kResultTrue);
            ASSERT_TRUE (buses.outputsAreFinite());
        }
    }

    void playLv2 (lv2::Plugin& plugin, int cycle)
    {
        plugin.connectPorts();
        plugin.activate();

        for (int block = 0; block < 4; ++block)
        {
            plugin.setPort ("tone", (float) ((cycle + block) % 12));
            plugin.setPort ("amount", -5.0f * (float) block);

            for (auto& channel : plugin.inputs)
                for (size_t i = 0; i < (size_t) blockSize; ++i)
                    channel[i] = std::sin (0.01f * (float) (i + (size_t) (block * blockSize)));

            plugin.run (blockSize);

            for (auto& channel : plugin.outputs)
                for (size_t i = 0; i < (size_t) blockSize; ++i)
                    ASSERT_TRUE (std::isfinite (channel[i]));
        }
    }

    /** Runs this binary again in the given child mode; the child's exit status. */
    int runChild (const char* mode)
    {
        std::string self (4096, '\0');
        self.resize ((size_t) std::max<ssize_t> (0, readlink ("/proc/self/exe", self.data(), self.size())));

        std::vector<std::string> env { std::string ("TUVREN_LIFETIME_CHILD=") + mode };

        // The child ends with its instances alive on purpose: what they hold is not a leak.
        const auto* asan = std::getenv ("ASAN_OPTIONS");
        env.push_back (std::string ("ASAN_OPTIONS=") + (asan != nullptr ? std::string (asan) + ":" : "") + "detect_leaks=0");

        for (auto** e = environ; *e != nullptr; ++e)
            if (std::string (*e).rfind ("ASAN_OPTIONS=", 0) != 0)
                env.emplace_back (*e);

        std::vector<char*> envp;

        for (auto& e : env)
            envp.push_back (e.data());

        envp.push_back (nullptr);
        char* argv[] { self.data(), nullptr };

        pid_t pid = 0;

        if (posix_spawn (&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
            return -1;

        int status = 0;
        waitpid (pid, &status, 0);
        return status;
    }

    /** The child's part: instances made and played, then the process ends without releasing
        them, its module's own threads still running, as a host that quits does.
    */
    [[noreturn]] void quitWithInstancesAlive (const std::string& mode)
    {
        if (mode == "bare-x")
        {
            // The editors on an X server where no toolkit ran, in a host whose X errors end it.
            {
                raw::PluginInstance vst3 (raw::defaultModulePath());
                vst3.xErrorsAreFatal = true;

                if (! vst3.openEditor())
                    std::exit (2);

                raw::HostContext::get().pumpEvents (500);
                vst3.closeEditor();
            }
            {
                lv2::Plugin plugin;
                lv2::Editor editor (plugin, true, {}, true);

                if (! editor.isOpen())
                    std::exit (3);

                editor.idle (500);
            }
            std::exit (0);
        }

        if (mode == "vst3")
        {
            auto* first = new raw::PluginInstance (raw::defaultModulePath());
            auto* second = new raw::PluginInstance (raw::defaultModulePath());
            playVst3 (*first, 1);
            playVst3 (*second, 2);
            first->controller().setParamNormalized (raw::ParamIds::output, 0.8);
        }
        else
        {
            auto* first = new lv2::Plugin();
            auto* second = new lv2::Plugin();
            playLv2 (*first, 1);
            playLv2 (*second, 2);
        }

        // Long enough for the value-tree state's timer to run while the process ends.
        std::this_thread::sleep_for (std::chrono::milliseconds (150));
        std::exit (0);
    }
}

TEST (ModuleLifetime, Vst3LoadedPlayedReleasedAndUnloadedAHundredTimesInTheOrdersHostsUse)
{
    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));
        auto plugin = std::make_unique<raw::PluginInstance> (raw::defaultModulePath(), raw::PluginInstance::ModuleUse::own);
        playVst3 (*plugin, cycle);

        // VST3 hosts release on their UI thread, which the plug-in takes for its message
        // thread; the LV2 below is also freed from another thread.
        switch (cycle % 3)
        {
            case 0: plugin.reset(); break;                                       // stopped, then released
            case 1: plugin->releaseWithoutStopping(); plugin.reset(); break;    // in the middle of playback
            default:                                                             // with the editor open
                if (cycle % 20 == 2 && editorsCanOpen())
                {
                    EXPECT_TRUE (plugin->openEditor());
                    raw::HostContext::get().pumpEvents (50);
                }
                plugin->releaseWithoutStopping();
                plugin.reset();
                break;
        }
    }
}

TEST (ModuleLifetime, Lv2InstantiatedRunFreedAndUnloadedAHundredTimesInTheOrdersHostsUse)
{
    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));
        auto plugin = std::make_unique<lv2::Plugin>();
        ASSERT_TRUE (plugin->isInstantiated());
        playLv2 (*plugin, cycle);

        switch (cycle % 4)
        {
            case 0: plugin->deactivate(); plugin.reset(); break;                // deactivated, then freed
            case 1: plugin.reset(); break;                                      // freed while active
            case 2: std::thread ([&] { plugin->deactivate(); plugin.reset(); }).join(); break;
            default:
                if (cycle % 20 == 3 && editorsCanOpen())
                {
                    lv2::Editor editor (*plugin);
                    EXPECT_TRUE (editor.isOpen());
                    editor.idle (50);
                }
                plugin.reset();
                break;
        }
    }
}

namespace
{
    /** A stand-in X server at a free display number that counts the clients connecting to
        it and closes each at once (Xlib then gives up on the display).
    */
    class CountingDisplay
    {
    public:
        CountingDisplay()
        {
            for (int number = 900; number < 1000 && fd < 0; ++number)
            {
                sockaddr_un address {};
                address.sun_family = AF_UNIX;
                const auto path = "/tmp/.X11-unix/X" + std::to_string (number);
                std::copy (path.begin(), path.end(), address.sun_path + 1); // abstract, as Xlib tries first
                const auto length = (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + path.size());
                fd = socket (AF_UNIX, SOCK_STREAM, 0);

                if (bind (fd, (sockaddr*) &address, length) == 0 && listen (fd, 16) == 0)
                    name = ":" + std::to_string (number);
                else
                    fd = (close (fd), -1);
            }

            if (fd >= 0)
                server = std::thread ([this]
                {
                    while (! stopping)
                    {
                        pollfd waiting { fd, POLLIN, 0 };

                        if (poll (&waiting, 1, 50) > 0)
                            if (const auto client = accept (fd, nullptr, nullptr); client >= 0)
                                connections += (close (client), 1);
                    }
                });
        }

        ~CountingDisplay()
        {
            stopping = true;

            if (server.joinable())
                server.join();

            if (fd >= 0)
                close (fd);
        }

        int fd = -1;
        std::string name;
        std::atomic<int> connections { 0 };

    private:
        std::atomic<bool> stopping { false };
        std::thread server;
    };
}

// A host that never opens the editor (a headless render, a host without a display) must find
// the plug-in leaving the X server alone: connected at load, the plug-in's process was at the
// mercy of whatever server answered, and ended with it.
TEST (ModuleLifetime, PluginsWithoutAnEditorConnectToNoDisplay)
{
    CountingDisplay display;
    ASSERT_GE (display.fd, 0) << "no free display number for the stand-in server";
    const auto* old = std::getenv ("DISPLAY");
    const std::string previous = old != nullptr ? old : "";
    setenv ("DISPLAY", display.name.c_str(), 1);

    {
        auto vst3 = std::make_unique<raw::PluginInstance> (raw::defaultModulePath(), raw::PluginInstance::ModuleUse::own);
        playVst3 (*vst3, 0);
        auto lv2Plugin = std::make_unique<lv2::Plugin>();
        playLv2 (*lv2Plugin, 0);
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
    }

    previous.empty() ? unsetenv ("DISPLAY") : setenv ("DISPLAY", previous.c_str(), 1);
    EXPECT_EQ (display.connections, 0) << "the plug-in connected to the display without an editor";
}

namespace
{
    /** An X server of the test's own, on which no window manager or toolkit has run. */
    struct BareXServer
    {
        BareXServer()
        {
            int fds[2];

            if (pipe (fds) != 0)
                return;

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addclose (&actions, fds[0]);
            const auto fd = std::to_string (fds[1]);
            const char* argv[] { "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x1280x24", "-nolisten", "tcp", nullptr };

            if (posix_spawnp (&pid, "Xvfb", &actions, nullptr, const_cast<char**> (argv), environ) != 0)
                pid = 0;

            posix_spawn_file_actions_destroy (&actions);
            close (fds[1]);
            std::string number;
            char c = 0;

            while (pid != 0 && read (fds[0], &c, 1) == 1 && c != '\n')
                number += c;

            close (fds[0]);

            if (! number.empty())
                name = ":" + number;
        }

        ~BareXServer()
        {
            if (pid != 0)
            {
                kill (pid, SIGTERM);
                waitpid (pid, nullptr, 0);
            }
        }

        pid_t pid = 0;
        std::string name;
    };
}

// A host on an X server where nothing made the atoms JUCE's windows name (no window manager,
// no toolkit), and that leaves Xlib's error handler in place, must survive the editor: an X
// error of ours would end its process.
TEST (ModuleLifetime, EditorsOpenOnABareXServerWithoutEndingTheHost)
{
    BareXServer server;

    if (server.pid == 0 || server.name.empty())
        GTEST_SKIP() << "Xvfb is not installed";

    const auto* old = std::getenv ("DISPLAY");
    const std::string previous = old != nullptr ? old : "";
    setenv ("DISPLAY", server.name.c_str(), 1);
    const auto status = runChild ("bare-x");
    previous.empty() ? unsetenv ("DISPLAY") : setenv ("DISPLAY", previous.c_str(), 1);

    ASSERT_TRUE (WIFEXITED (status)) << "the host was ended by signal " << (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
    EXPECT_EQ (WEXITSTATUS (status), 0) << "1: an X error ended the host; 2, 3: the VST3's or the LV2's editor did not open";
}

TEST (ModuleLifetime, ProcessesThatEndWithInstancesAliveExitCleanly)
{
    for (const auto* mode : { "vst3", "lv2" })
    {
        for (int run = 0; run < 10; ++run)
        {
            const auto status = runChild (mode);
            ASSERT_TRUE (WIFEXITED (status)) << mode << ", run " << run << ": ended by signal " << (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
            ASSERT_EQ (WEXITSTATUS (status), 0) << mode << ", run " << run;
        }
    }
}

int main (int argc, char** argv)
{
    if (const auto* mode = std::getenv ("TUVREN_LIFETIME_CHILD"))
        quitWithInstancesAlive (mode);

    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
