#include "StereoRunner.h"

#include <algorithm>
#include <cstring>

void StereoRunner::prepare (int maxLength)
{
    maxPieceLength = std::max (1, maxLength);
    scratch.setSize (numChannels, maxPieceLength);
    scratch.clear();
}

void StereoRunner::process (juce::AudioProcessor& processor, const float* const* inputs, float* const* outputs,
                            uint32_t start, uint32_t length, bool effectEnabled) noexcept
{
    const auto crossed = (outputs[0] != nullptr && (outputs[0] == outputs[1] || outputs[0] == inputs[1]))
                      || (outputs[1] != nullptr && outputs[1] == inputs[0]);

    for (const auto end = start + length; start < end;)
    {
        const auto piece = std::min (end - start, (uint32_t) maxPieceLength);
        processPiece (processor, inputs, outputs, start, piece, crossed, effectEnabled);
        start += piece;
    }
}

void StereoRunner::processPiece (juce::AudioProcessor& processor, const float* const* inputs, float* const* outputs,
                                 uint32_t start, uint32_t length, bool crossed, bool effectEnabled) noexcept
{
    float* channels[numChannels];

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* destination = outputs[channel] != nullptr && ! crossed ? outputs[channel] + start
                                                                     : scratch.getWritePointer (channel);
        if (const auto* input = inputs[channel])
        {
            if (input + start != destination)
                std::memcpy (destination, input + start, length * sizeof (float));
        }
        else
        {
            std::fill (destination, destination + length, 0.0f);
        }

        channels[channel] = destination;
    }

    // A view of those buffers: nothing is allocated.
    juce::AudioBuffer<float> block (channels, numChannels, (int) length);

    if (effectEnabled)
        processor.processBlock (block, noMidi);
    else
        processor.processBlockBypassed (block, noMidi);

    for (int channel = 0; channel < numChannels; ++channel)
        if (auto* output = outputs[channel]; output != nullptr && channels[channel] != output + start)
            std::memcpy (output + start, channels[channel], length * sizeof (float));
}
