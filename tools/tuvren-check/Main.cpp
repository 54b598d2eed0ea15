// Loads an installed XR Tuvren bundle through JUCE's VST3 hosting and plays a short test
// signal through it: a quick proof that the plug-in a host will find actually works.

#include "BundleLoader.h"

#include <iostream>

namespace
{
    // The fallback when no path is given on the command line: the folder where Linux hosts look
    // for a user's own VST3 plug-ins.
    juce::File defaultBundle()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                   .getChildFile (".vst3").getChildFile ("XR Tuvren.vst3");
    }

    /** Two seconds of a stereo A-minor chord with a little side content. */
    juce::AudioBuffer<float> testSignal (double sampleRate)
    {
        // At 48000 Hz this gives 96000 frames; the cast drops any fraction of a frame.
        const int n = (int) (2.0 * sampleRate);
        juce::AudioBuffer<float> buffer (2, n);

        for (int i = 0; i < n; ++i)
        {
            const double t = i / sampleRate;
            const double chord = std::sin (juce::MathConstants<double>::twoPi * 220.0 * t)
                               + std::sin (juce::MathConstants<double>::twoPi * 261.63 * t)
                               + std::sin (juce::MathConstants<double>::twoPi * 329.63 * t);
            // The side tone is added to the left and subtracted from the right, so the channels
            // differ and a mono sum would cancel it. The peak cannot pass 0.2 * 3 + 0.3 = 0.9,
            // below full scale.
            const double side = 0.3 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * t);
            buffer.setSample (0, i, (float) (0.2 * chord + side));
            buffer.setSample (1, i, (float) (0.2 * chord - side));
        }

        return buffer;
    }
}

int main (int argc, char* argv[])
{
    // Declared before the plug-in so that it is destroyed after it: JUCE's message manager has to
    // outlive a hosted plug-in.
    juce::ScopedJuceInitialiser_GUI juceInit;

    // getChildFile resolves a relative argument against the working directory and takes an
    // absolute one as it stands.
    const auto bundle = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]) : defaultBundle();
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    juce::String error;
    juce::PluginDescription description;
    auto plugin = tuvren::loadVst3Bundle (bundle, sampleRate, blockSize, error, &description);

    if (plugin == nullptr)
    {
        std::cerr << "tuvren-check: " << error << std::endl;
        return 1;
    }

    std::cout << "found " << description.name << " " << description.version << " by "
              << description.manufacturerName << " (" << description.category << ") in "
              << bundle.getFullPathName() << "\n";

    for (auto* param : plugin->getParameters())
    {
        // The ID belongs to the hosted parameter class, not to the base class the list holds. A
        // parameter of another kind is printed with empty brackets.
        const auto id = dynamic_cast<juce::HostedAudioProcessorParameter*> (param);
        std::cout << "  parameter " << param->getParameterIndex() << ": " << param->getName (64)
                  << " [" << (id != nullptr ? id->getParameterID() : juce::String()) << "] = "
                  << param->getCurrentValueAsText() << "\n";
    }

    auto signal = testSignal (sampleRate);
    // Measured now because the loop below overwrites the signal with the plug-in's output.
    const auto inputRms = signal.getRMSLevel (0, 0, signal.getNumSamples());

    plugin->prepareToPlay (sampleRate, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < signal.getNumSamples(); start += blockSize)
    {
        // 96000 frames make 187 full blocks and a last one of 256, so no block runs past the
        // buffer or exceeds the size given to prepareToPlay.
        const int n = std::min (blockSize, signal.getNumSamples() - start);
        // This buffer refers to the signal's own memory from start onwards; nothing is copied, and
        // the result lands in place.
        juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, start, n);
        plugin->processBlock (block, midi);
    }

    plugin->releaseResources();

    const auto leftRms = signal.getRMSLevel (0, 0, signal.getNumSamples());
    const auto rightRms = signal.getRMSLevel (1, 0, signal.getNumSamples());
    // One NaN or infinite sample makes the whole channel's RMS non-finite, so testing the two
    // levels covers every sample.
    const auto finite = std::isfinite (leftRms) && std::isfinite (rightRms);

    std::cout << "processed " << signal.getNumSamples() << " stereo frames at " << sampleRate << " Hz: input "
              << juce::Decibels::gainToDecibels (inputRms) << " dB RMS, output left "
              << juce::Decibels::gainToDecibels (leftRms) << " dB, right "
              << juce::Decibels::gainToDecibels (rightRms) << " dB RMS\n";

    // Finiteness needs its own test because a NaN compares false with 0.0f and would pass the
    // level check.
    if (! finite || leftRms <= 0.0f)
    {
        std::cerr << "tuvren-check: the plug-in produced no usable output" << std::endl;
        return 1;
    }

    return 0;
}
