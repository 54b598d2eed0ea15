#pragma once

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <vector>

namespace TestSupport
{
    /** Sets a parameter in its own units through the path the host and the editor use. */
    inline void setParameter (TuvrenAudioProcessor& p, const juce::String& id, float value)
    {
        auto* param = p.parameterState.getParameter (id);
        jassert (param != nullptr);
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }

    inline float rawValue (TuvrenAudioProcessor& p, const juce::String& id)
    {
        return p.parameterState.getRawParameterValue (id)->load();
    }

    /** Two channels of samples that the test can compare after processing. */
    struct StereoSignal
    {
        std::vector<float> left, right;

        static StereoSignal silence (int n)      { return { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) }; }

        static StereoSignal noise (int n, juce::int64 seed)
        {
            juce::Random random (seed);
            auto s = silence (n);

            for (size_t i = 0; i < (size_t) n; ++i)
            {
                s.left[i] = random.nextFloat() * 2.0f - 1.0f;
                s.right[i] = random.nextFloat() * 2.0f - 1.0f;
            }

            return s;
        }

        int size() const { return (int) left.size(); }
    };

    /** Runs one block through processBlock and returns the processed samples. */
    inline StereoSignal process (TuvrenAudioProcessor& p, const StereoSignal& in)
    {
        juce::AudioBuffer<float> buffer (2, in.size());
        buffer.copyFrom (0, 0, in.left.data(), in.size());
        buffer.copyFrom (1, 0, in.right.data(), in.size());

        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);

        StereoSignal out = StereoSignal::silence (in.size());
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + in.size(), out.left.begin());
        std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + in.size(), out.right.begin());
        return out;
    }

    /** A processor prepared the way a host does it before the first block. */
    inline std::unique_ptr<TuvrenAudioProcessor> makePrepared (double sampleRate = 44100.0)
    {
        auto p = std::make_unique<TuvrenAudioProcessor>();
        p->prepareToPlay (sampleRate, 512);
        return p;
    }

    inline bool bitIdentical (const StereoSignal& a, const StereoSignal& b)
    {
        return a.size() == b.size()
            && std::memcmp (a.left.data(), b.left.data(), a.left.size() * sizeof (float)) == 0
            && std::memcmp (a.right.data(), b.right.data(), a.right.size() * sizeof (float)) == 0;
    }
}
