/*
 * Checks the numbers the processor derives from its parameters: the coefficients of its two
 * filters, its two gains and its on/off state. Most tests prepare a processor, change a parameter,
 * call updateCoefficients and read the getters, since a changed parameter shows there only after
 * an update. The last test lets processed blocks do the updating and compares the result with a
 * new instance after each step. Expected values are literals or come from a second processor set
 * up the ordinary way.
 */
#include "TestSupport.h"

#include <complex>
#include <cstring>

using namespace TestSupport;

namespace
{
    // Evaluates the transfer function on the unit circle, where z1 stands for a delay of one
    // sample. It turns from 1 at 0 Hz to -1 at half the sample rate.
    std::complex<double> response (const AllpassCoefficients& c, double frequency, double sampleRate)
    {
        const auto z1 = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequency / sampleRate);
        const auto z2 = z1 * z1;
        return (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
    }

    // Two numbers describe the whole filter, because an allpass numerator is its denominator
    // reversed: b0, b1, 1 over 1, b1, b0. The mirrored values must be equal exactly; only b0 and
    // b1 get a tolerance for rounding.
    void expectCoefficients (const AllpassCoefficients& c, double b0, double b1)
    {
        EXPECT_NEAR (c.b0, b0, 1.0e-15);
        EXPECT_NEAR (c.b1, b1, 1.0e-15);
        EXPECT_EQ (c.b2, 1.0);
        EXPECT_EQ (c.a1, c.b1);
        EXPECT_EQ (c.a2, c.b0);
    }
}

TEST (FilterBank, GoldenCoefficientsAt44100HzForNoteA)
{
    auto p = makePrepared (44100.0);

    // The centre can be read back from these numbers: -b1 / (1 + b0) is the cosine of its angle
    // per sample. Here that is 1.955673 / 1.956634 = 0.999509, the cosine of 2 pi * 220 / 44100.
    // The octave pair gives the cosine for 440 Hz in the same way.
    expectCoefficients (p->getBaseCoefficients(), 0.956633642127139, -1.955672534812656);
    expectCoefficients (p->getOctaveCoefficients(), 0.9151479426036171, -1.9113859493813756);
}

TEST (FilterBank, EveryNoteIsAnAllpassCentredOnItsFrequency)
{
    // Indexed by the value of "tone", so entry 9 is the A at 220 Hz. The list is written out here
    // so that a wrong frequency in the processor cannot also change the expectation.
    const double noteFrequencies[] = { 130.81, 138.59, 146.83, 155.56, 164.81, 174.61,
                                       185.0, 196.0, 207.65, 220.0, 233.08, 246.94 };

    // Even the lowest rate leaves room for the highest octave: 493.88 Hz lies far below 11025 Hz.
    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        auto p = makePrepared (rate);

        for (int note = 0; note < 12; ++note)
        {
            SCOPED_TRACE ("rate " + juce::String (rate) + ", note " + juce::String (note));
            setParameter (*p, "tone", (float) note);
            // No block is processed in this test, so this call is what brings the new note into
            // the coefficients.
            p->updateCoefficients();

            const auto& base = p->getBaseCoefficients();
            const auto& octave = p->getOctaveCoefficients();

            for (const auto* c : { &base, &octave })
            {
                EXPECT_EQ (c->b0, c->a2);
                EXPECT_EQ (c->b1, c->a1);
                EXPECT_EQ (c->b2, 1.0);

                // The steps grow by a constant ratio to cover low and high frequencies evenly: 10,
                // 17, 28.9 Hz and so on, 14 points at 22050 Hz and 18 at 192000 Hz.
                for (double f = 10.0; f < rate * 0.5; f *= 1.7)
                    ASSERT_NEAR (std::abs (response (*c, f, rate)), 1.0, 1.0e-9) << f << " Hz";
            }

            // Half a turn of phase exactly at the note, and at its octave for the octave filter.
            const double f = noteFrequencies[note];
            // A half turn may come out as +pi or -pi depending on rounding, hence the absolute
            // value.
            EXPECT_NEAR (std::abs (std::arg (response (base, f, rate))), juce::MathConstants<double>::pi, 1.0e-9);
            EXPECT_NEAR (std::abs (std::arg (response (octave, f + f, rate))), juce::MathConstants<double>::pi, 1.0e-9);
        }
    }
}

TEST (FilterBank, OutOfRangeNoteValuesSelectANoteInRange)
{
    // Normalised values as a careless caller may hand them to the parameter itself, past the
    // checks of the format wrappers.
    struct Row { float normalised; int expectedNote; };
    // On the scale of 0 to 11, 0.75 is 8.25 and selects note 8. Values below or above the scale
    // end at its first or last note, and NaN selects note 0.
    const Row rows[] = { { 0.75f, 8 }, { -0.3f, 0 }, { 1.3f, 11 }, { 1.0e30f, 11 },
                         { std::numeric_limits<float>::quiet_NaN(), 0 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.normalised);

        auto expected = makePrepared();
        setParameter (*expected, "tone", (float) row.expectedNote);
        expected->updateCoefficients();

        auto p = makePrepared();
        p->parameterState.getParameter ("tone")->setValue (row.normalised);
        p->updateCoefficients();

        // Exact equality is right here, as both processors should compute from the same whole
        // note. One value from each filter shows that both followed it.
        EXPECT_EQ (p->getBaseCoefficients().b0, expected->getBaseCoefficients().b0);
        EXPECT_EQ (p->getOctaveCoefficients().b1, expected->getOctaveCoefficients().b1);
    }
}

TEST (FilterBank, GainsFollowTheDecibelParameters)
{
    struct Row { const char* id; float dB; double expectedGain; };
    // A gain is 10 to the power dB / 20, so -18 dB gives 10^-0.9 = 0.12589. The lowest amount is
    // therefore a gain of 0.1, not zero.
    const Row rows[] = {
        { "amount", -18.0f, 0.12589254117941673 },
        { "amount", -20.0f, 0.1 },
        { "amount", 0.0f,   1.0 },
        { "output", 20.0f,  10.0 },
        { "output", 0.0f,   1.0 },
        { "output", -20.0f, 0.1 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.id) + " " + juce::String (row.dB));
        auto p = makePrepared();
        setParameter (*p, row.id, row.dB);
        p->updateCoefficients();

        const double gain = juce::String (row.id) == "amount" ? p->getAmountGain() : p->getOutputGain();
        EXPECT_DOUBLE_EQ (gain, row.expectedGain);
    }
}

TEST (FilterBank, OnSwitchThresholdIsOneHalf)
{
    struct Row { float raw; bool expectedOff; };
    // Exactly one half still counts as on. NaN also leaves the effect on, as a test for "below
    // 0.5" is false for it.
    const Row rows[] = { { 0.5f, false }, { 0.4999f, true }, { 0.0f, true }, { 1.0f, false },
                         { std::numeric_limits<float>::quiet_NaN(), false } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.raw);
        auto p = makePrepared();
        p->parameterState.getParameter ("bypass")->setValue (row.raw);
        p->updateCoefficients();
        EXPECT_EQ (p->isEffectOff(), row.expectedOff);
    }
}

TEST (FilterBank, RememberedCoefficientsEqualFreshOnesWhateverChanges)
{
    // Coefficients and gains are computed again only when an input changed. Whatever the
    // sequence of changes, they must equal those of an instance that computes them afresh.
    struct Step { const char* id; float value; double sampleRate; };
    // The order matters. It repeats a value, leaves a note and returns to it, changes the rate
    // alone (output stays at 12 dB), changes the amount while the effect is off, and goes from
    // -0.0 to 0.0.
    const Step steps[] {
        { "tone", 3.0f, 44100.0 }, { "tone", 3.0f, 44100.0 }, { "amount", -7.3f, 44100.0 },
        { "output", 12.0f, 44100.0 }, { "tone", 9.0f, 44100.0 }, { "tone", 3.0f, 44100.0 },
        { "output", 12.0f, 96000.0 }, { "amount", -7.3f, 96000.0 }, { "bypass", 0.0f, 96000.0 },
        { "amount", -20.0f, 96000.0 }, { "bypass", 1.0f, 96000.0 }, { "tone", 11.0f, 22050.0 },
        { "output", -0.0f, 22050.0 }, { "output", 0.0f, 22050.0 }, { "amount", -7.3f, 44100.0 },
    };

    auto p = makePrepared (44100.0);
    StereoSignal block = StereoSignal::noise (32, 5);
    double rate = 44100.0;

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        const auto& step = steps[i];
        SCOPED_TRACE ("step " + std::to_string (i));

        // Preparing only when the rate differs leaves the remembered values in place for the other
        // steps; preparing each time could hide a stale one.
        if (! juce::exactlyEqual (step.sampleRate, rate))
            p->prepareToPlay (rate = step.sampleRate, 32);

        setParameter (*p, step.id, step.value);
        process (*p, block);

        auto fresh = makePrepared (rate);

        // Copies the values as the first processor holds them, so that any snapping has already
        // been applied and both compute from the same inputs.
        for (const auto* id : { "tone", "amount", "output", "bypass" })
            setParameter (*fresh, id, rawValue (*p, id));

        fresh->updateCoefficients();

        const auto same = [] (const AllpassCoefficients& a, const AllpassCoefficients& b)
        {
            // Comparing bytes is stricter than ==, which treats -0.0 and 0.0 as equal.
            return std::memcmp (&a, &b, sizeof (AllpassCoefficients)) == 0;
        };

        EXPECT_TRUE (same (p->getBaseCoefficients(), fresh->getBaseCoefficients()));
        EXPECT_TRUE (same (p->getOctaveCoefficients(), fresh->getOctaveCoefficients()));
        EXPECT_EQ (p->getAmountGain(), fresh->getAmountGain());
        EXPECT_EQ (p->getOutputGain(), fresh->getOutputGain());
        EXPECT_EQ (p->isEffectOff(), fresh->isEffectOff());
    }
}
