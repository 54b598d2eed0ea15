/*
 * Checks the saved state of a TuvrenAudioProcessor byte for byte, and what restoring good, odd and
 * damaged blocks does to it. Helpers wrap XML text into a block, and most restore tests load one
 * into a processor whose values all differ from the defaults, so that an ignored restore can be
 * told from an accepted one. Refused blocks must leave each parameter and the editor size as they
 * were, while accepted ones are checked by value and, in some tests, by saving again. Input that
 * could exhaust the stack or never finish is restored on a separate thread with a small stack and
 * a time limit.
 */
#include "TestSupport.h"

using namespace TestSupport;

namespace
{
    // The exact text a fresh instance saves, 229 bytes long. With 8 header bytes before it and a
    // zero byte after it, the block comes to 238.
    const char* const freshXml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters editorWidth=\"220\" editorHeight=\"580\">"
        "<PARAM id=\"amount\" value=\"-18.0\"/><PARAM id=\"bypass\" value=\"1.0\"/>"
        "<PARAM id=\"output\" value=\"0.0\"/><PARAM id=\"tone\" value=\"9.0\"/></Parameters>";

    /** A state block around any text: magic, text length, text, zero byte. */
    juce::MemoryBlock makeBlock (const juce::String& xml)
    {
        juce::MemoryOutputStream out;
        // writeInt stores the low byte first, so the block starts with 56 43 32 21.
        out.writeInt (0x21324356);
        // The length is in UTF-8 bytes, not characters, and leaves out the closing zero byte.
        out.writeInt ((int) xml.getNumBytesAsUTF8());
        out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    // Builds a document from the root's opening tag and derives the closing tag from it. The name
    // is cut at the first space and then at the first '>', which covers roots with and without
    // attributes: both "<State colour=...>" and "<State>" give "</State>".
    juce::String stateXml (const juce::String& rootOpenTag, const juce::String& children)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> " + rootOpenTag + children
             + "</" + rootOpenTag.fromFirstOccurrenceOf ("<", false, false).upToFirstOccurrenceOf (" ", false, false)
                                 .upToFirstOccurrenceOf (">", false, false) + ">";
    }

    // Takes the text out of a saved block by skipping the 8 header bytes and dropping the zero
    // byte at the end, hence the 9: a block of 238 bytes gives 229 bytes of text. The block must
    // hold at least those 9 bytes.
    juce::String savedXml (TuvrenAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
    }

    void restore (TuvrenAudioProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    /** A processor moved away from every default, so that an ignored restore shows. */
    std::unique_ptr<TuvrenAudioProcessor> makeNonDefault()
    {
        auto p = std::make_unique<TuvrenAudioProcessor>();
        // A fresh instance has tone 9, amount -18, output 0, bypass 1 and an editor of 220 by 580,
        // so each value set here differs. expectUnchangedNonDefault repeats these numbers and must
        // change along with them.
        setParameter (*p, "tone", 3.0f);
        setParameter (*p, "amount", -6.0f);
        setParameter (*p, "output", 4.0f);
        setParameter (*p, "bypass", 0.0f);
        p->editorWidth = 300;
        p->editorHeight = 790;
        return p;
    }

    // Uses EXPECT rather than ASSERT so that one run reports each value that moved. Amount and
    // output get a small tolerance; tone and bypass are whole numbers and compared exactly.
    void expectUnchangedNonDefault (TuvrenAudioProcessor& p)
    {
        EXPECT_EQ (rawValue (p, "tone"), 3.0f);
        EXPECT_NEAR (rawValue (p, "amount"), -6.0f, 1.0e-5f);
        EXPECT_NEAR (rawValue (p, "output"), 4.0f, 1.0e-5f);
        EXPECT_EQ (rawValue (p, "bypass"), 0.0f);
        EXPECT_EQ (p.editorWidth.load(), 300);
        EXPECT_EQ (p.editorHeight.load(), 790);
    }

    // The same four elements as in freshXml without their root, for tests that supply a root of
    // their own.
    const juce::String defaultChildren =
        "<PARAM id=\"amount\" value=\"-18.0\"/><PARAM id=\"bypass\" value=\"1.0\"/>"
        "<PARAM id=\"output\" value=\"0.0\"/><PARAM id=\"tone\" value=\"9.0\"/>";
}

TEST (StateFormat, FreshInstanceSavesTheWorked238ByteBlock)
{
    TuvrenAudioProcessor p;
    juce::MemoryBlock block;
    // Old content in the block shows that saving replaces what is there and does not append to it.
    block.append ("stale content to be replaced", 28);
    p.getStateInformation (block);

    // Has to be an ASSERT: the checks below read up to byte 237 and would run past the end of a
    // shorter block.
    ASSERT_EQ (block.getSize(), 238u);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    // The magic number and then the text length, both low byte first: 0xE5 is 229.
    const unsigned char header[] = { 0x56, 0x43, 0x32, 0x21, 0xE5, 0x00, 0x00, 0x00 };
    EXPECT_EQ (std::memcmp (bytes, header, 8), 0);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes + 8), 229), freshXml);
    EXPECT_EQ (bytes[237], 0);

    // A second save must give the same bytes, so saving may not alter the state it writes.
    juce::MemoryBlock again;
    p.getStateInformation (again);
    EXPECT_EQ (again, block);
}

TEST (StateFormat, ValuesAreWrittenInTheirOwnUnits)
{
    TuvrenAudioProcessor p;
    setParameter (p, "amount", -17.9f);
    setParameter (p, "tone", 2.0f);
    setParameter (p, "bypass", 0.0f);
    p.editorWidth = 228;
    p.editorHeight = 600;

    // The float nearest to -17.9 is written out at double precision, which gives
    // -17.89999961853027. Whole values keep one decimal, as in "2.0".
    EXPECT_EQ (savedXml (p),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters editorWidth=\"228\" editorHeight=\"600\">"
               "<PARAM id=\"amount\" value=\"-17.89999961853027\"/><PARAM id=\"bypass\" value=\"0.0\"/>"
               "<PARAM id=\"output\" value=\"0.0\"/><PARAM id=\"tone\" value=\"2.0\"/></Parameters>");
}

TEST (StateFormat, UnusableBlocksChangeNothing)
{
    const auto whole = makeBlock (freshXml);

    // Returns a copy of the good block with only the length field, bytes 4 to 7, overwritten. The
    // swap keeps the field low byte first on any machine.
    auto withLength = [&] (juce::uint32 length)
    {
        auto b = whole;
        const juce::uint32 le = juce::ByteOrder::swapIfBigEndian (length);
        b.copyFrom (&le, 4, 4);
        return b;
    };

    // Bytes that are not UTF-8 inside an attribute value; JUCE's parser reads past them.
    auto brokenUtf8 = whole;
    // 0xff cannot occur anywhere in valid UTF-8, so this one byte spoils the whole text.
    static_cast<char*> (brokenUtf8.getData())[60] = (char) 0xff;

    juce::MemoryBlock swappedMagic = whole;
    const unsigned char swapped[] = { 0x21, 0x32, 0x43, 0x56 };
    swappedMagic.copyFrom (swapped, 0, 4);

    struct Row { const char* what; juce::MemoryBlock block; };
    // The rows fail at different stages. Eight bytes are a header without text, 0x80000000 is
    // negative when read as a signed int, and a length of 10 leaves only "<?xml vers". The last
    // three are complete documents whose editorHeight of 600 would replace 790 if the block were
    // accepted.
    const Row rows[] = {
        { "empty",                    juce::MemoryBlock() },
        { "eight bytes",              juce::MemoryBlock (whole.getData(), 8) },
        { "magic in the other order", swappedMagic },
        { "text length 0",            withLength (0) },
        { "text length with top bit", withLength (0x80000000u) },
        { "text length 10",           withLength (10) },
        { "empty text",               makeBlock ("") },
        { "not XML",                  makeBlock ("editorHeight=700") },
        { "cut XML",                  makeBlock (juce::String (freshXml).dropLastCharacters (20)) },
        { "broken UTF-8",             brokenUtf8 },
        { "text between elements",    makeBlock (stateXml ("<Parameters editorHeight=\"600\">", "note<PARAM id=\"tone\" value=\"2\"/>")) },
        { "a comment",                makeBlock (stateXml ("<Parameters editorHeight=\"600\">", "<!-- x --><PARAM id=\"tone\" value=\"2\"/>")) },
        { "an attribute twice",       makeBlock (stateXml ("<Parameters editorHeight=\"600\">",
                                                           "<PARAM id=\"amount\" id=\"tone\" value=\"2.0\"/>")) },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Each row gets its own processor, so a change made by one row cannot hide or cause a
        // failure in the next.
        auto p = makeNonDefault();
        restore (*p, row.block);
        expectUnchangedNonDefault (*p);
    }
}

TEST (StateFormat, OversizedTextLengthIsClampedToTheBytesPresent)
{
    auto p = makeNonDefault();
    auto block = makeBlock (freshXml);
    // The largest length that is still positive as a signed int. Unlike the length with the top
    // bit set, it is accepted and cut down to what the block holds.
    const juce::uint32 length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x7FFFFFFF);
    block.copyFrom (&length, 4, 4);

    restore (*p, block);

    EXPECT_EQ (rawValue (*p, "tone"), 9.0f);
    EXPECT_EQ (rawValue (*p, "amount"), -18.0f);
    EXPECT_EQ (rawValue (*p, "bypass"), 1.0f);
    EXPECT_EQ (p->editorHeight.load(), 580);
}

TEST (StateFormat, RoundTripRestoresEveryValue)
{
    auto source = makeNonDefault();
    juce::MemoryBlock block;
    source->getStateInformation (block);

    TuvrenAudioProcessor p;
    restore (p, block);
    expectUnchangedNonDefault (p);

    // Comparing the bytes as well as the values shows that a restored instance also writes the
    // same attributes, order and number text as its source.
    juce::MemoryBlock again;
    p.getStateInformation (again);
    EXPECT_EQ (again, block);
}

TEST (StateFormat, EditorSizeAttributesAreReadLikeAtoi)
{
    struct Row { const char* attributes; int expectedWidth, expectedHeight; };
    // Leading spaces are skipped, reading stops at the first character that is not part of the
    // number, and text without digits gives 0. A missing attribute also gives 0 instead of keeping
    // 300 or 790, and names are case-sensitive, so "EditorHeight" counts as missing.
    const Row rows[] = {
        { "editorWidth=\"300\" editorHeight=\"600\"",  300, 600 },
        { "editorHeight=\" 700\"",                     0,   700 },
        { "editorHeight=\"abc\" editorWidth=\"-5\"",  -5,   0 },
        { "editorHeight=\"300px\"",                    0,   300 },
        { "EditorHeight=\"400\"",                      0,   0 },
        { "",                                          0,   0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.attributes);
        auto p = makeNonDefault();
        restore (*p, makeBlock (stateXml ("<Parameters " + juce::String (row.attributes) + ">", defaultChildren)));
        EXPECT_EQ (p->editorWidth.load(), row.expectedWidth);
        EXPECT_EQ (p->editorHeight.load(), row.expectedHeight);
        // Tone moves from 3 to 9 only if the state was accepted, which proves that a size of 0
        // came from the attributes.
        EXPECT_EQ (rawValue (*p, "tone"), 9.0f);
    }
}

TEST (StateFormat, RestoredValuesAreClampedSnappedOrDefaulted)
{
    struct Row { const char* param; const char* valueAttribute; float expected; };
    // Values out of range go to the nearest limit, such as 30 to 0 for amount, and values between
    // steps snap, such as 4.6 to 5 for tone. Text that is no number gives 0, but a missing value
    // attribute gives the parameter's default, -18 for amount. The long exponent is 2^32 + 1: cut
    // to 32 bits it would be 1, and amount would end at -10 instead of -20.
    const Row rows[] = {
        { "tone",   "value=\"4.6\"",  5.0f },
        { "tone",   "value=\"-7\"",   0.0f },
        { "amount", "value=\"30\"",   0.0f },
        { "amount", "value=\"abc\"",  0.0f },
        { "amount", "value=\"nan\"",  0.0f },
        { "amount", "value=\"-inf\"", -20.0f },
        { "amount", "value=\"-1e4294967297\"", -20.0f },   // an exponent past int's range
        { "output", "value=\"1e-4294967297\"",  0.0f },
        { "tone",   "value=\"NaN\"",  0.0f },
        { "bypass", "value=\"nan\"",  0.0f },
        { "amount", "",              -18.0f },
        { "output", "value=\"3.04\"", 3.0f },
        { "output", "",               0.0f },
        { "bypass", "",               1.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.param) + " " + row.valueAttribute);
        auto p = makeNonDefault();
        // The state holds just the one element under test; a row with an empty attribute yields an
        // element with an id and no value.
        restore (*p, makeBlock (stateXml ("<Parameters>", "<PARAM id=\"" + juce::String (row.param) + "\" "
                                                            + row.valueAttribute + "/>")));
        EXPECT_NEAR (rawValue (*p, row.param), row.expected, 1.0e-5f);

        // Whatever came in, what goes out again is a whole state of legal numbers.
        const auto resaved = savedXml (*p);
        EXPECT_FALSE (resaved.containsIgnoreCase ("nan") || resaved.containsIgnoreCase ("inf")) << resaved;
    }
}

TEST (StateFormat, ForeignRootsMissingAndUnknownChildrenAreKept)
{
    auto p = makeNonDefault();
    restore (*p, makeBlock (stateXml ("<State editorWidth=\"300\" editorHeight=\"600\" colour=\"red\">",
                                      "<PARAM id=\"tone\" value=\"2.0\"/><EXTRA id=\"amount\" value=\"-10.0\"/>"
                                      "<PARAM id=\"bypass\" value=\"1.0\"/><PARAM id=\"mystery\" value=\"7\"/>"
                                      "<Note text=\"kept\"/>")));

    EXPECT_EQ (rawValue (*p, "tone"), 2.0f);
    EXPECT_NEAR (rawValue (*p, "amount"), -10.0f, 1.0e-5f);  // bound by its id, whatever the element name
    EXPECT_NEAR (rawValue (*p, "output"), 4.0f, 1.0e-5f);    // absent: keeps its value

    // Changed after the restore, so that the save has to combine the live width with the
    // attributes kept from the loaded root.
    p->editorWidth = 440;
    // The root's name, its unknown attribute and the unknown children come back in their old
    // places, and "7" is not rewritten as "7.0". The output parameter, absent from the loaded
    // state, is added after the last child.
    EXPECT_EQ (savedXml (*p),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <State editorWidth=\"440\" editorHeight=\"600\" colour=\"red\">"
               "<PARAM id=\"tone\" value=\"2.0\"/><EXTRA id=\"amount\" value=\"-10.0\"/>"
               "<PARAM id=\"bypass\" value=\"1.0\"/><PARAM id=\"mystery\" value=\"7\"/><Note text=\"kept\"/>"
               "<PARAM id=\"output\" value=\"4.0\"/></State>");
}

//==============================================================================
namespace
{
    /** Restores a block on a thread with the stack of a typical host worker thread. */
    void restoreOnSmallStack (TuvrenAudioProcessor& p, const juce::MemoryBlock& block)
    {
        // Holds the processor and the block by reference, so both must outlive the thread; the
        // function waits for it before returning.
        struct RestoreThread final : public juce::Thread
        {
            // The stack is 512 * 1024 = 524288 bytes, small enough for a deeply recursive parse to
            // overflow it.
            RestoreThread (TuvrenAudioProcessor& proc, const juce::MemoryBlock& b)
                : juce::Thread ("small stack restore", 512 * 1024), processor (proc), data (b) {}

            void run() override { processor.setStateInformation (data.getData(), (int) data.getSize()); }

            TuvrenAudioProcessor& processor;
            const juce::MemoryBlock& data;
        };

        RestoreThread thread (p, block);
        // A failed ASSERT leaves only this helper, and the calling test goes on to its own checks.
        ASSERT_TRUE (thread.startThread());
        // The limit is 60000 ms, so a parse that is still running after a minute counts as a
        // failure.
        ASSERT_TRUE (thread.waitForThreadToExit (60000));
    }

    /** A state whose elements nest exactly this deep, counting the root. */
    juce::MemoryBlock nestedState (int depth)
    {
        // The root is one level, which leaves depth - 1 for the "n" elements. The self-closing "x"
        // inside them adds none: a depth of 3 gives the root, two nested "n" elements and the "x".
        const auto levels = depth - 1;
        return makeBlock (stateXml ("<Parameters editorHeight=\"600\">",
                                    juce::String::repeatedString ("<n>", levels) + "<x/>"
                                        + juce::String::repeatedString ("</n>", levels)));
    }
}

TEST (StateFormat, DeeplyNestedStatesAreIgnoredWithoutExhaustingTheStack)
{
    // 65 is one past the limit and pins the boundary; the two larger depths would cost a recursive
    // parser far more stack.
    for (const int depth : { 65, 2000, 200000 })
    {
        SCOPED_TRACE (depth);
        auto p = makeNonDefault();
        restoreOnSmallStack (*p, nestedState (depth));
        expectUnchangedNonDefault (*p);
    }

    // Up to the limit the state is still accepted.
    auto p = makeNonDefault();
    restoreOnSmallStack (*p, nestedState (64));
    // The new height proves that the state was accepted. Tone stays at 3 because the state has no
    // element for it.
    EXPECT_EQ (p->editorHeight.load(), 600);
    EXPECT_EQ (rawValue (*p, "tone"), 3.0f);
}

TEST (StateFormat, DocumentTypeDeclarationsAreIgnored)
{
    // This self-referencing entity sends the parser's entity expansion into endless recursion.
    const juce::String hostile =
        "<?xml version=\"1.0\"?><!DOCTYPE Parameters [<!ENTITY xa \"&&xa;\">]>"
        "<Parameters editorHeight=\"600\" note=\"&xa;\">" + defaultChildren + "</Parameters>";

    auto p = makeNonDefault();
    restoreOnSmallStack (*p, makeBlock (hostile));
    // The document is refused as a whole. Parsing it without the entity would show here as a
    // height of 600 and default parameter values.
    expectUnchangedNonDefault (*p);
}

TEST (StateFormat, ProcessingInstructionsBeforeTextEndTheParse)
{
    // The parser skips processing instructions while looking for the next element, finds
    // text, steps back over them and, unpatched, never gets past them again. The quote
    // makes the second element one tag to a screening that reads quotes anywhere in a tag.
    const juce::String rows[] = {
        "<Parameters editorHeight=\"600\"><a \"><?p?>x\">" + defaultChildren + "</Parameters>",
        "<Parameters editorHeight=\"600\"><a \"><?p?><?q?> x\"/>" + defaultChildren + "</Parameters>",
    };

    // Both rows carry a new height and all four default parameters, so even a partly accepted
    // document changes something. The helper's time limit turns an endless parse into a reported
    // failure.
    for (const auto& xml : rows)
    {
        SCOPED_TRACE (xml);
        auto p = makeNonDefault();
        restoreOnSmallStack (*p, makeBlock (xml));
        expectUnchangedNonDefault (*p);
    }
}
