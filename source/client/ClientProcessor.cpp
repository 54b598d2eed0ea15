/*
 * Creates the plug-in's processor under a given wrapper type and passes its ownership to the
 * caller.
 */
#include "ClientProcessor.h"

std::unique_ptr<TuvrenAudioProcessor> createClientProcessor (juce::AudioProcessor::WrapperType wrapper)
{
    // JUCE's AudioProcessor constructor reads this type, so it must be set before creation.
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    // createPluginFilter() makes our own processor.
    std::unique_ptr<TuvrenAudioProcessor> result (static_cast<TuvrenAudioProcessor*> (createPluginFilter()));
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    result->enableAllBuses();
    return result;
}
