/*
 * Runs the registered benchmarks through a reporter that keeps their times, then prints summary
 * lines that set related figures side by side. Each figure is looked up by the benchmark's name
 * and arguments, so the strings here must match the registrations; a name with no recorded time
 * reads as 0.0, and the line that needs it is left out.
 */
#include "BenchmarkSupport.h"

#include <cstdio>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    benchmark::Initialize (&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    std::printf ("\nns per stereo frame    processBlock  reference (ratio)      juce::dsp IIR (ratio)    automated every block (ratio)\n");

    for (const int n : { 32, 256, 4096 })
    {
        // A run with one argument is stored as name/argument, such as processBlock/256. One
        // iteration handles n stereo frames, so 1280 ns at n = 256 becomes 5 ns per frame.
        const auto key = "/" + std::to_string (n);
        const double ours = reporter.get ("processBlock" + key) / n;
        const double automated = reporter.get ("processBlockAutomated" + key) / n;
        const double reference = reporter.get ("referenceLoop" + key) / n;
        const double juceDsp = reporter.get ("juceDspFilters" + key) / n;

        // A ratio above 1 means slower than the figure it is set against: 6 ns beside a reference
        // of 4 ns prints 1.50x. The automated figure is divided by the reference too, not by
        // processBlock.
        if (ours > 0.0 && reference > 0.0 && juceDsp > 0.0 && automated > 0.0)
            std::printf ("  block %-5d          %8.2f      %8.2f (%.2fx)      %8.2f (%.2fx)        %8.2f (%.2fx)\n",
                         n, ours, reference, ours / reference, juceDsp, ours / juceDsp, automated, automated / reference);
    }

    // The share is of the whole 32-frame block: an update of 50 ns beside a block of 1000 ns
    // prints 5%.
    if (const auto same = reporter.get ("updateCoefficients/0"), changed = reporter.get ("updateCoefficients/1");
        same > 0.0 && changed > 0.0 && reporter.get ("processBlock/32") > 0.0)
        std::printf ("coefficient update: %.1f ns unchanged, %.1f ns after a change (%.0f%% of a 32-sample block)\n",
                     same, changed, 100.0 * changed / reporter.get ("processBlock/32"));

    // Times are in nanoseconds: 3.3e6 prints as 3.30 ms and 10.0% of the frame.
    for (const auto& [name, size] : { std::pair { "editorRepaint/580", "220 x 580" }, std::pair { "editorRepaint/2320", "880 x 2320" } })
        if (const auto ns = reporter.get (name); ns > 0.0)
            std::printf ("editor repaint %s: %.2f ms per frame, %.1f%% of a 33 ms frame\n", size, ns / 1.0e6, 100.0 * ns / 33.0e6);

    for (const int height : { 580, 2320 })
    {
        const auto key = "/" + std::to_string (height);
        const auto partial = reporter.get ("glowFrame" + key + "/0"), whole = reporter.get ("glowFrame" + key + "/1");

        if (partial > 0.0 && whole > 0.0)
            std::printf ("glow frame at %d high: %.2f ms (whole repaint: %.2f ms)\n", height, partial / 1.0e6, whole / 1.0e6);

        if (const auto open = reporter.get ("editorOpenToFirstPaint" + key); open > 0.0)
            std::printf ("editor opened and painted whole at %d high: %.2f ms\n", height, open / 1.0e6);
    }

    benchmark::Shutdown();
    return 0;
}
