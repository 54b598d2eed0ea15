/*
 * Loads each stored state file into a new processor, checks the four parameters and the editor
 * size against a table, then saves again and compares the bytes. The table and the fixture folder
 * must match in number, so a file added without a row fails the test.
 */
#include "TestSupport.h"

using namespace TestSupport;

// Blocks saved by earlier builds of the plug-in. Projects that users have saved depend on
// them: never regenerate these files, add new ones beside them.
TEST (StateFixtures, EverySavedBlockRestoresAndResavesByteForByte)
{
    struct Row { const char* file; float tone, amount, output, bypass; int width, height; };
    const Row rows[] = {
        { "default.state",        9.0f,  -18.0f,  0.0f, 1.0f, 220, 580 },
        { "tuned.state",          4.0f,   -6.5f, 12.3f, 0.0f, 440, 1160 },
        { "extremes.state",       11.0f, -20.0f, 20.0f, 1.0f, 110, 290 },
        { "largest-editor.state", 0.0f,    0.0f, -20.0f, 1.0f, 880, 2320 },
        { "foreign-root.state",   2.0f,  -10.0f,  0.0f, 1.0f, 228, 600 },
    };

    const auto folder = juce::File (TUVREN_FIXTURE_DIR);
    ASSERT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*.state"), (int) std::size (rows))
        << "every fixture needs a row here";

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.file);
        juce::MemoryBlock saved;
        ASSERT_TRUE (folder.getChildFile (row.file).loadFileAsData (saved));

        TuvrenAudioProcessor p;
        // The rows expect 9, 4, 11, 0 and 2, so a restore that did nothing would leave 7 and fail.
        setParameter (p, "tone", 7.0f);   // away from every fixture's value
        p.setStateInformation (saved.getData(), (int) saved.getSize());

        EXPECT_EQ (rawValue (p, "tone"), row.tone);
        EXPECT_NEAR (rawValue (p, "amount"), row.amount, 1.0e-5f);
        EXPECT_NEAR (rawValue (p, "output"), row.output, 1.0e-5f);
        EXPECT_EQ (rawValue (p, "bypass"), row.bypass);
        EXPECT_EQ (p.editorWidth.load(), row.width);
        EXPECT_EQ (p.editorHeight.load(), row.height);

        juce::MemoryBlock resaved;
        p.getStateInformation (resaved);
        // This also covers what the table doesn't list, such as the root element's name and the
        // order of attributes.
        EXPECT_EQ (resaved, saved);
    }
}
