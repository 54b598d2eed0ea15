/*
 * Compares what HostParameters tells a client with what the processor's own parameters do. The
 * first test predicts the value a host's change would leave, then makes the change and compares
 * the two bit by bit. The second plays short scripts of editor and host actions on one parameter
 * and, after each batch, collects the changes to be passed on to the host. Each script gets its
 * own processor and HostParameters, so no open gesture or unreported change carries over into the
 * next row.
 */
#include "HostParameters.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

namespace
{
    // Copies the bytes into an integer, so that a comparison tells 0.0 from -0.0, which == on
    // floats takes as equal.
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
    // The fixed seed repeats the same draws on every run of a build, so a value that fails can be
    // met again.
    std::mt19937 random (5);

    for (size_t index = 0; index < parameters.size(); ++index)
    {
        // Parameters of another type give a null pointer here and are skipped; the float ones must
        // all compute their held value themselves.
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (&parameters[index]);

        if (parameter == nullptr)
            continue;

        SCOPED_TRACE (parameter->getParameterID().toStdString());
        EXPECT_TRUE (parameters.computesHeldValueItself (index));
        const auto& range = parameter->getNormalisableRange();
        // Starts with the awkward values: negative zero, far beyond both ends, the smallest
        // denormal, and the ends themselves.
        std::vector<double> values { -0.0, 1e9, -1e9, std::numeric_limits<double>::denorm_min(), (double) range.start, (double) range.end };

        // Each grid value is tried as it is and nudged both ways. With a step of 0.1, for example,
        // 0.05 is the half-way point, and 0.0499999 and 0.0500001 fall on either side of it, where
        // a different rounding would show.
        for (auto value = (double) range.start; value <= (double) range.end; value += (double) range.interval)
            for (const auto nudge : { 0.0, 0.05, -0.05, 0.0499999, 0.0500001, 1e-6, -1e-6 })
                values.push_back (value + nudge);

        // Reaches 5 past each end, so some of the draws have to be limited to the range.
        std::uniform_real_distribution<double> anywhere ((double) range.start - 5.0, (double) range.end + 5.0);

        for (int i = 0; i < 20000; ++i)
            values.push_back (anywhere (random));

        for (const auto value : values)
        {
            // The prediction is taken before the value is set; asked afterwards, it could simply
            // read back what the parameter holds.
            const auto held = parameters.heldValueOf (index, value);
            ASSERT_TRUE (held.has_value());
            ASSERT_TRUE (parameters.setFromHost (index, value));
            ASSERT_EQ (bitsOf (*held), bitsOf (parameter->get())) << "for " << value;
        }
    }

    // NaN and the infinities have no held value, so the answer is empty rather than a limited
    // number.
    for (const auto value : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity() })
        EXPECT_FALSE (parameters.heldValueOf (1, value).has_value());

    // An index equal to size() is one past the last parameter and also gets an empty answer.
    EXPECT_FALSE (parameters.heldValueOf (parameters.size(), 0.0).has_value());
}

TEST (HostParameters, ChangesInsideReachTheHostInTheOrderTheyHappened)
{
    // What the editor does to a parameter between two of the client's calls, and what the
    // host must hear at each call: whole gestures, an end before the begin that follows it,
    // and the value the user set, even where the host has set another since.
    using Step = HostParameters::Change::Step;
    constexpr auto b = Step::gestureBegin, v = Step::value, e = Step::gestureEnd;
    enum Action { begin, set, end, hostSets };

    struct Row
    {
        const char* name;
        // Entry i of heard belongs to entry i of betweenCalls. Both need the same length, since
        // the loop below indexes heard with the call number.
        std::vector<std::vector<Action>> betweenCalls;
        std::vector<std::vector<Step>> heard;
    };

    // In "an end and a new begin", the first call hears begin and value, the second end, begin and
    // value, the third only end. A second begin inside an open gesture is not heard, nor is an end
    // without a begin.
    const Row rows[] {
        { "a whole gesture", { { begin, set, end } }, { { b, v, e } } },
        { "a gesture over two calls", { { begin, set }, { set, end } }, { { b, v }, { v, e } } },
        { "an end and a new begin", { { begin, set }, { end, begin, set }, { end } }, { { b, v }, { e, b, v }, { e } } },
        { "a whole gesture and a new one begun", { { begin, set, end, begin }, { set, end } }, { { b, v, e, b }, { v, e } } },
        { "an end, a whole gesture", { { begin }, { end, begin, set, end } }, { { b }, { e, b, v, e } } },
        { "a value alone", { { set } }, { { v } } },
        { "a begin twice", { { begin, begin, set, end } }, { { b, v, e } } },
        { "an end of nothing", { { end }, { set } }, { {}, { v } } },
        { "the user's value, the host's after it", { { begin, set, hostSets, end } }, { { b, v, e } } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TuvrenAudioProcessor processor;
        HostParameters parameters (processor);
        auto& amount = parameters[1];
        const auto usersValue = 0.25f;

        for (size_t call = 0; call < row.betweenCalls.size(); ++call)
        {
            for (const auto action : row.betweenCalls[call])
            {
                switch (action)
                {
                    case begin:    amount.beginChangeGesture(); break;
                    case set:      amount.setValueNotifyingHost (usersValue); break;
                    case end:      amount.endChangeGesture(); break;
                    // The host's -3.0 comes after the user's 0.25, yet the value handed over below
                    // must still be 0.25.
                    case hostSets: parameters.setFromHost (1, -3.0); parameters.notifyHostChanges(); break;
                }
            }

            // Starts empty for each call: steps reported once must not come back at the next call,
            // and a batch with nothing to report leaves this empty.
            std::vector<Step> heard;
            parameters.forEachChangeInside ([&] (size_t index, const HostParameters::Change& change)
            {
                EXPECT_EQ (index, 1u);
                heard.insert (heard.end(), change.begin(), change.end());

                // The value is compared only where the change holds a value step; a lone begin or
                // end says nothing about it.
                if (std::find (change.begin(), change.end(), v) != change.end())
                    EXPECT_EQ (change.normalisedValue, usersValue);
            });

            EXPECT_EQ (heard, row.heard[call]) << "at call " << call;
        }
    }
}
