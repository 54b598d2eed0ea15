#include "HostParameters.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

namespace
{
    uint32_t bitsOf (float value)
    {
        uint32_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }
}

TEST (HostParameters, HeldValueIsWhatSettingTheValueFromTheHostLeavesInTheParameter)
{
    // A client plays a host's changes of amount and output with the value the parameter would
    // hold, computed without setting it. It must be that value to the bit, on the step grid,
    // between its steps, at and beyond the ends.
    TuvrenAudioProcessor processor;
    HostParameters parameters (processor);
    std::mt19937 random (5);

    for (size_t index = 0; index < parameters.size(); ++index)
    {
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (&parameters[index]);

        if (parameter == nullptr)
            continue;

        SCOPED_TRACE (parameter->getParameterID().toStdString());
        EXPECT_TRUE (parameters.computesHeldValueItself (index));
        const auto& range = parameter->getNormalisableRange();
        std::vector<double> values { -0.0, 1e9, -1e9, std::numeric_limits<double>::denorm_min(), (double) range.start, (double) range.end };

        for (auto value = (double) range.start; value <= (double) range.end; value += (double) range.interval)
            for (const auto nudge : { 0.0, 0.05, -0.05, 0.0499999, 0.0500001, 1e-6, -1e-6 })
                values.push_back (value + nudge);

        std::uniform_real_distribution<double> anywhere ((double) range.start - 5.0, (double) range.end + 5.0);

        for (int i = 0; i < 20000; ++i)
            values.push_back (anywhere (random));

        for (const auto value : values)
        {
            const auto held = parameters.heldValueOf (index, value);
            ASSERT_TRUE (held.has_value());
            ASSERT_TRUE (parameters.setFromHost (index, value));
            ASSERT_EQ (bitsOf (*held), bitsOf (parameter->get())) << "for " << value;
        }
    }

    for (const auto value : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity() })
        EXPECT_FALSE (parameters.heldValueOf (1, value).has_value());

    EXPECT_FALSE (parameters.heldValueOf (parameters.size(), 0.0).has_value());
}
