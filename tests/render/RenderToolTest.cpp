// tuvren-render as its users run it: a separate process, files in and out. Its audio is
// compared with the plug-in's processor run in this process.

#include "TestSupport.h"
#include "WavFile.h"

using namespace TestSupport;

namespace
{
    // Holds one finished run. The -1 stays in place when the process cannot be started, so it
    // fails a comparison with either 0 or the tool's error codes 1 and 2.
    struct Result
    {
        int exitCode = -1;
        juce::String out, err;
    };

    /** A scratch folder per test, removed afterwards. */
    struct Scratch
    {
        Scratch()  { folder.createDirectory(); }
        ~Scratch() { folder.deleteRecursively(); }

        juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("tuvren-render-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    };

    // Runs the tool with workingFolder as its current directory, which is why the tests can pass
    // bare file names such as "in.wav". Blocks until the tool ends.
    Result runTool (const juce::StringArray& args, const juce::File& workingFolder)
    {
        // The shell separates stderr from stdout, which ChildProcess alone would merge.
        const auto errFile = workingFolder.getChildFile ("stderr.txt");
        // After -c and the script, sh takes the next word as $0 and the one after as $1: the
        // tool's path and the folder. The shift drops the folder, so "$@" holds just the tool's
        // own arguments, each still quoted as one word. With exec the tool replaces the shell, and
        // its exit code is the one reported.
        juce::StringArray command { "/bin/sh", "-c", "cd \"$1\" && shift && exec \"$0\" \"$@\" 2>\"$ERRFILE\"",
                                    TUVREN_RENDER_TOOL, workingFolder.getFullPathName() };
        command.addArray (args);

        // env puts ERRFILE in the environment of the shell, which reads it in the redirection. The
        // path therefore needs no quoting inside the script text.
        juce::StringArray withEnv { "/usr/bin/env", "ERRFILE=" + errFile.getFullPathName() };
        withEnv.addArray (command);

        Result result;
        juce::ChildProcess process;

        if (! process.start (withEnv, juce::ChildProcess::wantStdOut))
            return result;

        // Reading to the end comes before waiting: a tool that filled the pipe while nobody read
        // it would block and never exit. The two-minute limit below starts only once the output
        // has closed.
        result.out = process.readAllProcessOutput();
        process.waitForProcessToFinish (120000);
        result.exitCode = (int) process.getExitCode();
        result.err = errFile.loadFileAsString();
        // The capture file lies in the test's own folder, so it is removed before a test counts
        // what the tool left there.
        errFile.deleteFile();
        return result;
    }

    // Climbs three levels from the binary, past its architecture folder and Contents, to the
    // bundle folder that --plugin expects.
    const juce::String builtPlugin = juce::File (TUVREN_MODULE_BINARY).getParentDirectory().getParentDirectory()
                                         .getParentDirectory().getFullPathName();

    // Samples lie in the range -0.5 to just under 0.5: a random 0.75 becomes 0.5 after scaling to
    // -1..1, then 0.25. The same seed gives the same samples, and the channels differ because they
    // draw on one generator in turn.
    WavFile::Channels noise (int numChannels, int numFrames, juce::int64 seed)
    {
        juce::Random random (seed);
        WavFile::Channels channels ((size_t) numChannels, std::vector<float> ((size_t) numFrames));

        for (auto& channel : channels)
            for (auto& s : channel)
                s = (random.nextFloat() * 2.0f - 1.0f) * 0.5f;

        return channels;
    }

    /** The same audio through the processor in this process, with normalised parameter
        values exactly as the render tool sends them.
    */
    StereoSignal processInProcess (const StereoSignal& in, double sampleRate, int blockSize,
                                   std::initializer_list<std::pair<const char*, float>> normalised)
    {
        // One processor serves the whole signal, so its internal state carries over from block to
        // block.
        TuvrenAudioProcessor p;

        for (const auto& [id, value] : normalised)
            p.parameterState.getParameter (id)->setValueNotifyingHost (value);

        p.prepareToPlay (sampleRate, blockSize);
        StereoSignal out = in;

        for (int start = 0; start < in.size(); start += blockSize)
        {
            // The last block may be short: 44100 frames in blocks of 256 make 172 full blocks and
            // one of 68.
            const int n = std::min (blockSize, in.size() - start);
            StereoSignal block { { in.left.begin() + start, in.left.begin() + start + n },
                                 { in.right.begin() + start, in.right.begin() + start + n } };
            const auto processed = process (p, block);
            std::copy (processed.left.begin(), processed.left.end(), out.left.begin() + start);
            std::copy (processed.right.begin(), processed.right.end(), out.right.begin() + start);
        }

        return out;
    }
}

TEST (RenderTool, CommandLineErrorsSayWhatIsWrongInOneLine)
{
    Scratch scratch;
    WavFile::write (scratch.file ("stereo.wav"), noise (2, 100, 1), 44100, true);
    WavFile::write (scratch.file ("three.wav"), noise (3, 100, 2), 44100, true);
    WavFile::write (scratch.file ("existing.wav"), noise (2, 10, 3), 44100, true);
    scratch.file ("corrupt.state").replaceWithText ("not a state at all");
    scratch.file ("empty.vst3").createDirectory();

    struct Row { juce::StringArray args; int exitCode; const char* message; };
    // Code 2 marks a faulty command line, code 1 a plug-in, input or state file that cannot be
    // used. The rows with code 2 name no plug-in, so these mistakes must be reported without one
    // being loaded.
    const Row rows[] = {
        { { "--amount", "5" },                                   2, "from -20 to 0" },
        { { "--output", "-30" },                                 2, "from -20 to 20" },
        { { "--tone", "H" },                                     2, "must be a note" },
        { { "--block", "0" },                                    2, "--block must be a whole number" },
        { { "--param", "volume=3" },                             2, "no parameter 'volume'" },
        { { "--frobnicate" },                                    2, "unknown option" },
        { { "--height", "600" },                                 2, "goes with --snapshot" },
        { { "stereo.wav", "-o", "stereo.wav" },                  2, "must not be the input" },
        { { "stereo.wav", "-o", "existing.wav" },                2, "--force" },
        { { "--plugin", "nowhere.vst3" },                        1, "no such plug-in" },
        { { "--plugin", "stereo.wav" },                          1, "not a VST3" },
        { { "--plugin", "empty.vst3" },                          1, "no audio effect class" },
        { { "--plugin", builtPlugin, "missing.wav", "-o", "x.wav" }, 1, "no such input file" },
        { { "--plugin", builtPlugin, "three.wav", "-o", "x.wav" },   1, "3 channels" },
        { { "--plugin", builtPlugin, "--state-in", "corrupt.state" }, 1, "corrupt" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.args.joinIntoString (" "));
        const auto result = runTool (row.args, scratch.folder);
        EXPECT_EQ (result.exitCode, row.exitCode);
        EXPECT_TRUE (result.err.contains (row.message)) << result.err;
        // Trimming first keeps the final newline from affecting the line count.
        EXPECT_EQ (juce::StringArray::fromLines (result.err.trimEnd()).size(), 1) << result.err;
    }

    EXPECT_FALSE (scratch.file ("x.wav").exists());
    // The refused overwrite must leave the file at its first size: a 44-byte header plus 10 frames
    // of 2 channels at 4 bytes, 124 in all.
    EXPECT_EQ (scratch.file ("existing.wav").getSize(), (juce::int64) (44 + 10 * 2 * 4));
}

TEST (RenderTool, RenderedFileMatchesTheProcessorSampleForSample)
{
    Scratch scratch;
    const auto input = noise (2, 44100, 7);
    WavFile::write (scratch.file ("in.wav"), input, 44100, true);

    // --float keeps the samples from being rounded to integers, and the block size matches the
    // in-process run below; the exact comparison relies on both.
    const auto result = runTool ({ "--plugin", builtPlugin, "in.wav", "-o", "out.wav", "--float", "--block", "256",
                                   "--tone", "E", "--amount", "-6", "--output", "3" }, scratch.folder);
    ASSERT_EQ (result.exitCode, 0) << result.err;

    int rate = 0;
    const auto output = WavFile::readFloat (scratch.file ("out.wav"), &rate);
    ASSERT_EQ (output.size(), 2u);
    EXPECT_EQ (rate, 44100);

    // Normalised values are the distance from the range's lower end divided by its width. E is 4
    // steps above C out of 11, -6 in -20..0 gives 0.7, and 3 in -20..20 gives 0.575.
    const auto expected = processInProcess ({ input[0], input[1] }, 44100.0, 256,
                                            { { "tone", 4.0f / 11.0f }, { "amount", (-6.0f + 20.0f) / 20.0f },
                                              { "output", (3.0f + 20.0f) / 40.0f } });
    EXPECT_EQ (output[0], expected.left);
    EXPECT_EQ (output[1], expected.right);
}

TEST (RenderTool, MonoInputIsPlayedOnBothChannels)
{
    Scratch scratch;
    const auto input = noise (1, 4800, 9);
    WavFile::write (scratch.file ("mono.wav"), input, 48000, true);

    const auto result = runTool ({ "--plugin", builtPlugin, "mono.wav", "-o", "out.wav", "--off" }, scratch.folder);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    // A successful run may still write to stderr; here it mentions the mono input while the exit
    // code stays 0.
    EXPECT_TRUE (result.err.contains ("mono")) << result.err;

    // Switched off, the plug-in passes the duplicated channel through untouched.
    const auto output = WavFile::readFloat (scratch.file ("out.wav"));
    ASSERT_EQ (output.size(), 2u);
    EXPECT_EQ (output[0], input[0]);
    EXPECT_EQ (output[1], input[0]);
}

TEST (RenderTool, ExistingOutputIsReplacedOnlyWithForceAndLeavesNoTemporaryFiles)
{
    Scratch scratch;
    WavFile::write (scratch.file ("in.wav"), noise (2, 1000, 11), 44100, false);
    scratch.file ("out.wav").replaceWithText ("old");

    EXPECT_EQ (runTool ({ "--plugin", builtPlugin, "in.wav", "-o", "out.wav" }, scratch.folder).exitCode, 2);
    EXPECT_EQ (scratch.file ("out.wav").loadFileAsString(), "old");

    EXPECT_EQ (runTool ({ "--plugin", builtPlugin, "in.wav", "-o", "out.wav", "--force" }, scratch.folder).exitCode, 0);
    // The old content was 3 bytes, while 1000 stereo frames at 16 bits take 4000, so passing this
    // means real audio replaced it.
    EXPECT_GT (scratch.file ("out.wav").getSize(), 1000);

    // 16-bit in, 16-bit out: the input's bit depth is kept, so it does not read as float.
    EXPECT_EQ (WavFile::readFloat (scratch.file ("out.wav")).size(), 0u);

    // The two files are in.wav and out.wav. Hidden files are left out here and looked for by the
    // next line, so a leftover with a leading dot is caught too.
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 2);
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*"), 0);
}

TEST (RenderTool, StateSavedOnTheCommandLineRestoresTheSettings)
{
    Scratch scratch;
    ASSERT_EQ (runTool ({ "--plugin", builtPlugin, "--amount", "-7", "--tone", "C#", "--off", "--state-out", "s.state" },
                        scratch.folder).exitCode, 0);
    ASSERT_TRUE (scratch.file ("s.state").existsAsFile());

    // This second process shares nothing with the first but s.state, so the settings it lists must
    // come from that file. Output was never set and is expected at 0.0 dB.
    const auto result = runTool ({ "--plugin", builtPlugin, "--state-in", "s.state", "--list-params" }, scratch.folder);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (result.out.contains ("Tone C#, Amount -7.0 dB, Output 0.0 dB, off")) << result.out;
    EXPECT_TRUE (result.out.contains ("733630552")) << result.out;
}

TEST (RenderTool, PlotsAndEditorPicturesAreValidPngs)
{
    Scratch scratch;

    struct Row { juce::StringArray args; const char* file; int width, height; };
    const Row rows[] = {
        { { "--plot", "response.png", "--tone", "C" },         "response.png", 1300, 700 },
        { { "--plot", "notes.png", "--plot-all-notes" },       "notes.png",    1300, 700 },
        { { "--snapshot", "editor.png", "--height", "754" },   "editor.png",   286,  754 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.file);
        auto args = row.args;
        args.addArray ({ "--plugin", builtPlugin });
        const auto result = runTool (args, scratch.folder);
        // ASSERT ends the whole test, so rows after a failing one are not run.
        ASSERT_EQ (result.exitCode, 0) << result.err;

        const auto image = juce::ImageFileFormat::loadFrom (scratch.file (row.file));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), row.width);
        EXPECT_EQ (image.getHeight(), row.height);

        // Kept for a person to look at.
        scratch.file (row.file).copyFileTo (juce::File (TUVREN_ARTEFACT_DIR).getChildFile (juce::String ("render-") + row.file));
    }
}
