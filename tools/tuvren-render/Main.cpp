// tuvren-render: a command-line VST3 host for XR Tuvren. It plays files (or built-in
// material) through the plug-in offline, lists and sets its parameters, saves and restores
// its state, plots its response and takes pictures of its editor.

#include "AudioFiles.h"
#include "DefaultMaterial.h"
#include "EditorSnapshot.h"
#include "OfflineRender.h"
#include "PluginSession.h"
#include "RenderOptions.h"
#include "ResponsePlot.h"

#include <iostream>

#if JUCE_LINUX
 #include <unistd.h>
#endif

namespace
{
    // Exit codes: 2 when the command line asks for something unacceptable, 1 when the work itself
    // fails.
    constexpr int usageError = 2, failure = 1;

    // Returns the code it was given, so that main can report and leave in one statement.
    int fail (const juce::String& message, int code = failure)
    {
        std::cerr << "tuvren-render: " << message << std::endl;
        return code;
    }

    /** Without a display a picture of the editor needs a virtual one: run again inside it. */
    void reRunUnderXvfbIfNeeded (int argc, char* argv[])
    {
       #if JUCE_LINUX
        // The second variable marks a run already started through xvfb-run. Without it, a virtual
        // display that failed to set DISPLAY would make the tool restart itself endlessly.
        if (std::getenv ("DISPLAY") != nullptr || std::getenv ("TUVREN_RENDER_IN_XVFB") != nullptr)
            return;

        setenv ("TUVREN_RENDER_IN_XVFB", "1", 1);
        std::vector<char*> args { const_cast<char*> ("xvfb-run"), const_cast<char*> ("-a"),
                                  const_cast<char*> ("-s"), const_cast<char*> ("-screen 0 2560x2560x24") };
        // The whole of argv, program name included, follows xvfb-run's own options and becomes the
        // command it runs.
        args.insert (args.end(), argv, argv + argc);
        // execvp finds the end of the arguments by this null pointer.
        args.push_back (nullptr);
        // On success the process is replaced and nothing after this line runs. On failure the tool
        // carries on, and snapshotEditor reports the missing display.
        execvp ("xvfb-run", args.data());   // returns only if xvfb-run is missing
       #else
        juce::ignoreUnused (argc, argv);
       #endif
    }

    bool isSameFile (const juce::File& a, const juce::File& b)
    {
        // Links are resolved first, so a symbolic link to the input counts as the input.
        return a.getLinkedTarget().getFullPathName() == b.getLinkedTarget().getFullPathName();
    }
}

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::String error;
    // The options used throughout main are a reference into this object, so it has to live until
    // the end.
    const auto parsed = tuvren::parseRenderOptions (args, error);

    if (! parsed)
        return fail (error, usageError);

    const auto& options = *parsed;

    if (options.showHelp)
    {
        std::cout << tuvren::usageText;
        return 0;
    }

    // Done before any file is read or JUCE is started, since a restart throws away whatever this
    // process has done.
    if (options.snapshot != juce::File())
        reRunUnderXvfbIfNeeded (argc, argv);

    // Check the files before any work is done.
    const bool hasInput = options.input != juce::File();
    const bool hasOutput = options.output != juce::File();

    if (hasOutput)
    {
        // This comes before the --force test, so --force cannot permit overwriting the input.
        if (hasInput && isSameFile (options.input, options.output))
            return fail ("the output must not be the input file (" + options.output.getFullPathName() + ")", usageError);

        if (options.output.exists() && ! options.force)
            return fail (options.output.getFullPathName() + " exists; add --force to overwrite it", usageError);

        if (! options.output.getParentDirectory().isDirectory())
            return fail ("no such folder: " + options.output.getParentDirectory().getFullPathName(), usageError);
    }

    // Created before the session and therefore destroyed after it, so JUCE is still running while
    // the plug-in is torn down.
    juce::ScopedJuceInitialiser_GUI juceInit;

    tuvren::LoadedAudio audio;

    if (hasInput && ! tuvren::readAudioFile (options.input, audio, error))
        return fail (error);

    if (hasInput && audio.channelsInFile == 1)
        std::cerr << "tuvren-render: " << options.input.getFileName() << " is mono: duplicated to both channels" << std::endl;

    // The input is read before the plug-in is loaded because the session is opened at the file's
    // own rate. Built-in material uses 48000 Hz.
    const double sampleRate = hasInput ? audio.sampleRate : 48000.0;
    const auto bundle = options.plugin != juce::File() ? options.plugin : tuvren::defaultBundle();

    // The rate and block size are the same ones the offline render is given further down.
    auto session = tuvren::PluginSession::load (bundle, sampleRate, options.blockSize, error);

    if (session == nullptr)
        return fail (error);

    const auto& description = session->getDescription();
    std::cout << "loaded " << description.name << " " << description.version << " by " << description.manufacturerName
              << " from " << bundle.getFullPathName() << "\n";

    // A restored state comes first and the command line's settings go on top, so an explicit
    // setting wins over the saved one.
    if (options.stateIn != juce::File() && ! session->restoreState (options.stateIn, error))
        return fail (error);

    if (! session->applySettings (options, error))
        return fail (error);

    if (options.listParams)
        session->printParameters (std::cout);

    std::cout << "settings: " << session->describeSettings() << "\n";

    // Plots and pictures come after the settings, so they show the plug-in as it was just
    // configured.
    if (options.plot != juce::File())
    {
        const bool ok = options.plotAllNotes ? tuvren::plotAllNotes (*session, sampleRate, options.plot, error)
                                             : tuvren::plotResponse (*session, sampleRate, options.plot, error);
        if (! ok)
            return fail (error);

        std::cout << "plotted the response to " << options.plot.getFullPathName() << "\n";
    }

    if (options.snapshot != juce::File())
    {
        if (! tuvren::snapshotEditor (session->getPlugin(), options.snapshotHeight, options.snapshot, error))
            return fail (error);

        std::cout << "saved a picture of the editor to " << options.snapshot.getFullPathName() << "\n";
    }

    // Audio is rendered when there is something to render to or from, or nothing else to do.
    const bool otherWork = options.listParams || options.plot != juce::File() || options.snapshot != juce::File()
                        || options.stateOut != juce::File();

    // Listing parameters alone renders nothing; adding an input or output file brings the render
    // back. With no work requested at all, the built-in material is rendered and its levels
    // printed, but no file is written.
    if (hasInput || hasOutput || ! otherWork)
    {
        if (! hasInput)
        {
            // The note is read after state and settings are in place, so the chord follows the
            // plug-in's current tuning. The default six seconds give 288000 frames at 48000 Hz.
            audio.samples = tuvren::makeDefaultMaterial (sampleRate, session->currentNote());
            // There is no file to take a depth from, and the field would otherwise stay 0.
            // isFloatingPoint remains false, so only the float option makes this output floating
            // point.
            audio.bitsPerSample = 24;
        }

        const auto seconds = audio.samples.getNumSamples() / sampleRate;
        std::cout << "input: " << (hasInput ? options.input.getFileName() : juce::String ("built-in material")) << ", "
                  << juce::String (seconds, 2) << " s at " << sampleRate << " Hz, "
                  << tuvren::describeLevels (audio.samples) << "\n";

        {
            // The bar is enabled only for more than five seconds of audio with stderr on a
            // terminal; the six seconds of built-in material qualify. The braces end its life
            // before the output line is printed.
            tuvren::ProgressBar progress (seconds > 5.0 && tuvren::stderrIsTerminal());
            // The render replaces the samples in place, which is why the input levels were
            // described beforehand.
            tuvren::renderOffline (session->getPlugin(), audio.samples, sampleRate, options.blockSize,
                                   [&progress] (double fraction) { progress.update (fraction); });
        }

        std::cout << "output: " << tuvren::describeLevels (audio.samples) << "\n";

        if (hasOutput)
        {
            // The output keeps the input's depth and is floating point if either the option or the
            // input asks for it. A floating-point input therefore cannot go to an AIFF file: the
            // writer refuses it.
            if (! tuvren::writeAudioFileAtomically (options.output, audio.samples, sampleRate, audio.bitsPerSample,
                                                    options.floatOutput || audio.isFloatingPoint, error))
                return fail (error);

            std::cout << "wrote " << options.output.getFullPathName() << "\n";
        }
    }

    // Reached only when all earlier steps succeeded, since each failure returns at once. The state
    // saved is the one the plug-in holds after any rendering.
    if (options.stateOut != juce::File())
    {
        if (! session->saveState (options.stateOut, error))
            return fail (error);

        std::cout << "saved the plug-in's state to " << options.stateOut.getFullPathName() << "\n";
    }

    return 0;
}
