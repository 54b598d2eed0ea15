// Opens the plug-in's editor in a real window through JUCE's VST3 hosting, resizes it the
// way a host does, and checks a screenshot of the screen.

#include "BundleLoader.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace
{
    // A console host gets no X error handlers of its own, and Xlib's default one exits on
    // the first harmless error that a display without a window manager provokes.
    int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

    void pumpMessages (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    juce::Image screenshot (const juce::File& png)
    {
        png.deleteFile();
        const auto command = "xwd -root -silent | /usr/bin/convert xwd:- png:" + png.getFullPathName().quoted();

        if (std::system (command.toRawUTF8()) != 0)
            return {};

        return juce::ImageFileFormat::loadFrom (png);
    }
}

TEST (HostEditor, OpensResizesAndShowsThePanelAndKnobs)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (scripts/test.sh starts Xvfb)";
    XSetErrorHandler (ignoreXErrors);

    juce::String error;
    const auto bundle = tuvren::bundleContaining (juce::File (TUVREN_MODULE_BINARY));
    auto plugin = tuvren::loadVst3Bundle (bundle, 44100.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 220);
    EXPECT_EQ (editor->getHeight(), 580);

    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    pumpMessages (500);

    // Resized by the host: the plug-in lays itself out anew and remembers the size.
    editor->setSize (286, 754);
    pumpMessages (1000);
    EXPECT_EQ (editor->getWidth(), 286);
    EXPECT_EQ (editor->getHeight(), 754);

    const auto artefacts = juce::File (TUVREN_ARTEFACT_DIR);
    artefacts.createDirectory();
    const auto image = screenshot (artefacts.getChildFile ("host-screen.png"));
    ASSERT_TRUE (image.isValid()) << "no screenshot: are xwd and ImageMagick installed?";

    // The window alone, kept for a person to look at.
    {
        const auto windowFile = artefacts.getChildFile ("host-editor-286x754.png");
        windowFile.deleteFile();
        juce::FileOutputStream out (windowFile);
        juce::PNGImageFormat().writeImageToStream (image.getClippedImage ({ 0, 0, 286, 754 }), out);
    }

    const float s = 754.0f / 580.0f;
    auto pixelAt = [&] (float x, float y) { return image.getPixelAt ((int) (x * s), (int) (y * s)).getARGB(); };

    EXPECT_EQ (pixelAt (180.0f, 150.0f), 0xFFC8C4B0u) << "panel face";

    for (const float centreY : { 115.0f, 248.0f, 378.0f })
        EXPECT_EQ (pixelAt (50.0f, centreY), 0xFF1A1A1Au) << "knob body at y " << centreY;

    EXPECT_EQ (pixelAt (75.0f, 30.0f), 0xFFC8C4B0u) << "nothing drawn above the first knob";

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    EXPECT_GT (state.getSize(), 0u);

    editor->removeFromDesktop();
    editor.reset();
    pumpMessages (100);
}
