// What an open editor costs while nothing happens: the process's CPU time over 10 s with
// the editor idle in a real window, less the same process with the editor closed. Measured
// for today's drawing and for the whole repaint on every frame that it replaced, in the
// same run. Needs an X display (xvfb-run gives one).

#include "PluginEditor.h"

#include <X11/Xlib.h>
#include "ProcessCpuTime.h"

#include <chrono>
#include <cstdio>

namespace juce::detail { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
    /** Runs the message loop for this long and returns the CPU share of one core it took. */
    double cpuShareWhileRunning (double seconds)
    {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        const auto cpuStart = processCpuSeconds();

        while (std::chrono::duration<double> (Clock::now() - start).count() < seconds)
            juce::detail::dispatchNextMessageOnSystemQueue (false);

        return (processCpuSeconds() - cpuStart) / std::chrono::duration<double> (Clock::now() - start).count();
    }

    enum class Editor { closed, wholeRepaints, partialRepaints };

    double measure (int height, Editor mode, double seconds)
    {
        TuvrenAudioProcessor processor;
        processor.editorHeight = height;
        std::unique_ptr<TuvrenAudioProcessorEditor> editor;

        if (mode != Editor::closed)
        {
            editor.reset (dynamic_cast<TuvrenAudioProcessorEditor*> (processor.createEditor()));
            editor->setRepaintsWholeEditorEachFrame (mode == Editor::wholeRepaints);
            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (0);
            editor->setVisible (true);
        }

        // The window maps and paints for the first time; the window system keeps its back
        // buffer for three seconds after the last paint before it lets go and falls idle.
        cpuShareWhileRunning (5.0);
        return cpuShareWhileRunning (seconds);
    }
}

int main (int argc, char** argv)
{
    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::fprintf (stderr, "tuvren-bench-idle: needs an X display; run it under xvfb-run -s '-screen 0 1920x2400x24'\n");
        return 2;
    }

    const double seconds = argc > 1 ? std::atof (argv[1]) : 10.0;
    juce::ScopedJuceInitialiser_GUI juceInit;

    // Without a window manager a few of the atoms JUCE asks for do not exist; Xlib's
    // default handler would end the process on the first request that names one.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    std::printf ("CPU share of one core over %.0f s, editor idle in a window, less the editor closed\n", seconds);
    std::printf ("  height   closed    whole repaint every frame    partial repaints\n");

    for (const int height : { 580, 2320 })
    {
        const auto closed = measure (height, Editor::closed, seconds);
        const auto whole = measure (height, Editor::wholeRepaints, seconds);
        const auto partial = measure (height, Editor::partialRepaints, seconds);
        std::printf ("  %6d   %5.2f %%   %8.2f %%                  %8.2f %%\n",
                     height, 100.0 * closed, 100.0 * (whole - closed), 100.0 * (partial - closed));
    }

    return 0;
}
