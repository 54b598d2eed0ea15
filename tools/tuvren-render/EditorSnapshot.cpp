/*
 * Shows the plug-in's editor on the desktop, lets messages run so that it can draw, then captures
 * its screen area and saves that as PNG. It needs a display, and the editor is gone before the
 * image is checked or written.
 */
#include "EditorSnapshot.h"

#include "PngFile.h"
#include "ScreenCapture.h"

namespace tuvren
{
bool snapshotEditor (juce::AudioPluginInstance& plugin, std::optional<int> height, const juce::File& png, juce::String& error)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        error = "--snapshot needs a display (or xvfb-run)";
        return false;
    }

    ignoreXErrors();
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditor());

    if (editor == nullptr)
    {
        error = "the plug-in has no editor";
        return false;
    }

    showAtTopLeft (*editor);
    pumpMessages (500);

    if (height.has_value())
    {
        // Width follows height at 220 to 580: a height of 870 gives 330.
        editor->setSize ((int) std::round (*height * 220.0 / 580.0), *height);
        pumpMessages (800);
    }

    const auto image = captureScreenArea (editor->getBounds());
    editor->removeFromDesktop();
    editor.reset();
    pumpMessages (50);

    if (! image.isValid())
    {
        error = "could not take a picture of the screen (xwd and ImageMagick are needed)";
        return false;
    }

    return writePngAtomically (image, png, error);
}
}
