#include "PluginEditor.h"

//==============================================================================
TuvrenAudioProcessorEditor::TuvrenAudioProcessorEditor (TuvrenAudioProcessor& p)
    : AudioProcessorEditor (p), audioProcessor (p)
{
    setResizable (true, true);
    getConstrainer()->setFixedAspectRatio (220.0 / 580.0);
    getConstrainer()->setSizeLimits (110, 290, 880, 2320);

    const auto storedHeight = audioProcessor.editorHeight.load (std::memory_order_relaxed);
    const auto h = storedHeight < 1 ? 754 : juce::jlimit (290, 2320, storedHeight);
    setSize (juce::roundToInt ((double) h * 220.0 / 580.0), h);
}

void TuvrenAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xfff2ead8));
}

void TuvrenAudioProcessorEditor::resized()
{
    audioProcessor.editorWidth.store (getWidth(), std::memory_order_relaxed);
    audioProcessor.editorHeight.store (getHeight(), std::memory_order_relaxed);
}
