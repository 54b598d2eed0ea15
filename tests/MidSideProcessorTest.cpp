/*
 * Feeds known signals through whole blocks and checks how the processor splits left and right into
 * mid and side, filters them and puts them together again. The filters keep memories between
 * blocks, so each test either starts from a new processor, calls prepareToPlay to clear them, or
 * examines what they carry over.
 */
#include "GoldenImpulse.h"
#include "TestSupport.h"

using namespace TestSupport;

TEST (MidSideProcessor, ImpulseResponseMatchesTheGoldenSamples)
{
    // Sample rate 44100, note A (220 Hz), amount -18 dB, output 0 dB, fresh memories.
    auto p = makePrepared (44100.0);
    auto in = StereoSignal::silence (4);
    in.left[0] = 1.0f;

    const auto out = process (*p, in);

    for (size_t i = 0; i < GoldenImpulse::numSamples; ++i)
    {
        SCOPED_TRACE (i);
        const auto& expected = GoldenImpulse::samples[i];
        // Each tolerance is half a unit of the last digit given: -0.00046805 has eight decimals
        // and so allows 5.0e-9.
        EXPECT_NEAR (out.left[i], expected.left, expected.leftTolerance);
        EXPECT_NEAR (out.right[i], expected.right, expected.rightTolerance);
    }
}

TEST (MidSideProcessor, SilenceStaysExactlySilent)
{
    auto p = makePrepared();
    const auto silence = StereoSignal::silence (1024);
    EXPECT_TRUE (bitIdentical (process (*p, silence), silence));
}

TEST (MidSideProcessor, PureMidAndPureSideKeepTheirSymmetry)
{
    auto mid = StereoSignal::noise (512, 3);
    auto side = mid;
    // Equal channels contain no side signal. Opposite channels, set below, contain no mid signal.
    mid.right = mid.left;

    for (size_t i = 0; i < side.left.size(); ++i)
        side.right[i] = -side.left[i];

    auto p = makePrepared();
    const auto midOut = process (*p, mid);
    // Exact equality holds because a silent side path adds nothing to either channel.
    EXPECT_EQ (midOut.left, midOut.right);

    // Clears what the mid signal left in the filters. It would otherwise ring on into the next
    // block and spoil the exact opposition of the channels.
    p->prepareToPlay (44100.0, 512);
    const auto sideOut = process (*p, side);

    for (size_t i = 0; i < sideOut.left.size(); ++i)
        ASSERT_EQ (sideOut.right[i], -sideOut.left[i]) << "sample " << i;
}

TEST (MidSideProcessor, FullAmountCancelsAMidToneAtTheNoteFrequency)
{
    auto p = makePrepared (44100.0);
    // At 0 dB the filtered part is added at full strength. At 220 Hz the filter turns the phase by
    // half a turn, so the sum of the tone and its filtered copy is zero.
    setParameter (*p, "amount", 0.0f);

    const int n = 44100;
    auto in = StereoSignal::silence (n);

    for (int i = 0; i < n; ++i)
        in.left[(size_t) i] = in.right[(size_t) i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / 44100.0);

    const auto out = process (*p, in);

    // Once the filter has settled, what is left is far below the 0 dB input.
    double peak = 0.0;
    // Skips the first half second. With b0 near 0.9566 the filter's ringing shrinks by about
    // sqrt(0.9566) = 0.978 per sample and is long gone by then.
    for (int i = n / 2; i < n; ++i)
        peak = std::max (peak, (double) std::abs (out.left[(size_t) i]));

    // A peak of 0.01 is 40 dB below the input.
    EXPECT_LT (peak, 0.01);
}

TEST (MidSideProcessor, OutputGainScalesAfterRecombination)
{
    const auto in = StereoSignal::noise (256, 9);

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
            // The tolerance grows with the gain, as rounding errors do: 1.0e-4 at +20 dB and
            // 1.0e-6 at -20 dB.
            ASSERT_NEAR (out.left[i], reference.left[i] * factor, 1.0e-5 * factor);
            ASSERT_NEAR (out.right[i], reference.right[i] * factor, 1.0e-5 * factor);
        }
    }
}

TEST (MidSideProcessor, MinimumAmountStillAddsTheFilteredPart)
{
    const auto in = StereoSignal::noise (256, 10);
    auto p = makePrepared();
    // The bottom of the range is a gain of 0.1, so the effect is quiet here but not off.
    setParameter (*p, "amount", -20.0f);
    EXPECT_FALSE (bitIdentical (process (*p, in), in));
}

TEST (MidSideProcessor, ANoteChangeKeepsTheFilterMemories)
{
    const auto first = StereoSignal::noise (128, 12);
    const auto second = StereoSignal::noise (128, 13);

    auto changed = makePrepared();
    process (*changed, first);
    setParameter (*changed, "tone", 3.0f);
    const auto carried = process (*changed, second);

    auto fresh = makePrepared();
    setParameter (*fresh, "tone", 3.0f);
    const auto fromZero = process (*fresh, second);

    // The first sample after the change still hears the old block through the memories...
    EXPECT_NE (carried.left[0], fromZero.left[0]);

    // ...and after silence those memories are zero, so the same block then matches.
    auto afterSilence = makePrepared();
    // Goes through the same note change as the first processor, which shows that the difference
    // above comes from the memories and not from the change itself.
    process (*afterSilence, StereoSignal::silence (128));
    setParameter (*afterSilence, "tone", 3.0f);
    EXPECT_TRUE (bitIdentical (process (*afterSilence, second), fromZero));
}
