#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace tuvren
{
    /** Opens the plug-in's editor through the host in a window, resizes it to the height asked
        for (keeping the editor's aspect ratio), and saves a picture of the window as PNG.
    */
    bool snapshotEditor (juce::AudioPluginInstance&, std::optional<int> height, const juce::File& png, juce::String& error);
}
