#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tuvren
{
    /** What the user asked tuvren-render to do. */
    struct RenderOptions
    {
        juce::File plugin;                     // empty: the installed or freshly built bundle
        juce::File input, output;              // empty input: the embedded default material
        juce::File stateIn, stateOut;
        juce::File plot;
        juce::File snapshot;
        std::optional<int> snapshotHeight;
        bool plotAllNotes = false;
        bool listParams = false;
        bool force = false;
        bool floatOutput = false;
        int blockSize = 512;

        std::optional<int> tone;               // note index 0..11
        std::optional<float> amount;           // dB
        std::optional<float> outputGain;       // dB
        std::optional<bool> effectOn;

        bool showHelp = false;
    };

    /** Parses the arguments after the program name. On failure returns nothing and puts one
        line saying what is wrong into error.
    */
    std::optional<RenderOptions> parseRenderOptions (const juce::StringArray& args, juce::String& error);

    /** Note index for a name C, C#, D ... B (or Db-style flats, or a number 0 to 11). */
    std::optional<int> parseNote (const juce::String& text);

    juce::String noteName (int index);

    /** The plug-in's tuning of a note index, in Hz (130.81 for C up to 246.94 for B). */
    double noteFrequency (int index);

    extern const char* const usageText;
}
