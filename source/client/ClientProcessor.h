#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The processor for one instance of one of our own clients, with its buses enabled. */
std::unique_ptr<juce::AudioProcessor> createClientProcessor (juce::AudioProcessor::WrapperType);
