#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

/** A linear range with steps, converted from the normalised range as JUCE's NormalisableRange
    converts it (back to the range, snapped to the steps, clamped), but without its virtual and
    function-object calls: for the audio thread, once per host value.

    matches() says whether a parameter's own conversion gives these very values, checked on
    every step, between the steps and beyond the ends; a range with conversions of its own
    does not, and must go through the parameter instead.
*/
struct SteppedLinearRange
{
    float start = 0.0f, end = 1.0f, interval = 0.0f;

    static SteppedLinearRange of (const juce::RangedAudioParameter& parameter) noexcept
    {
        const auto& range = parameter.getNormalisableRange();
        return { range.start, range.end, range.interval };
    }

    /** What the parameter holds once set to this normalised value. */
    float fromNormalised (float normalised) const noexcept
    {
        auto value = start + (end - start) * juce::jlimit (0.0f, 1.0f, normalised);

        if (interval > 0.0f)
            value = start + interval * std::floor ((value - start) / interval + 0.5f);

        return (value <= start || end <= start) ? start : (value >= end ? end : value);
    }

    bool matches (const juce::RangedAudioParameter& parameter) const
    {
        if (! juce::exactlyEqual (parameter.getNormalisableRange().skew, 1.0f) || ! (end > start))
            return false;

        const auto steps = interval > 0.0f ? (int) std::lround ((end - start) / interval) : 1000;

        for (int i = -2; i <= steps + 2; ++i)
            for (const auto nudge : { 0.0f, 0.5f, 0.25f, -0.25f, 0.499f, 0.501f })
            {
                const auto normalised = ((float) i + nudge) / (float) steps;

                if (! juce::exactlyEqual (fromNormalised (normalised), parameter.convertFrom0to1 (normalised)))
                    return false;
            }

        return true;
    }
};
