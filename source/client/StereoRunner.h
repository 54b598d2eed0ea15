#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Runs the processor over a host's stereo buffers, in consecutive pieces no longer than the
    length it was prepared for, so that a host's call of any length allocates nothing.

    The pieces are processed in the host's output buffers, with the input copied there unless
    the host runs in place. Where an output is missing, or the host's buffers cross (one
    channel's output on the other's input, both outputs on one buffer), a piece goes through a
    buffer of our own and the outputs are written after. A missing input is silence, a missing
    output is left alone.
*/
class StereoRunner final
{
public:
    static constexpr int numChannels = 2;

    /** Set-up thread: the longest piece, and the buffer of our own for it. */
    void prepare (int maxPieceLength);
    int getMaxPieceLength() const noexcept                 { return maxPieceLength; }

    /** Audio thread: frames [start, start + length) of the host's buffers. Allocates nothing,
        locks nothing.
    */
    void process (juce::AudioProcessor&, const float* const* inputs, float* const* outputs,
                  uint32_t start, uint32_t length, bool effectEnabled) noexcept;

private:
    void processPiece (juce::AudioProcessor&, const float* const* inputs, float* const* outputs,
                       uint32_t start, uint32_t length, bool crossed, bool effectEnabled) noexcept;

    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer noMidi;
    int maxPieceLength = 0;
};
