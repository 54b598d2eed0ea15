/*
 * Renders whole editors into images at two sizes and probes single pixels, to show that layout and
 * drawing fit together. Each size is captured as opened, with bypass set to 0, and then with one
 * knob glowing. Each picture is compared with fixed colours or with the one before it, so the
 * order of the steps matters.
 */
#include "EditorTestSupport.h"

using namespace EditorTestSupport;

namespace
{
    // Renders at scale 1, so one image pixel is one editor pixel and the probes can use layout
    // coordinates.
    juce::Image snapshot (TuvrenAudioProcessorEditor& editor, const juce::String& pngName)
    {
        auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);

        // Kept in the build folder for a person to look at.
        const auto file = juce::File (TUVREN_ARTEFACT_DIR).getChildFile (pngName);
        file.getParentDirectory().createDirectory();
        // juce::FileOutputStream appends to an existing file, so a picture from an earlier run has
        // to go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);

        return image;
    }

    float brightness (juce::Colour c) { return c.getFloatRed() + c.getFloatGreen() + c.getFloatBlue(); }
}

TEST (EditorPixels, PanelSwitchAndHaloWhereTheLayoutPutsThem)
{
    for (const int height : { 580, 2320 })
    {
        SCOPED_TRACE (height);
        const float s = (float) height / 580.0f;
        // Probe points are given in the 220 x 580 design and scaled to the editor under test.
        auto at = [s] (float x, float y) { return juce::Point<int> ((int) (x * s), (int) (y * s)); };
        auto pixel = [] (const juce::Image& image, juce::Point<int> p) { return image.getPixelAt (p.x, p.y); };

        auto p = makeProcessorWithStoredHeight (height);
        auto editor = openEditor (*p);
        const auto suffix = juce::String (editor->getWidth()) + "x" + juce::String (height);

        const auto plain = snapshot (*editor, "editor-" + suffix + ".png");
        EXPECT_EQ (plain.getWidth(), editor->getWidth());
        EXPECT_EQ (pixel (plain, at (180, 150)).getARGB(), TuvrenLookAndFeel::bgPanel.getARGB());
        EXPECT_EQ (pixel (plain, at (2, 2)).getAlpha(), 0) << "the margin outside the panel is not painted";

        // The switch's dark segment covers the half that matches the parameter.
        EXPECT_EQ (pixel (plain, at (63, 464)).getARGB(), 0xFF2E2E2Cu);
        EXPECT_EQ (pixel (plain, at (157, 464)).getARGB(), 0xFF999999u);

        p->parameterState.getParameter ("bypass")->setValueNotifyingHost (0.0f);
        const auto off = snapshot (*editor, "editor-" + suffix + "-off.png");
        EXPECT_EQ (pixel (off, at (63, 464)).getARGB(), 0xFF999999u);
        EXPECT_EQ (pixel (off, at (157, 464)).getARGB(), 0xFF2E2E2Cu);

        // A glowing knob lightens the panel around its body; the others stay as they were.
        editor->getKnob (0).getProperties().set ("glowLevel", 1.0);
        const auto glowing = snapshot (*editor, "editor-" + suffix + "-glow.png");
        // The first knob's centre is (75, 115), so this point is 51 above it: outside the body's
        // radius of 46, inside the halo. Brightness runs from 0 to 3. The point checked next is 83
        // below that centre, just past the widest halo radius of 82.
        EXPECT_GT (brightness (pixel (glowing, at (75, 64))), brightness (pixel (off, at (75, 64))) + 0.1f);
        EXPECT_EQ (pixel (glowing, at (75, 198)), pixel (off, at (75, 198)));
    }
}
