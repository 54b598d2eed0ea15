/*
 * Checks what the panel, the rotary knobs, the two-way switch and the captions draw, without
 * looking at pixels. Painting goes through a juce::Graphics built on a RecordingContext, which
 * keeps the drawing operations as data, and the tests pick them out by kind and compare them with
 * tables of expected geometry, fonts and colours. The panel is painted by a real editor, while
 * knobs, switch and captions are drawn by calling TuvrenLookAndFeel directly. Operations are
 * addressed by index within their kind, so the tests also fix the drawing order inside a kind.
 */
#include "EditorTestSupport.h"
#include "RecordingContext.h"

using Kind = RecordingContext::Kind;
using Rf = juce::Rectangle<float>;

namespace
{
    std::string str (Rf r)  { return r.toString().toStdString(); }

    juce::uint32 colourOf (const RecordingContext::Op& op)  { return op.fill.colour.getARGB(); }

    // Compares the four numbers one by one with a tolerance, because scaled floats rarely match
    // exactly. Each failure prints both whole rectangles, so one wrong edge can be seen in
    // context.
    void expectRect (Rf actual, Rf expected, float tolerance = 1.0e-4f)
    {
        EXPECT_NEAR (actual.getX(), expected.getX(), tolerance) << str (actual) << " vs " << str (expected);
        EXPECT_NEAR (actual.getY(), expected.getY(), tolerance) << str (actual) << " vs " << str (expected);
        EXPECT_NEAR (actual.getWidth(), expected.getWidth(), tolerance) << str (actual) << " vs " << str (expected);
        EXPECT_NEAR (actual.getHeight(), expected.getHeight(), tolerance) << str (actual) << " vs " << str (expected);
    }

    /** The first glyph run drawn in each distinct text area, in drawing order. */
    std::vector<RecordingContext::Op> texts (const RecordingContext& recording)
    {
        std::vector<RecordingContext::Op> result;
        // An operation is kept when its area differs from the last one kept, so a string split
        // into several runs in one area counts once. Two strings drawn one after the other into
        // the same area would merge as well.
        for (const auto& op : recording.opsOfKind (Kind::text))
            if (result.empty() || result.back().area != op.area)
                result.push_back (op);
        return result;
    }

    // Checks one entry from texts(): area, font height, typeface, colour and glyphs. The text is
    // also the trace label, so a failure names the string it belongs to.
    void expectText (const RecordingContext::Op& op, const juce::String& text, Rf area, float fontHeight, juce::uint32 argb)
    {
        SCOPED_TRACE (text);
        expectRect (op.area, area);
        EXPECT_NEAR (op.font.getHeight(), fontHeight, 1.0e-3f);
        EXPECT_EQ (op.font.getTypefaceName(), "Share Tech Mono");
        EXPECT_EQ (colourOf (op), argb);

        // Only the font's own glyphs: a fallback font may draw what it lacks.
        const auto expected = RecordingContext::glyphsFor (op.font, text);
        // The three-iterator std::equal reads as many elements from expected as op.glyphs holds,
        // so the length has to be checked first. What is compared is a prefix: a run that stops
        // where a fallback font takes over still matches.
        ASSERT_LE (op.glyphs.size(), expected.size());
        EXPECT_TRUE (std::equal (op.glyphs.begin(), op.glyphs.end(), expected.begin()));
    }
}

//==============================================================================
TEST (PanelPainting, GeometryFollowsTheScale)
{
    // One editor height with what the panel must look like at it. Areas are in editor pixels and
    // separatorsY lists the four lines from top to bottom.
    struct Row
    {
        int height;
        Rf panel; float corner, outline;
        Rf maker; float makerFont;
        Rf product; float productFont;
        float separatorsY[4], separatorLeft, separatorRight;
        Rf footer; float footerFont;
    };

    // The rows are scales 1, 1.3, 0.5 and 4 of the 580 pixel design. Panel, corner, outline, fonts
    // and separator ends scale as floats, but text areas and separator heights drop their
    // fraction: at 1.3 the maker width is 132 * 1.3 = 171.6, expected as 171, and the second
    // separator is 178 * 1.3 = 231.4, expected as 231.
    const Row rows[] = {
        { 580,  Rf (10, 10, 200, 560), 3.0f, 0.8f, Rf (18, 20, 132, 16), 9.0f, Rf (0, 18, 202, 22), 17.0f,
          { 44, 178, 308, 438 }, 18.0f, 202.0f, Rf (0, 556, 220, 16), 8.0f },
        { 754,  Rf (13, 13, 260, 728), 3.9f, 1.04f, Rf (23, 26, 171, 20), 11.7f, Rf (0, 23, 262, 28), 22.1f,
          { 57, 231, 400, 569 }, 23.4f, 262.6f, Rf (0, 722, 286, 20), 10.4f },
        { 290,  Rf (5, 5, 100, 280), 1.5f, 0.4f, Rf (9, 10, 66, 8), 4.5f, Rf (0, 9, 101, 11), 8.5f,
          { 22, 89, 154, 219 }, 9.0f, 101.0f, Rf (0, 278, 110, 8), 4.0f },
        { 2320, Rf (40, 40, 800, 2240), 12.0f, 3.2f, Rf (72, 80, 528, 64), 36.0f, Rf (0, 72, 808, 88), 68.0f,
          { 176, 712, 1232, 1752 }, 72.0f, 808.0f, Rf (0, 2224, 880, 64), 32.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("height " + juce::String (row.height));
        TuvrenAudioProcessor p;
        // The height must be stored before the editor opens, since the editor takes its size from
        // it. The processor is declared first, so it outlives the editor.
        p.editorHeight = row.height;
        auto editor = EditorTestSupport::openEditor (p);

        RecordingContext recording;
        juce::Graphics g (recording);
        editor->paint (g);

        const auto fills = recording.opsOfKind (Kind::fillRoundedRect);
        // ASSERT rather than EXPECT, because the lines below index into the list and a wrong count
        // would read past its end.
        ASSERT_EQ (fills.size(), 1u);
        expectRect (fills[0].area, row.panel);
        EXPECT_NEAR (fills[0].corner, row.corner, 1.0e-5f);
        EXPECT_EQ (colourOf (fills[0]), 0xFFC8C4B0u);

        const auto outlines = recording.opsOfKind (Kind::drawRoundedRect);
        ASSERT_EQ (outlines.size(), 1u);
        expectRect (outlines[0].area, row.panel);
        EXPECT_NEAR (outlines[0].thickness, row.outline, 1.0e-5f);
        EXPECT_EQ (colourOf (outlines[0]), 0xFFA0998Au);

        const auto separators = recording.opsOfKind (Kind::fillRect);
        ASSERT_EQ (separators.size(), 4u);
        for (size_t i = 0; i < 4; ++i)
        {
            // The separators stay one pixel high at every scale in the table. The looser tolerance
            // absorbs the float error of subtracting the two ends, such as 262.6 - 23.4.
            expectRect (separators[i].area, Rf (row.separatorLeft, row.separatorsY[i],
                                                row.separatorRight - row.separatorLeft, 1.0f), 1.0e-3f);
            EXPECT_EQ (colourOf (separators[i]), 0xFFA0998Au);
        }

        const auto drawn = texts (recording);
        ASSERT_EQ (drawn.size(), 3u);
        // The entries come in drawing order: maker, product, footer. The maker's alpha of 0x99
        // makes it the same ink as the product name at 60 per cent.
        expectText (drawn[0], "STUDIO QUARN", row.maker, row.makerFont, 0x992A2A2Au);
        expectText (drawn[1], "TUVREN", row.product, row.productFont, 0xFF2A2A2Au);
        // The literal is split after \x94 because a hex escape takes in every hex digit that
        // follows, so "\x94001" would be read as one escape that is out of range.
        expectText (drawn[2], juce::String::fromUTF8 ("XR\xe2\x80\x94" "001"), row.footer, row.footerFont, 0xFF888888u);
    }
}

//==============================================================================
namespace
{
    // Holds a slider with a given range and value, and draws it through the look and feel without
    // an editor or window around it.
    struct KnobFixture
    {
        KnobFixture (double minimum, double maximum, double interval, double value)
        {
            // The range has to come first: a juce::Slider clips its value to the current range,
            // which starts as 0 to 10, so 11 or -18 set earlier would be lost.
            slider.setRange (minimum, maximum, interval);
            slider.setValue (value, juce::dontSendNotification);
        }

        // Passes the knob position separately from the slider's value, so a test can vary one
        // without the other. The angles run clockwise from 12 o'clock, from 225 to 495 degrees, a
        // sweep of 270 degrees.
        void draw (RecordingContext& recording, int width, int height, float sliderPos = 0.5f)
        {
            juce::Graphics g (recording);
            lookAndFeel.drawRotarySlider (g, 0, 0, width, height, sliderPos,
                                          juce::MathConstants<float>::pi * 1.25f,
                                          juce::MathConstants<float>::pi * 2.75f, slider);
        }

        TuvrenLookAndFeel lookAndFeel;
        juce::Slider slider;
    };
}

TEST (KnobRendering, GeometryAtTheEditorsSizes)
{
    struct Row { int side; float u; Rf noteArea; float noteFont; };
    // u is the side divided by the 124 pixel design size. The note area is centred on the knob and
    // loses its fractions: at 161 its width is 92 * 1.298 = 119.5, expected as 119. The last row
    // shows the font's lower limit, as 16.56 * 11 / 124 would be about 1.5 but 6 is expected.
    const Row rows[] = {
        { 124, 1.0f,          Rf (16, 50, 92, 23),  16.56f },
        { 161, 161.0f / 124.0f, Rf (20, 65, 119, 29), 21.501f },
        { 62,  0.5f,          Rf (8, 25, 46, 11),   8.28f },
        { 11,  11.0f / 124.0f, Rf (1, 4, 8, 2),     6.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.side);
        KnobFixture tone (0.0, 11.0, 1.0, 9.0);
        RecordingContext recording;
        tone.draw (recording, row.side, row.side, 9.0f / 11.0f);
        const float c = (float) row.side * 0.5f, u = row.u, bodyRadius = 46.0f * u;

        const auto ellipses = recording.opsOfKind (Kind::fillEllipse);
        ASSERT_EQ (ellipses.size(), 14u);   // 12 scale dots, the body, the indicator

        for (size_t k = 0; k < 12; ++k)
        {
            EXPECT_EQ (colourOf (ellipses[k]), 0xFF333333u);
            EXPECT_NEAR (ellipses[k].area.getWidth(), 5.0f * u, 1.0e-4f);
        }

        if (row.side == 124)
        {
            // The first and last dots lie on a circle of radius 57 around (62, 62). At 225 degrees
            // the sine is -0.7071, so x = 62 - 40.3 = 21.7 and y = 62 + 40.3 = 102.3. The last dot
            // mirrors the first.
            EXPECT_NEAR (ellipses[0].area.getCentreX(), 21.70f, 0.01f);
            EXPECT_NEAR (ellipses[0].area.getCentreY(), 102.30f, 0.01f);
            EXPECT_NEAR (ellipses[11].area.getCentreX(), 102.30f, 0.01f);
            EXPECT_NEAR (ellipses[11].area.getCentreY(), 102.30f, 0.01f);
        }

        expectRect (ellipses[12].area, Rf (c - bodyRadius, c - bodyRadius, 2 * bodyRadius, 2 * bodyRadius));
        EXPECT_EQ (colourOf (ellipses[12]), 0xFF1A1A1Au);

        // The indicator sits on scale dot 9 for note A.
        EXPECT_EQ (colourOf (ellipses[13]), 0xFFE8E0CCu);
        // Value 9 of 11 steps gives pi * 2.477, or about 86 degrees past 12 o'clock. Since angles
        // start at the top, the sine gives x: for side 124 that is 62 + 37 * 0.997 = 98.9.
        const auto dotAngle = juce::MathConstants<float>::pi * (1.25f + 1.5f * 9.0f / 11.0f);
        EXPECT_NEAR (ellipses[13].area.getCentreX(), c + 37.0f * u * std::sin (dotAngle), 1.0e-3f);
        EXPECT_NEAR (ellipses[13].area.getWidth(), 7.0f * u, 1.0e-4f);

        const auto outlines = recording.opsOfKind (Kind::drawEllipse);
        ASSERT_EQ (outlines.size(), 1u);
        EXPECT_EQ (colourOf (outlines[0]), 0xFF111111u);
        EXPECT_NEAR (outlines[0].thickness, 0.8f * u, 1.0e-5f);

        const auto rim = recording.opsOfKind (Kind::fillPath);
        ASSERT_EQ (rim.size(), 1u);
        EXPECT_EQ (colourOf (rim[0]), 0xFF2A2A2Au);
        // The rim is a filled path, so its bounds are compared instead of a radius. The tolerance
        // grows with u and adds a fixed 0.05 for the smallest knobs.
        EXPECT_NEAR (rim[0].area.getWidth(), (96.0f + 2.8f) * u, 0.2f * u + 0.05f);

        const auto drawn = texts (recording);
        ASSERT_EQ (drawn.size(), 1u);
        expectText (drawn[0], "A", row.noteArea, row.noteFont, 0xFFE8E0CCu);
    }
}

TEST (KnobRendering, TooSmallAreasDrawNothingAndWideAreasCentre)
{
    KnobFixture tone (0.0, 11.0, 1.0, 9.0);
    // The shorter side decides: 300 x 10 is rejected just like 10 x 10, although side 11 in the
    // geometry table above still draws a full knob.
    for (const auto& [width, height] : { std::pair { 10, 10 }, std::pair { 300, 10 } })
    {
        RecordingContext tooSmall;
        tone.draw (tooSmall, width, height);
        EXPECT_TRUE (tooSmall.ops.empty());
    }

    RecordingContext wide;
    tone.draw (wide, 200, 100);
    // Index 12 is the body, after the twelve scale dots; without a glow level no halo ellipses are
    // added to the list. Its expected width is 92 * 100 / 124 = 74.2, taken from the height of 100
    // and not from the width.
    const auto body = wide.opsOfKind (Kind::fillEllipse)[12].area;
    EXPECT_NEAR (body.getCentreX(), 100.0f, 1.0e-4f);
    EXPECT_NEAR (body.getCentreY(), 50.0f, 1.0e-4f);
    EXPECT_NEAR (body.getWidth(), 92.0f * 100.0f * 0.5f / 62.0f, 1.0e-3f);
}

TEST (KnobRendering, OnlyTheNoteKnobShowsItsNote)
{
    // A null expected string means that the knob must draw no text at all.
    struct Row { double minimum, maximum, interval, value; const char* expected; };
    // The values count semitones up from C, so 9 is A and 11 is B. The last row differs from the
    // note knob in its maximum alone, 12 instead of 11, and that is enough to leave the text out.
    const Row rows[] = {
        { 0, 11, 1, 9, "A" }, { 0, 11, 1, 0, "C" }, { 0, 11, 1, 11, "B" }, { 0, 11, 1, 1, "C#" }, { 0, 11, 1, 6, "F#" },
        { -20, 0, 0.1, -18, nullptr }, { -20, 20, 0.1, 3, nullptr }, { 0, 12, 1, 5, nullptr },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.minimum) + ".." + juce::String (row.maximum) + " value " + juce::String (row.value));
        KnobFixture knob (row.minimum, row.maximum, row.interval, row.value);
        RecordingContext recording;
        // The position stays at its default 0.5 for each row, so the expected note can come only
        // from the slider's value.
        knob.draw (recording, 124, 124);
        const auto drawn = texts (recording);

        if (row.expected == nullptr)
        {
            EXPECT_TRUE (drawn.empty());
        }
        else
        {
            ASSERT_EQ (drawn.size(), 1u);
            expectText (drawn[0], row.expected, Rf (16, 50, 92, 23), 16.56f, 0xFFE8E0CCu);
        }
    }
}

TEST (KnobRendering, HaloLayersFollowTheGlowLevel)
{
    // A void level stands for a knob without the property. Radii and alphas run from the outermost
    // layer inwards, and a rimAlpha of -1 means that no glowing rim is expected.
    struct Row { juce::var level; std::vector<float> radii; std::vector<juce::uint8> alphas; int rimAlpha; };
    // The glow starts just above 0.01 and gains a fourth, wider layer somewhere above 0.75 and by
    // 0.8. The alphas grow in proportion to the level: the rim at 1.0 is 0xF2 = 242, and at 0.8 it
    // is 242.25 * 0.8 = 193.8, rounded to 194 = 0xC2.
    const Row rows[] = {
        { juce::var(),       {}, {}, -1 },
        { 0.01,              {}, {}, -1 },
        { 0.0101,            { 67, 60, 53 }, { 0x01, 0x01, 0x01 }, 0x02 },
        { 0.75,              { 67, 60, 53 }, { 0x45, 0x36, 0x26 }, 0xB6 },
        { 0.8,               { 82, 73, 64, 55 }, { 0x5A, 0x49, 0x39, 0x29 }, 0xC2 },
        { 1.0,               { 82, 73, 64, 55 }, { 0x70, 0x5C, 0x47, 0x33 }, 0xF2 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.level.toString());
        KnobFixture amount (-20.0, 0.0, 0.1, -18.0);

        // A void level leaves the property unset, which tests a knob that has never been given a
        // glow.
        if (! row.level.isVoid())
            amount.slider.getProperties().set ("glowLevel", row.level);

        RecordingContext recording;
        amount.draw (recording, 124, 124);

        // Scale dots, body and indicator are filled ellipses too, but with flat colours, so the
        // gradient fill is what singles out the halo layers.
        std::vector<RecordingContext::Op> layers;
        for (const auto& op : recording.opsOfKind (Kind::fillEllipse))
            if (op.fill.isGradient())
                layers.push_back (op);

        ASSERT_EQ (layers.size(), row.radii.size());

        for (size_t i = 0; i < layers.size(); ++i)
        {
            EXPECT_NEAR (layers[i].area.getWidth() * 0.5f, row.radii[i], 1.0e-3f);
            EXPECT_EQ (layers[i].fill.gradient->getColour (0).getAlpha(), row.alphas[i]);
            // The outer end is white with zero alpha, not transparent black, so the halo keeps its
            // colour as it fades out.
            EXPECT_EQ (layers[i].fill.gradient->getColour (1).getARGB(), 0x00FFFFFFu);
            EXPECT_TRUE (layers[i].fill.gradient->isRadial);
        }

        const auto rings = recording.opsOfKind (Kind::drawEllipse);
        // The first ring is the body's dark outline, which is drawn at any level; the second is
        // the glowing rim.
        ASSERT_EQ (rings.size(), row.rimAlpha < 0 ? 1u : 2u);

        if (row.rimAlpha >= 0)
        {
            EXPECT_EQ (rings[1].fill.colour.getAlpha(), row.rimAlpha);
            // With the alpha set to full, this compares the colour part alone and shows that the
            // rim is pure white.
            EXPECT_EQ (rings[1].fill.colour.withAlpha ((juce::uint8) 0xFF).getARGB(), 0xFFFFFFFFu);
            EXPECT_NEAR (rings[1].thickness, 2.0f, 1.0e-5f);
            expectRect (rings[1].area, Rf (14, 14, 96, 96));
        }
    }
}

//==============================================================================
TEST (SwitchRendering, TwoPositionsAtTheEditorsSizes)
{
    struct Row { int width, height; bool on; Rf segment; float font; Rf onArea, offArea; float lineX; };
    // The dark segment fills the active half, less a 2 pixel margin on its outer sides: 110 / 2 -
    // 2 = 53. At an odd width the segment and the line keep the half pixel, 71.5, while the text
    // areas use 71. The font is 0.4 of the height but at least 7, which the 15 pixel row shows, as
    // 0.4 * 15 is 6.
    const Row rows[] = {
        { 110, 36, true,  Rf (2, 2, 53, 32),      14.4f, Rf (0, 0, 55, 36), Rf (55, 0, 55, 36), 55.0f },
        { 110, 36, false, Rf (55, 2, 53, 32),     14.4f, Rf (0, 0, 55, 36), Rf (55, 0, 55, 36), 55.0f },
        { 143, 46, true,  Rf (2, 2, 69.5f, 42),   18.4f, Rf (0, 0, 71, 46), Rf (71, 0, 71, 46), 71.5f },
        { 143, 46, false, Rf (71.5f, 2, 69.5f, 42), 18.4f, Rf (0, 0, 71, 46), Rf (71, 0, 71, 46), 71.5f },
        { 55, 18,  true,  Rf (2, 2, 25.5f, 14),   7.2f,  Rf (0, 0, 27, 18), Rf (27, 0, 27, 18), 27.5f },
        { 60, 15,  true,  Rf (2, 2, 28, 11),      7.0f,  Rf (0, 0, 30, 15), Rf (30, 0, 30, 15), 30.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.width) + "x" + juce::String (row.height) + (row.on ? " on" : " off"));
        TuvrenLookAndFeel lookAndFeel;
        juce::ToggleButton button;
        button.setSize (row.width, row.height);
        button.setToggleState (row.on, juce::dontSendNotification);

        // Expecting the same result in both passes proves that hovering and pressing don't change
        // how the switch looks.
        for (const bool highlighted : { false, true })
        {
            RecordingContext recording;
            juce::Graphics g (recording);
            lookAndFeel.drawToggleButton (g, button, highlighted, highlighted);

            const auto fills = recording.opsOfKind (Kind::fillRoundedRect);
            ASSERT_EQ (fills.size(), 2u);
            expectRect (fills[0].area, Rf (0, 0, (float) row.width, (float) row.height));
            EXPECT_EQ (fills[0].corner, 4.0f);
            EXPECT_EQ (colourOf (fills[0]), 0xFF999999u);
            expectRect (fills[1].area, row.segment);
            EXPECT_EQ (fills[1].corner, 3.0f);
            EXPECT_EQ (colourOf (fills[1]), 0xFF2E2E2Cu);

            const auto border = recording.opsOfKind (Kind::drawRoundedRect);
            ASSERT_EQ (border.size(), 1u);
            // Insetting by half a pixel centres the stroke inside the outermost pixels, so it
            // isn't cut off at the component's edge.
            expectRect (border[0].area, Rf (0.5f, 0.5f, (float) row.width - 1.0f, (float) row.height - 1.0f));
            EXPECT_EQ (border[0].thickness, 0.8f);
            EXPECT_EQ (colourOf (border[0]), 0xFFA0998Au);

            const auto drawn = texts (recording);
            ASSERT_EQ (drawn.size(), 2u);
            // The label on the dark segment takes the light cream colour and the other one the
            // grey, so the two swap with the state.
            expectText (drawn[0], "ON", row.onArea, row.font, row.on ? 0xFFE8E0CCu : 0xFFCCCCCCu);
            expectText (drawn[1], "OFF", row.offArea, row.font, row.on ? 0xFFCCCCCCu : 0xFFE8E0CCu);

            const auto lines = recording.opsOfKind (Kind::line);
            ASSERT_EQ (lines.size(), 1u);
            EXPECT_EQ (lines[0].line, juce::Line<float> (row.lineX, 4.0f, row.lineX, (float) row.height - 4.0f));
            EXPECT_EQ (lines[0].thickness, 0.8f);
        }
    }
}

TEST (LabelRendering, CaptionsUseTheirFontAndThePaletteColour)
{
    TuvrenLookAndFeel lookAndFeel;
    juce::Label label;
    label.setText ("AMOUNT", juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centredRight);
    label.setFont (lookAndFeel.getShareTechFont (12.0f));
    // Red is set on purpose: the expected text colour below is the palette's, so the label's own
    // colour must be ignored.
    label.setColour (juce::Label::textColourId, juce::Colours::red);
    label.setSize (80, 16);

    RecordingContext recording;
    juce::Graphics g (recording);
    lookAndFeel.drawLabel (g, label);

    const auto drawn = texts (recording);
    ASSERT_EQ (drawn.size(), 1u);
    expectText (drawn[0], "AMOUNT", Rf (0, 0, 80, 16), 12.0f, 0xFF2A2A2Au);
    EXPECT_EQ (recording.ops.size(), 1u);   // no background, no outline
}
