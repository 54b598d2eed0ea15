#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace tuvren
{
    /** Processes a stereo buffer in place through the plug-in, block by block, from freshly
        prepared filters, calling progress with the fraction done after each block.
    */
    void renderOffline (juce::AudioPluginInstance&, juce::AudioBuffer<float>& audio, double sampleRate, int blockSize,
                        const std::function<void (double)>& progress = {});

    /** A text progress bar on a terminal's stderr; silent when stderr is not a terminal. */
    class ProgressBar final
    {
    public:
        explicit ProgressBar (bool enabled);
        ~ProgressBar();

        void update (double fraction);

    private:
        bool enabled;
        int lastShown = -1;
    };

    bool stderrIsTerminal();

    /** Short level report of a stereo buffer: RMS and peak per channel in dBFS. */
    juce::String describeLevels (const juce::AudioBuffer<float>&);
}
