#pragma once

#include "PluginSession.h"

namespace tuvren
{
    /** Measures the plug-in through the host (an impulse in, its spectrum out) and draws the
        magnitude responses of left to left, left to right, mid and side, with the current
        note marked. Writes a PNG; on failure returns false and says why.
    */
    bool plotResponse (PluginSession&, double sampleRate, const juce::File& png, juce::String& error);

    /** The mid response of each of the twelve notes in one figure. */
    bool plotAllNotes (PluginSession&, double sampleRate, const juce::File& png, juce::String& error);

    /** Width and height of the plots, in pixels. */
    constexpr int plotWidth = 1300, plotHeight = 700;
}
