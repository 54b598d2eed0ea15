/*
 * Sends stereo signals through prepared processors and checks the samples that come back: against
 * known figures, against the symmetries of a mid/side split, or against a second processor that
 * reaches the same settings another way. The filter memories carry over from one block to the
 * next, so a comparison holds only if both sides start from the same memories; hence the new
 * processors and the prepareToPlay between passes. The last test plays gain changes in one pass
 * and compares it with the same piece cut at each change.
 */
#include "GoldenImpulse.h"
#include "ScopedFlushDenormals.h"
#include "TestSupport.h"

#include <limits>

using namespace TestSupport;

TEST (MidSideProcessor, ImpulseResponseMatchesTheGoldenSamples)
{
    // Sample rate 44100, note A (220 Hz), amount -18 dB, output 0 dB, fresh memories.
    auto p = makePrepared (44100.0);
    auto in = StereoSignal::silence (4);
    // An impulse on the left alone lies in mid and side equally, so the figures depend on both
    // paths.
    in.left[0] = 1.0f;

    const auto out = process (*p, in);

    for (size_t i = 0; i < GoldenImpulse::numSamples; ++i)
    {
        SCOPED_TRACE (i);
        const auto& expected = GoldenImpulse::samples[i];
        EXPECT_NEAR (out.left[i], expected.left, expected.leftTolerance);
        EXPECT_NEAR (out.right[i], expected.right, expected.rightTolerance);
    }
}

// No tolerance is given: with memories at zero and zero input, even a tiny residue fails.
TEST (MidSideProcessor, SilenceStaysExactlySilent)
{
    auto p = makePrepared();
    const auto silence = StereoSignal::silence (1024);
    EXPECT_TRUE (bitIdentical (process (*p, silence), silence));
}

TEST (MidSideProcessor, PureMidAndPureSideKeepTheirSymmetry)
{
    auto mid = StereoSignal::noise (512, 3);
    // The mid signal has equal channels, so its side is zero; the side signal has opposite
    // channels, so its mid is zero. The outputs must keep this relation exactly, not just closely.
    auto side = mid;
    mid.right = mid.left;

    for (size_t i = 0; i < side.left.size(); ++i)
        side.right[i] = -side.left[i];

    auto p = makePrepared();
    const auto midOut = process (*p, mid);
    EXPECT_EQ (midOut.left, midOut.right);

    // Clears the memories the mid signal left. With them, the side pass would carry some mid along
    // and its channels would no longer be exact opposites.
    p->prepareToPlay (44100.0, 512);
    const auto sideOut = process (*p, side);

    for (size_t i = 0; i < sideOut.left.size(); ++i)
        ASSERT_EQ (sideOut.right[i], -sideOut.left[i]) << "sample " << i;
}

TEST (MidSideProcessor, FullAmountCancelsAMidToneAtTheNoteFrequency)
{
    auto p = makePrepared (44100.0);
    setParameter (*p, "amount", 0.0f);

    // One second at 44100 Hz.
    const int n = 44100;
    auto in = StereoSignal::silence (n);

    // The same sample goes to both channels, so the tone is pure mid; 220 Hz is the default note
    // A.
    for (int i = 0; i < n; ++i)
        in.left[(size_t) i] = in.right[(size_t) i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / 44100.0);

    const auto out = process (*p, in);

    // Once the filter has settled, what is left is far below the 0 dB input.
    double peak = 0.0;
    // Skips the first half second, while the filter is still settling and the tone is not yet
    // cancelled.
    for (int i = n / 2; i < n; ++i)
        peak = std::max (peak, (double) std::abs (out.left[(size_t) i]));

    // The input peaks at 1.0, so 0.01 asks for at least 40 dB of reduction.
    EXPECT_LT (peak, 0.01);
}

TEST (MidSideProcessor, OutputGainScalesAfterRecombination)
{
    const auto in = StereoSignal::noise (256, 9);

    // The reference keeps the default output of 0 dB, which is a factor of 1, and the same input
    // from fresh memories, so the output gain is the only difference.
    auto unity = makePrepared();
    const auto reference = process (*unity, in);

    for (const auto& [dB, factor] : { std::pair { 20.0f, 10.0 }, std::pair { -20.0f, 0.1 } })
    {
        SCOPED_TRACE (dB);
        auto p = makePrepared();
        setParameter (*p, "output", dB);
        const auto out = process (*p, in);

        for (size_t i = 0; i < out.left.size(); ++i)
        {
            // The tolerance grows with the gain, as the rounding differences do: 1.0e-4 at the
            // factor 10 and 1.0e-6 at 0.1.
            ASSERT_NEAR (out.left[i], reference.left[i] * factor, 1.0e-5 * factor);
            ASSERT_NEAR (out.right[i], reference.right[i] * factor, 1.0e-5 * factor);
        }
    }
}

TEST (MidSideProcessor, MinimumAmountStillAddsTheFilteredPart)
{
    const auto in = StereoSignal::noise (256, 10);
    auto p = makePrepared();
    // The lowest amount is not the same as off: the output must still differ from the input.
    setParameter (*p, "amount", -20.0f);
    EXPECT_FALSE (bitIdentical (process (*p, in), in));
}

TEST (MidSideProcessor, ANoteChangeKeepsTheFilterMemories)
{
    const auto first = StereoSignal::noise (128, 12);
    const auto second = StereoSignal::noise (128, 13);

    auto changed = makePrepared();
    // Fills the memories with the first block before the note changes; its output is not needed.
    process (*changed, first);
    setParameter (*changed, "tone", 3.0f);
    const auto carried = process (*changed, second);

    // Has the same note and plays the same second block, but starts from zero memories, so a
    // difference from the carried output can come only from the first block.
    auto fresh = makePrepared();
    setParameter (*fresh, "tone", 3.0f);
    const auto fromZero = process (*fresh, second);

    // The first sample after the change still hears the old block through the memories...
    EXPECT_NE (carried.left[0], fromZero.left[0]);

    // ...and after silence those memories are zero, so the same block then matches.
    auto afterSilence = makePrepared();
    // Takes the same path as the changed processor, a block and then the note change, but with
    // nothing to remember. The match shows that the change itself leaves no trace.
    process (*afterSilence, StereoSignal::silence (128));
    setParameter (*afterSilence, "tone", 3.0f);
    EXPECT_TRUE (bitIdentical (process (*afterSilence, second), fromZero));
}

TEST (MidSideProcessor, GainChangesWithinAPieceSoundAsThePieceSplitAtThem)
{
    // A client plays changes of amount and output within one pass of the filters; the
    // samples must be those of the piece split at each change with the parameter set there,
    // whatever the changes and whether the outputs are the inputs or not.
    using Gain = GainChange::Gain;
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    struct Row
    {
        const char* name;
        std::vector<GainChange> changes;
        // Index of a left input sample to replace with NaN; negative for none.
        float inputNaNAt = -1.0f;
        bool effectOff = false;
        // Given to both processors as the modulation offset of amount, so it has to apply to the
        // changes played within the pass as well.
        double amountOffset = 0.0;
    };

    // Changes are listed in order of offset, and those at one offset take effect in the order
    // listed: at 100, amount goes to -12 and then 0, so 0 holds from there on. The piece covers
    // offsets 0 to 255, so 256 and 9999 lie outside it.
    const Row rows[] {
        { "a ramp of output every 32", { { 32, Gain::output, -4.0f }, { 64, Gain::output, -3.5f }, { 96, Gain::output, 0.5f },
                                         { 128, Gain::output, 2.0f }, { 160, Gain::output, 3.0f }, { 192, Gain::output, 8.0f },
                                         { 224, Gain::output, -20.0f } } },
        { "both at one offset, several at one offset, at the first and the last sample",
          { { 0, Gain::amount, -3.0f }, { 0, Gain::output, 6.0f }, { 100, Gain::amount, -12.0f }, { 100, Gain::amount, 0.0f },
            { 100, Gain::output, -6.0f }, { 255, Gain::amount, -20.0f } } },
        { "at and beyond the piece's end: not within it", { { 50, Gain::output, 4.0f }, { 256, Gain::output, -9.0f }, { 9999, Gain::amount, -1.0f } } },
        { "a NaN in the input before a change", { { 40, Gain::amount, -6.0f }, { 80, Gain::output, 1.0f } }, 20.0f },
        { "the effect switched off", { { 40, Gain::amount, -6.0f }, { 80, Gain::output, 1.0f } }, -1.0f, true },
        { "with a modulation offset on amount", { { 40, Gain::amount, -6.0f }, { 80, Gain::amount, -19.5f } }, -1.0f, false, -2.5 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto input = StereoSignal::noise (256, 9);

        if (row.inputNaNAt >= 0.0f)
            input.left[(size_t) row.inputNaNAt] = nan;

        auto played = makePrepared();
        auto split = makePrepared();

        for (auto* p : { played.get(), split.get() })
        {
            // The parameter works as an on switch: 1 runs the effect and 0 turns it off.
            setParameter (*p, "bypass", row.effectOff ? 0.0f : 1.0f);
            p->setModulationOffset (*p->parameterState.getParameter ("amount"), row.amountOffset);
        }

        // Covers both ways of playing, so that denormals are treated alike in the two results.
        const ScopedFlushDenormals noDenormals;

        // The second round goes on with the memories of the first, so a difference in what the
        // passes leave behind would show there too.
        for (const auto inPlace : { false, true })
        {
            SCOPED_TRACE (inPlace ? "in place" : "out of place");
            // In place, the output starts as a copy of the input and is also read as the input, so
            // a sample overwritten too early would be noticed.
            auto playedOut = inPlace ? input : StereoSignal::silence (256);
            const auto& playedIn = inPlace ? playedOut : input;
            played->processStereoWithGainChanges (playedIn.left.data(), playedIn.right.data(), playedOut.left.data(),
                                                  playedOut.right.data(), 256, row.changes.data(), row.changes.size());

            auto splitOut = input;
            int position = 0;

            // Runs once more than there are changes, to play the rest after the last one. Changes
            // at 40 and 80 give the pieces 0 to 40, 40 to 80 and 80 to 256.
            for (size_t i = 0; i <= row.changes.size(); ++i)
            {
                // A change beyond the end is limited to 256, so it only closes the last piece.
                // Where several share an offset, the end equals the position and nothing is played
                // between them.
                const auto end = i < row.changes.size() ? std::min ((int) row.changes[i].offset, 256) : 256;

                if (end > position)
                    split->processStereoWithDenormalsFlushed (splitOut.left.data() + position, splitOut.right.data() + position,
                                                              splitOut.left.data() + position, splitOut.right.data() + position,
                                                              end - position);

                position = std::max (position, end);

                // Set after the samples before the change have been played, so the new value first
                // applies to the sample at its offset.
                if (i < row.changes.size() && row.changes[i].offset < 256)
                    setParameter (*split, row.changes[i].gain == Gain::amount ? "amount" : "output", row.changes[i].value);
            }

            EXPECT_TRUE (bitIdentical (playedOut, splitOut));

            // The played processor's parameters were left alone; the split one's took the
            // last values. Both start the next pass alike.
            for (const auto* id : { "amount", "output" })
                setParameter (*played, id, rawValue (*split, id));
        }
    }
}
