/*
 * Pushes a stereo buffer through a plug-in in blocks, overwriting it with the result, and turns
 * progress and levels into text. The render reports through a plain callback and knows nothing of
 * the bar, which takes the same fraction from 0 to 1 and redraws one line of stderr.
 */
#include "OfflineRender.h"

#include <iostream>

#if JUCE_WINDOWS
 #include <io.h>
 #define isatty _isatty
#else
 #include <unistd.h>
#endif

namespace tuvren
{
void renderOffline (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& audio, double sampleRate, int blockSize,
                    const std::function<void (double)>& progress)
{
    plugin.setNonRealtime (true);
    plugin.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    plugin.prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer midi;
    const int total = audio.getNumSamples();

    for (int start = 0; start < total; start += blockSize)
    {
        // The last block may be short: 1000 samples at a block size of 512 give 512 and 488.
        const int n = juce::jmin (blockSize, total - start);
        // Refers to the caller's channel memory from start on and owns nothing, so audio needs at
        // least two channels.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, n);
        plugin.processBlock (block, midi);
        // Events the plug-in left here would otherwise be its input for the next block.
        midi.clear();

        if (progress)
            progress ((double) (start + n) / (double) total);
    }

    plugin.releaseResources();
}

bool stderrIsTerminal()
{
    return isatty (2) != 0;
}

ProgressBar::ProgressBar (bool shouldShow) : enabled (shouldShow) {}

ProgressBar::~ProgressBar()
{
    if (enabled && lastShown >= 0)
        std::cerr << std::endl;
}

void ProgressBar::update (double fraction)
{
    if (! enabled)
        return;

    const auto percent = juce::jlimit (0, 100, (int) (fraction * 100.0));

    if (percent == lastShown)
        return;

    lastShown = percent;
    // Integer division: 37 percent fills 37 * 40 / 100 = 14 cells.
    const int filled = percent * 40 / 100;
    std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (40 - filled), ' ') << "] "
              << percent << "%" << std::flush;
}

juce::String describeLevels (const juce::AudioBuffer<float>& audio)
{
    auto dB = [] (float gain) { return juce::String (juce::Decibels::gainToDecibels (gain, -150.0f), 1); };

    juce::String result;

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        result << (ch == 0 ? "left" : ", right") << " RMS "
               << dB (audio.getRMSLevel (ch, 0, audio.getNumSamples())) << " dBFS, peak "
               << dB (audio.getMagnitude (ch, 0, audio.getNumSamples())) << " dBFS";
    }

    return result;
}
}
