#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The bundle's Turtle, written from the processor's own parameter definitions at build time,
    so that what hosts read cannot drift from what the plug-in does.
*/
namespace Lv2Turtle
{
    /** manifest.ttl: the plug-in, its UI, the program property and the "Default" preset. */
    juce::String manifest (juce::AudioProcessor&, const juce::String& binaryFileName);

    /** dsp.ttl: the plug-in and its ports, one block per port. */
    juce::String plugin (juce::AudioProcessor&, int minorVersion, int microVersion, const juce::String& revision);

    /** ui.ttl: the X11 UI and what it needs from its host. */
    juce::String ui();
}
