#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <vector>

/** The linear gain of a decibel parameter's value, 10^(dB/20).

    Every value on the parameter's step grid has its gain computed once, with the same
    expression, so a lookup gives the very bits that computing it would; a value off the grid
    is computed as it comes. Automation that moves the parameter many times a block then
    costs no pow() per move.
*/
class DecibelGains
{
public:
    explicit DecibelGains (const juce::NormalisableRange<float>& range)
        : start (range.start), interval (range.interval), stepsPerDecibel (1.0f / range.interval)
    {
        jassert (interval > 0.0f);
        const auto numSteps = (int) std::lround ((range.end - range.start) / interval);

        for (int step = 0; step <= numSteps; ++step)
            values.push_back (range.snapToLegalValue (range.start + (float) step * interval));

        for (const auto dB : values)
            gains.push_back (compute (dB));

        lastStep = (float) (values.size() - 1);
    }

    double operator() (float dB) const noexcept
    {
        // The comparisons also send NaN to compute(). A product, not a division: the step
        // is only a guess that the comparison with the grid's own value confirms.
        const auto position = (dB - start) * stepsPerDecibel;

        if (position >= 0.0f && position <= lastStep)
        {
            const auto step = (size_t) (position + 0.5f);

            if (juce::exactlyEqual (values[step], dB))
                return gains[step];
        }

        return compute (dB);
    }

    static double compute (float dB) noexcept
    {
        return std::pow (10.0, (double) dB / 20.0);
    }

private:
    float start, interval, stepsPerDecibel, lastStep = 0.0f;
    std::vector<float> values;
    std::vector<double> gains;
};
