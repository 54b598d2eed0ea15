/*
 * Checks the font built into the binary and the look-and-feel that draws with it. The first tests
 * compare the resource with the font file on disk and try its lookup functions; the others check
 * the fonts, the palette and who owns the typeface. A typeface is shared within one look-and-feel
 * but not between two editors.
 */
#include "EditorTestSupport.h"

#include <BinaryData.h>

TEST (EmbeddedFont, ResourceHoldsTheFontFileByteForByte)
{
    juce::MemoryBlock file;
    ASSERT_TRUE (juce::File (TUVREN_FONT_FILE).loadFileAsData (file));

    // Starts at a value no lookup should report, so a lookup that leaves it unwritten is noticed.
    int size = -1;
    const auto* data = BinaryData::getNamedResource ("ShareTechMonoRegular_ttf", size);
    ASSERT_EQ (data, BinaryData::ShareTechMonoRegular_ttf);
    // Must stop the test on a mismatch, because the memcmp below reads as many bytes as the file
    // has.
    ASSERT_EQ ((size_t) size, file.getSize());
    EXPECT_EQ ((size_t) BinaryData::ShareTechMonoRegular_ttfSize, file.getSize());
    EXPECT_EQ (std::memcmp (data, file.getData(), file.getSize()), 0);

    const unsigned char sfntVersion[] = { 0x00, 0x01, 0x00, 0x00 };
    EXPECT_EQ (std::memcmp (data, sfntVersion, 4), 0);

    // Embedding another resource makes this fail, so the list here has to be extended along with
    // it.
    EXPECT_EQ (BinaryData::namedResourceListSize, 1);
    EXPECT_STREQ (BinaryData::namedResourceList[0], "ShareTechMonoRegular_ttf");
    EXPECT_STREQ (BinaryData::originalFilenames[0], "ShareTechMono-Regular.ttf");
}

TEST (EmbeddedFont, LookupsRefuseOtherNames)
{
    // Only the exact identifier is accepted: not the original file name, an empty name, another
    // letter case or a null pointer.
    for (const char* name : { "ShareTechMono-Regular.ttf", "", "sharetechmonoregular_ttf", static_cast<const char*> (nullptr) })
    {
        SCOPED_TRACE (name == nullptr ? "null" : name);
        int size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr);
        // A failed lookup also sets the size to 0, so a caller that looks only at the size sees
        // nothing to read.
        EXPECT_EQ (size, 0);
    }

    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("ShareTechMonoRegular_ttf"), "ShareTechMono-Regular.ttf");
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("sharetechmonoregular_ttf"), nullptr);
}

TEST (LookAndFeel, FontsCarryTheEmbeddedTypeface)
{
    TuvrenLookAndFeel lookAndFeel;

    for (const float height : { 12.0f, 4.5f, 48.0f })
    {
        SCOPED_TRACE (height);
        const auto font = lookAndFeel.getShareTechFont (height);
        EXPECT_FLOAT_EQ (font.getHeight(), height);
        EXPECT_EQ (font.getTypefaceName(), "Share Tech Mono");
        EXPECT_EQ (font.getTypefaceStyle(), "Regular");
        EXPECT_FALSE (font.isBold());
        EXPECT_EQ (font.getExtraKerningFactor(), 0.0f);
        EXPECT_EQ (font.getHorizontalScale(), 1.0f);
    }

    // All fonts of one look-and-feel share its one typeface.
    EXPECT_EQ (lookAndFeel.getShareTechFont (10.0f).getTypefacePtr(), lookAndFeel.getShareTechFont (20.0f).getTypefacePtr());
}

TEST (LookAndFeel, PaletteAndColourTable)
{
    struct Row { juce::Colour colour; juce::uint32 argb; };
    // The values are written as alpha, red, green, blue. 0xFFC8C4B0 is opaque with red 200, green
    // 196 and blue 176.
    const Row rows[] = {
        { TuvrenLookAndFeel::bgPanel,       0xFFC8C4B0 },
        { TuvrenLookAndFeel::knobBody,      0xFF1A1A1A },
        { TuvrenLookAndFeel::knobIndicator, 0xFFE8E0CC },
        { TuvrenLookAndFeel::tickMark,      0xFF333333 },
        { TuvrenLookAndFeel::labelText,     0xFF2A2A2A },
        { TuvrenLookAndFeel::separatorLine, 0xFFA0998A },
    };

    for (const auto& row : rows)
        EXPECT_EQ (row.colour.getARGB(), row.argb);

    TuvrenLookAndFeel lookAndFeel;
    EXPECT_EQ (lookAndFeel.findColour (juce::Slider::rotarySliderFillColourId), TuvrenLookAndFeel::knobBody);
    EXPECT_EQ (lookAndFeel.findColour (juce::Slider::rotarySliderOutlineColourId), TuvrenLookAndFeel::knobBody);
    EXPECT_EQ (lookAndFeel.findColour (juce::Label::textColourId), TuvrenLookAndFeel::labelText);
}

TEST (LookAndFeel, TwoEditorsEachOwnATypeface)
{
    // Declared before the editors so that it is destroyed after them.
    TuvrenAudioProcessor p;
    auto first = EditorTestSupport::openEditor (p);
    auto second = EditorTestSupport::openEditor (p);

    // These pointers share ownership, so both typefaces are alive when compared and cannot have
    // the same address by reuse.
    const auto a = first->getTuvrenLookAndFeel().getShareTechFont (12.0f).getTypefacePtr();
    const auto b = second->getTuvrenLookAndFeel().getShareTechFont (12.0f).getTypefacePtr();
    // Needed because the comparison below would also pass if just one of the two were null.
    EXPECT_NE (a, nullptr);
    EXPECT_NE (a, b);
}
