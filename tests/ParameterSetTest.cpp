/*
 * Checks the four parameters as a host sees them: their order, names, ranges and defaults, how
 * incoming values are snapped, and when a switch reaches the audio. Hosts send normalised values
 * from 0 to 1, while rawValue reads the value in the parameter's own units, so the tests convert
 * between the two through the parameter's range.
 */
#include "TestSupport.h"

using namespace TestSupport;

TEST (ParameterSet, LayoutAsHostsListIt)
{
    struct Row { const char* id; const char* name; float min, max, interval, defaultValue; const char* defaultText; };
    // The rows follow the order in which the processor lists its parameters, as they are matched
    // by index. A null text means that the display text is not checked.
    const Row rows[] = {
        { "tone",   "Tone",   0.0f,  11.0f, 1.0f, 9.0f,   "9" },
        { "amount", "Amount", -20.0f, 0.0f, 0.1f, -18.0f, "-18.0" },
        { "output", "Output", -20.0f, 20.0f, 0.1f, 0.0f,  "0.0" },
        { "bypass", "Bypass", 0.0f,  1.0f,  1.0f, 1.0f,   nullptr },
    };

    TuvrenAudioProcessor p;
    const auto& params = p.getParameters();
    // Stops here on a wrong count, since the loop and the casts at the end use fixed indices.
    ASSERT_EQ (params.size(), 4);

    for (int i = 0; i < 4; ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE (row.id);

        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), row.id);
        EXPECT_EQ (param->getVersionHint(), 1);
        EXPECT_EQ (param->getName (100), row.name);
        EXPECT_EQ (param->getLabel(), "");
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_FALSE (param->isMetaParameter());
        EXPECT_EQ (param->getCategory(), juce::AudioProcessorParameter::genericParameter);

        const auto& range = param->getNormalisableRange();
        EXPECT_EQ (range.start, row.min);
        EXPECT_EQ (range.end, row.max);
        EXPECT_EQ (range.interval, row.interval);
        // getDefaultValue is normalised, so it is converted first: the amount's 0.1 becomes -20 +
        // 0.1 * 20 = -18.
        EXPECT_EQ (range.convertFrom0to1 (param->getDefaultValue()), row.defaultValue);
        EXPECT_EQ (rawValue (p, row.id), row.defaultValue);

        if (row.defaultText != nullptr)
        {
            EXPECT_EQ (param->getCurrentValueAsText(), row.defaultText);
        }
    }

    // The range alone would not reveal the kind of parameter, so the whole-number and on/off types
    // are checked separately.
    EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (params[0]), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (params[3]), nullptr);
}

TEST (ParameterSet, HostValuesAreSnappedAndClamped)
{
    struct Row { const char* id; float set, expectedRaw; };
    // Values between steps go to the nearest one, and values outside the range to its end. For the
    // amount, -17.93 is sent as 2.07 / 20 = 0.1035 and snaps to -17.9, while 5.0 would be 1.25 and
    // is sent as 1.
    const Row rows[] = {
        { "amount", -17.93f, -17.9f },
        { "amount", 5.0f,    0.0f },
        { "amount", -30.0f, -20.0f },
        { "output", 25.0f,   20.0f },
        { "output", 3.04f,   3.0f },
        { "tone",   4.6f,    5.0f },
        { "tone",   -2.0f,   0.0f },
        { "tone",   14.0f,   11.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.id) + " = " + juce::String (row.set));
        TuvrenAudioProcessor p;
        auto* param = p.parameterState.getParameter (row.id);
        const auto& range = param->getNormalisableRange();

        // A host sends normalised values; clamp only what the normalised scale cannot express.
        param->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, (row.set - range.start) / (range.end - range.start)));
        // The tolerance only covers float rounding, as it is far smaller than a step of 0.1.
        EXPECT_NEAR (rawValue (p, row.id), row.expectedRaw, 1.0e-5f);
    }
}

TEST (ParameterSet, ToneIsAlwaysAWholeNoteIndex)
{
    TuvrenAudioProcessor p;
    auto* tone = p.parameterState.getParameter ("tone");

    // Sweeps the whole normalised scale with both ends included, landing mostly between notes: 0.4
    // is 4.4 on the note scale and must give 4.
    for (int step = 0; step <= 1000; ++step)
    {
        tone->setValueNotifyingHost ((float) step / 1000.0f);
        const float raw = rawValue (p, "tone");
        ASSERT_EQ (raw, std::round (raw));
        ASSERT_GE (raw, 0.0f);
        ASSERT_LE (raw, 11.0f);
    }
}

TEST (ParameterSet, SwitchingOffTakesEffectAtTheNextBlock)
{
    auto p = makePrepared();
    const auto block = StereoSignal::noise (128, 5);

    // Shows first that the effect alters this block; otherwise the identical output below would
    // prove nothing.
    EXPECT_FALSE (bitIdentical (process (*p, block), block));

    setParameter (*p, "bypass", 0.0f);
    // No call comes between the change and the block, so processing has to pick up the switch by
    // itself.
    EXPECT_TRUE (bitIdentical (process (*p, block), block));

    setParameter (*p, "bypass", 1.0f);
    EXPECT_FALSE (bitIdentical (process (*p, block), block));
}
