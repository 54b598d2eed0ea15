#pragma once

#include "PluginEditor.h"
#include "TestSupport.h"

namespace EditorTestSupport
{
    /** A processor whose editor will open at the given stored height. */
    inline std::unique_ptr<TuvrenAudioProcessor> makeProcessorWithStoredHeight (int height)
    {
        auto p = std::make_unique<TuvrenAudioProcessor>();
        p->editorHeight = height;
        return p;
    }

    inline std::unique_ptr<TuvrenAudioProcessorEditor> openEditor (TuvrenAudioProcessor& p)
    {
        return std::unique_ptr<TuvrenAudioProcessorEditor> (
            dynamic_cast<TuvrenAudioProcessorEditor*> (p.createEditor()));
    }

    inline std::string str (juce::Rectangle<int> r)
    {
        return r.toString().toStdString();
    }
}
