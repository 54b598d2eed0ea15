// What an idle open editor costs inside each format's host: the process's CPU time over
// 10 s with the editor open and nothing happening, less the same with no editor. The VST3
// editor runs in the raw VST3 host, whose run loop serves the plug-in's timers and file
// descriptors; the LV2 editor in the lilv host, which calls the UI's idle interface 60
// times a second as LV2 hosts do. Needs an X display (xvfb-run gives one).

#include "Lv2Host.h"
#include "RawHost.h"

#include "ProcessCpuTime.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

using namespace tuvren;

namespace
{
    /** Runs the host's UI loop for this long and returns the CPU share of one core it took. */
    double cpuShare (double seconds, const std::function<void()>& uiLoopTurn)
    {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        const auto cpuStart = processCpuSeconds();

        while (std::chrono::duration<double> (Clock::now() - start).count() < seconds)
            uiLoopTurn();

        return (processCpuSeconds() - cpuStart) / std::chrono::duration<double> (Clock::now() - start).count();
    }

    // A host's UI loop at 60 turns a second.
    void vst3Turn() { raw::HostContext::get().pumpEvents (16); }

    double vst3Idle (int height, bool open, double seconds)
    {
        raw::PluginInstance plugin (raw::defaultModulePath());

        if (open)
        {
            plugin.openEditor();
            Steinberg::ViewRect rect (0, 0, height * 220 / 580, height);
            plugin.editorView()->onSize (&rect);
        }

        cpuShare (5.0, vst3Turn); // maps, paints, then lets its back buffer go
        return cpuShare (seconds, vst3Turn);
    }

    double lv2Idle (int height, bool open, double seconds)
    {
        lv2::Plugin plugin;
        plugin.connectPorts();
        plugin.activate();
        std::unique_ptr<lv2::Editor> editor;

        if (open)
        {
            editor = std::make_unique<lv2::Editor> (plugin);
            editor->resize (height * 220 / 580, height);
        }

        const auto turn = [&]
        {
            if (editor != nullptr)
                editor->idleOnce();

            std::this_thread::sleep_for (std::chrono::milliseconds (16));
        };

        cpuShare (5.0, turn);
        return cpuShare (seconds, turn);
    }
}

int main (int argc, char** argv)
{
    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::fprintf (stderr, "tuvren-bench-idle-formats: needs an X display; run it under xvfb-run -s '-screen 0 1920x2400x24'\n");
        return 2;
    }

    const double seconds = argc > 1 ? std::atof (argv[1]) : 10.0;
    std::printf ("CPU share of one core over %.0f s, editor idle in its host's window, less no editor\n", seconds);
    std::printf ("  height   VST3 (raw host): open, none, difference   LV2 (lilv host): open, none, difference\n");

    for (const int height : { 580, 2320 })
    {
        const auto vst3None = vst3Idle (height, false, seconds), vst3Open = vst3Idle (height, true, seconds);
        const auto lv2None = lv2Idle (height, false, seconds), lv2Open = lv2Idle (height, true, seconds);
        std::printf ("  %6d   %6.2f %% %6.2f %% %6.2f %%              %6.2f %% %6.2f %% %6.2f %%\n", height,
                     100.0 * vst3Open, 100.0 * vst3None, 100.0 * (vst3Open - vst3None),
                     100.0 * lv2Open, 100.0 * lv2None, 100.0 * (lv2Open - lv2None));
    }

    return 0;
}
