#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tuvren
{
    /** The plug-in's own typeface, compiled into the tool too, so that pictures look alike
        everywhere. Made per use: a typeface must not outlive JUCE's shutdown.
    */
    juce::Typeface::Ptr makeToolTypeface();
}
