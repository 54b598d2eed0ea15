/*
 * Handles the pieces that process cannot send straight through with the effect on. Both paths
 * gather a piece's input behind two channel pointers, which processView then processes in place.
 * prepare has to come first, as it gives scratch its room.
 */
#include "StereoRunner.h"

#include <algorithm>
#include <cstring>

void StereoRunner::prepare (int maxLength)
{
    // At 0 a piece's limit would equal its start, below the start + 1 that process clamps to.
    maxPieceLength = std::max (1, maxLength);
    scratch.setSize (numChannels, maxPieceLength);
    scratch.clear();
}

void StereoRunner::processBypassed (TuvrenAudioProcessor& processor, const float* const* inputs, float* const* outputs,
                                    uint32_t start, uint32_t length) noexcept
{
    float* channels[numChannels] { outputs[0] + start, outputs[1] + start };

    // In place the audio is already there, and memcpy must not be given overlapping ranges.
    for (int channel = 0; channel < numChannels; ++channel)
        if (inputs[channel] != outputs[channel])
            std::memcpy (channels[channel], inputs[channel] + start, length * sizeof (float));

    processView (processor, channels, length, false);
}

void StereoRunner::processThroughScratch (TuvrenAudioProcessor& processor, const float* const* inputs, float* const* outputs,
                                          uint32_t start, uint32_t length, bool effectEnabled) noexcept
{
    float* channels[numChannels];

    // Both inputs are read before either output is written: with outputs[0] on inputs[1], writing
    // early would destroy channel 1's input.
    for (int channel = 0; channel < numChannels; ++channel)
    {
        channels[channel] = scratch.getWritePointer (channel);

        if (const auto* input = inputs[channel])
            std::memcpy (channels[channel], input + start, length * sizeof (float));
        else
            std::fill (channels[channel], channels[channel] + length, 0.0f);
    }

    processView (processor, channels, length, effectEnabled);

    // If both outputs share one buffer, channel 1 is written last and remains.
    for (int channel = 0; channel < numChannels; ++channel)
        if (auto* output = outputs[channel])
            std::memcpy (output + start, channels[channel], length * sizeof (float));
}

void StereoRunner::processView (TuvrenAudioProcessor& processor, float* const* channels, uint32_t length, bool effectEnabled) noexcept
{
    if (effectEnabled)
    {
        // Offsets in changes count from the piece's start, where these pointers already stand.
        processor.processStereoWithGainChanges (channels[0], channels[1], channels[0], channels[1], (int) length,
                                                changes.data(), changes.getSize());
    }
    else
    {
        // A view of those buffers: nothing is allocated.
        juce::AudioBuffer<float> block (channels, numChannels, (int) length);
        processor.processBlockBypassed (block, noMidi);
    }
}
