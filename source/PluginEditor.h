#pragma once

#include "PluginProcessor.h"

//==============================================================================
class TuvrenAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    explicit TuvrenAudioProcessorEditor (TuvrenAudioProcessor&);
    ~TuvrenAudioProcessorEditor() override = default;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    TuvrenAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TuvrenAudioProcessorEditor)
};
