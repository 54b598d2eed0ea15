/*
 * Encodes an image into a hidden temporary file and swaps it over the target once complete.
 */
#include "PngFile.h"

namespace tuvren
{
bool writePngAtomically (const juce::Image& image, const juce::File& file, juce::String& error)
{
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        // The inner scope closes the stream, flushing its buffer, before the file is moved into
        // place.
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }
    }

    if (! temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot move the picture into place at " + file.getFullPathName();
        return false;
    }

    return true;
}
}
