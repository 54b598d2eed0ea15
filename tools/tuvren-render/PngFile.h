#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tuvren
{
    /** Writes a PNG through a temporary file, so a failure never leaves half a picture. */
    bool writePngAtomically (const juce::Image&, const juce::File&, juce::String& error);
}
