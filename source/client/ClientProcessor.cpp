#include "ClientProcessor.h"

std::unique_ptr<juce::AudioProcessor> createClientProcessor (juce::AudioProcessor::WrapperType wrapper)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    std::unique_ptr<juce::AudioProcessor> result (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    result->enableAllBuses();
    return result;
}
