// The built bundle driven the way hosts can drive it: every common sample rate, block
// lengths from 1 to 8192 changing from block to block, hostile input and random
// automation on every block.

#include "RealtimeCounter.h"
#include "BundleLoader.h"

#include <gtest/gtest.h>

namespace
{
    // The test casts block % 6 to this type, so the order sets which input each block gets and the
    // 6 must match the number of kinds. Block 8 gives 2, which is withNaN.
    enum class Input { silence, fullScaleNoise, withNaN, withInfinity, denormals, noise };

    // Writes only the first numSamples of both channels; anything beyond keeps what earlier blocks
    // left there. numSamples must be at least 1, because a random position is drawn below it.
    void fill (juce::AudioBuffer<float>& buffer, int numSamples, Input kind, juce::Random& random)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
            {
                float s = 0.0f;

                switch (kind)
                {
                    case Input::silence:        s = 0.0f; break;
                    case Input::fullScaleNoise: s = random.nextBool() ? 1.0f : -1.0f; break;
                    // The factor of 1 to 100 gives magnitudes from about 1e-40 to 1e-38, all under
                    // the smallest normal float of about 1.18e-38.
                    case Input::denormals:      s = (random.nextBool() ? 1.0f : -1.0f) * 1.0e-40f * (float) (1 + random.nextInt (100)); break;
                    case Input::withNaN:
                    case Input::withInfinity:
                    case Input::noise:          s = random.nextFloat() * 2.0f - 1.0f; break;
                }

                buffer.setSample (ch, i, s);
            }

        // Just one sample in one channel is bad; the rest of the block is ordinary noise.
        if (kind == Input::withNaN)
            buffer.setSample (random.nextInt (2), random.nextInt (numSamples), std::numeric_limits<float>::quiet_NaN());

        if (kind == Input::withInfinity)
            buffer.setSample (random.nextInt (2), random.nextInt (numSamples), -std::numeric_limits<float>::infinity());
    }

    bool allFinite (const juce::AudioBuffer<float>& buffer, int numSamples)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                    return false;

        return true;
    }

    // Zero is not FP_SUBNORMAL, so a silent block counts as 0.
    int countDenormals (const juce::AudioBuffer<float>& buffer, int numSamples)
    {
        int n = 0;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
                if (std::fpclassify (buffer.getSample (ch, i)) == FP_SUBNORMAL)
                    ++n;

        return n;
    }
}

TEST (HostStress, RatesBlockLengthsHostileInputAndAutomation)
{
    juce::String error;
    auto plugin = tuvren::loadVst3Bundle (tuvren::bundleContaining (juce::File (TUVREN_MODULE_BINARY)),
                                          44100.0, 8192, error);
    ASSERT_NE (plugin, nullptr) << error;

    auto& params = plugin->getParameters();
    ASSERT_EQ (params.size(), 5);

    // A fixed seed repeats the same lengths, samples and automation on each run, so a failing
    // block can be found again.
    juce::Random random (2024);
    juce::AudioBuffer<float> buffer (2, 8192);
    juce::MidiBuffer midi;
    int configurations = 0, blocks = 0;

    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        // The same instance goes through all the rates, as when a host changes its sample rate
        // without reloading the plug-in.
        plugin->releaseResources();
        plugin->prepareToPlay (rate, 8192);
        ++configurations;

        RealtimeCounter::reset();

        for (int block = 0; block < 240; ++block)
        {
            // The first two blocks pin the extremes, 1 and 8192; later ones fall anywhere from 1
            // to 8192.
            const int numSamples = block == 0 ? 1 : block == 1 ? 8192 : 1 + random.nextInt (8192);
            const auto kind = (Input) (block % 6);
            fill (buffer, numSamples, kind, random);

            // Random automation on every block; the product's on switch mostly on.
            for (int i = 0; i < 3; ++i)
                params[i]->setValueNotifyingHost (random.nextFloat());

            // True for seven draws out of eight.
            const bool effectOn = random.nextInt (8) != 0;
            params[3]->setValueNotifyingHost (effectOn ? 1.0f : 0.0f);

            // Has to be asked before processBlock, which overwrites the input in place.
            const bool inputFinite = allFinite (buffer, numSamples);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, numSamples);
            {
                // The scope closes right after processBlock, so the assertions below are not
                // counted.
                RealtimeCounter::ScopedCount counting;
                plugin->processBlock (view, midi);
            }
            ++blocks;

            // Output may be non-finite only while the input is. Block 4 follows the NaN and
            // infinity of blocks 2 and 3 and must already be finite, so bad samples must not
            // linger in the plug-in's state.
            if (inputFinite)
            {
                ASSERT_TRUE (allFinite (buffer, numSamples)) << "block " << block << " at " << rate << " Hz";
            }

            // Switched off, the plug-in passes its input through untouched, denormals and all.
            if (effectOn)
            {
                ASSERT_EQ (countDenormals (buffer, numSamples), 0) << "block " << block;
            }
        }

        EXPECT_EQ (RealtimeCounter::allocations(), 0) << "allocations inside processBlock at " << rate << " Hz";
    }

    plugin->releaseResources();
    EXPECT_EQ (configurations, 5);
    std::cout << "stress: " << configurations << " sample rates, " << blocks << " blocks" << std::endl;
}
