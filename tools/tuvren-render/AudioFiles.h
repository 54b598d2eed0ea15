#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tuvren
{
    /** Audio read from a file, with what is needed to write it back in the same form. */
    struct LoadedAudio
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
        int bitsPerSample = 0;
        bool isFloatingPoint = false;
        int channelsInFile = 0;
    };

    /** Reads a WAV or AIFF file. On failure returns false and says why. */
    bool readAudioFile (const juce::File&, LoadedAudio& result, juce::String& error);

    /** Writes through a temporary file beside the target and renames it into place, so a
        failure never leaves a half-written output. The format follows the file's extension.
    */
    bool writeAudioFileAtomically (const juce::File&, const juce::AudioBuffer<float>&, double sampleRate,
                                   int bitsPerSample, bool floatingPoint, juce::String& error);
}
