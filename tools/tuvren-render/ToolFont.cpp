/*
 * Hands embedded font bytes to JUCE, so no installed font is needed.
 */
#include "ToolFont.h"

#include <ToolData.h>

namespace tuvren
{
juce::Typeface::Ptr makeToolTypeface()
{
    // The embedded size is an int; JUCE takes size_t.
    return juce::Typeface::createSystemTypefaceFor (ToolData::ShareTechMonoRegular_ttf,
                                                    (size_t) ToolData::ShareTechMonoRegular_ttfSize);
}
}
