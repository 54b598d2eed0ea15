#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tuvren
{
    /** A few seconds of stereo material for when no input file is given: a minor chord on
        the chosen note with a slow swell, over pink noise, with side content that differs
        from the mid so that both of the effect's paths are heard.
    */
    juce::AudioBuffer<float> makeDefaultMaterial (double sampleRate, int note, double seconds = 6.0);
}
