// Opens the plug-in's editor in a real window through JUCE's VST3 hosting, resizes it the
// way a host does, and checks a screenshot of the screen.

#include "BundleLoader.h"
#include "ScreenCapture.h"

#include <gtest/gtest.h>

TEST (HostEditor, OpensResizesAndShowsThePanelAndKnobs)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (scripts/test.sh starts Xvfb)";
    tuvren::ignoreXErrors();

    juce::String error;
    const auto bundle = tuvren::bundleContaining (juce::File (TUVREN_MODULE_BINARY));
    auto plugin = tuvren::loadVst3Bundle (bundle, 44100.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 220);
    EXPECT_EQ (editor->getHeight(), 580);

    tuvren::showAtTopLeft (*editor);
    tuvren::pumpMessages (500);

    // Resized by the host: the plug-in lays itself out anew and remembers the size.
    editor->setSize (286, 754);
    tuvren::pumpMessages (1000);
    EXPECT_EQ (editor->getWidth(), 286);
    EXPECT_EQ (editor->getHeight(), 754);

    const float s = 754.0f / 580.0f;
    juce::Image image;
    auto pixelAt = [&] (float x, float y) { return image.getPixelAt ((int) (x * s), (int) (y * s)).getARGB(); };

    // The plug-in paints on its own message thread; a slow (instrumented) build needs longer.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        image = tuvren::captureScreenArea ({ 0, 0, 286, 754 });
        ASSERT_TRUE (image.isValid()) << "no screenshot: are xwd and ImageMagick installed?";

        if (pixelAt (180.0f, 150.0f) == 0xFFC8C4B0u && pixelAt (50.0f, 378.0f) == 0xFF1A1A1Au)
            break;

        tuvren::pumpMessages (500);
    }

    // Kept for a person to look at.
    {
        const auto file = juce::File (TUVREN_ARTEFACT_DIR).getChildFile ("host-editor-286x754.png");
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    EXPECT_EQ (pixelAt (180.0f, 150.0f), 0xFFC8C4B0u) << "panel face";

    for (const float centreY : { 115.0f, 248.0f, 378.0f })
        EXPECT_EQ (pixelAt (50.0f, centreY), 0xFF1A1A1Au) << "knob body at y " << centreY;

    EXPECT_EQ (pixelAt (75.0f, 30.0f), 0xFFC8C4B0u) << "nothing drawn above the first knob";

    editor->removeFromDesktop();
    editor.reset();
    tuvren::pumpMessages (100);
}
