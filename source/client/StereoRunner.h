#pragma once

#include "PluginProcessor.h"
#include "ScopedFlushDenormals.h"

#include <algorithm>
#include <array>

/** Runs the processor over a host's stereo buffers, in consecutive pieces no longer than the
    length it was prepared for, so that a host's call of any length allocates nothing.

    The pieces are processed from the host's inputs straight into its outputs (in place or
    not), so that a call split into many pieces costs little more than one. Where a buffer
    is missing, or the host's buffers cross (one channel's output on the other's input, both
    outputs on one buffer), each piece goes through a buffer of our own and the outputs are
    written after. A missing input is silence, a missing output is left alone.
*/
class StereoRunner final
{
public:
    static constexpr int numChannels = 2;

    /** Set-up thread: the longest piece, and the buffer of our own for it. */
    void prepare (int maxPieceLength);
    int getMaxPieceLength() const noexcept                 { return maxPieceLength; }

    /** Changes of amount and output that a piece plays in one pass of the filters. */
    class GainChanges
    {
    public:
        static constexpr size_t capacity = 64;

        bool isFull() const noexcept                          { return size == capacity; }
        void add (const GainChange& change) noexcept          { jassert (! isFull()); items[size++] = change; }
        void clear() noexcept                                 { size = 0; }
        const GainChange* data() const noexcept               { return items.data(); }
        size_t getSize() const noexcept                       { return size; }

    private:
        std::array<GainChange, capacity> items {};
        size_t size = 0;
    };

    /** One host call over frames [0, length) of the host's buffers, in pieces that end
        where the call's splitter says: splitAt (start, limit, changes) is called before each
        piece, which may end at limit at the latest. It applies what takes effect at start,
        may add the changes of amount and output that the piece is to play (offsets from
        start), and returns where the piece must end (limit or beyond: no split).
        Audio thread: allocates nothing, locks nothing.
    */
    template <typename SplitAt>
    void process (TuvrenAudioProcessor& processor, const float* const* inputs, float* const* outputs,
                  uint32_t length, bool effectEnabled, SplitAt&& splitAt) noexcept
    {
        // Set once for the whole call: the pieces skip the processor's own guard.
        const ScopedFlushDenormals noDenormals;
        const auto direct = isDirect (inputs, outputs);

        for (uint32_t start = 0; start < length;)
        {
            const auto limit = std::min (length, start + (uint32_t) maxPieceLength);
            changes.clear();
            const auto end = std::clamp (splitAt (start, limit, changes), start + 1, limit);

            if (direct && effectEnabled && changes.getSize() == 0)
                processor.processStereoWithDenormalsFlushed (inputs[0] + start, inputs[1] + start, outputs[0] + start, outputs[1] + start,
                                                             (int) (end - start));
            else if (direct && effectEnabled)
                processor.processStereoWithGainChanges (inputs[0] + start, inputs[1] + start, outputs[0] + start, outputs[1] + start,
                                                        (int) (end - start), changes.data(), changes.getSize());
            else if (direct)
                processBypassed (processor, inputs, outputs, start, end - start);
            else
                processThroughScratch (processor, inputs, outputs, start, end - start, effectEnabled);

            start = end;
        }
    }

    /** A call without splits. */
    void process (TuvrenAudioProcessor& processor, const float* const* inputs, float* const* outputs,
                  uint32_t length, bool effectEnabled) noexcept
    {
        process (processor, inputs, outputs, length, effectEnabled, [] (uint32_t, uint32_t limit, GainChanges&) { return limit; });
    }

private:
    /** Whether the pieces can go from the host's inputs straight into its outputs. */
    static bool isDirect (const float* const* inputs, float* const* outputs) noexcept
    {
        const auto crossed = outputs[0] == outputs[1] || outputs[0] == inputs[1] || outputs[1] == inputs[0];
        return ! crossed && inputs[0] != nullptr && inputs[1] != nullptr && outputs[0] != nullptr && outputs[1] != nullptr;
    }
    void processBypassed (TuvrenAudioProcessor&, const float* const* inputs, float* const* outputs, uint32_t start, uint32_t length) noexcept;
    void processThroughScratch (TuvrenAudioProcessor&, const float* const* inputs, float* const* outputs,
                                uint32_t start, uint32_t length, bool effectEnabled) noexcept;
    void processView (TuvrenAudioProcessor&, float* const* channels, uint32_t length, bool effectEnabled) noexcept;

    juce::AudioBuffer<float> scratch;
    GainChanges changes;
    juce::MidiBuffer noMidi;
    int maxPieceLength = 0;
};
