#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tuvren
{
    /** Loads the audio effect class of a VST3 bundle through JUCE's VST3 hosting, the way a
        DAW's scanner and track do. On failure returns null and says why in errorMessage.
    */
    std::unique_ptr<juce::AudioPluginInstance> loadVst3Bundle (const juce::File& bundle,
                                                               double sampleRate,
                                                               int blockSize,
                                                               juce::String& errorMessage,
                                                               juce::PluginDescription* descriptionOut = nullptr);

    /** The hosted parameter with this VST3 parameter ID (as decimal text), or null. */
    juce::AudioProcessorParameter* findParameterById (juce::AudioPluginInstance&, const juce::String& vst3Id);

    /** The bundle folder that holds a module binary (<bundle>/Contents/<arch>/<name>.so). */
    juce::File bundleContaining (const juce::File& moduleBinary);
}
