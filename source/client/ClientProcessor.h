#pragma once

#include "PluginProcessor.h"

/** The processor for one instance of one of our own clients, with its buses enabled. */
std::unique_ptr<TuvrenAudioProcessor> createClientProcessor (juce::AudioProcessor::WrapperType);
