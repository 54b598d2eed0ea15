#pragma once

#include "RenderOptions.h"
#include "ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iosfwd>

namespace tuvren
{
    /** The plug-in as the render host has loaded it, with the operations the command line offers. */
    class PluginSession final
    {
    public:
        static std::unique_ptr<PluginSession> load (const juce::File& bundle, double sampleRate, int blockSize,
                                                    juce::String& error);

        juce::AudioPluginInstance& getPlugin() noexcept  { return *plugin; }
        const juce::PluginDescription& getDescription() const noexcept { return description; }
        juce::File getBundle() const                     { return bundle; }

        /** Sets the parameters the options name, through the host's parameter interface. */
        bool applySettings (const RenderOptions&, juce::String& error);

        /** Index, title, VST3 ID, value and text of every parameter, one per line. */
        void printParameters (std::ostream&) const;

        /** The note index the plug-in's tone parameter is set to (9, A, if it has none). */
        int currentNote() const;

        /** "Tone A, Amount -18.0 dB, Output 0.0 dB, on" */
        juce::String describeSettings() const;

        bool restoreState (const juce::File&, juce::String& error);
        bool saveState (const juce::File&, juce::String& error);

        /** The parameter with this VST3 ID, or null. */
        juce::AudioProcessorParameter* findParameter (const juce::String& vst3Id) const;
        juce::AudioProcessorParameter* findParameter (const parameters::Parameter&) const;

    private:
        PluginSession() = default;

        std::unique_ptr<juce::AudioPluginInstance> plugin;
        juce::PluginDescription description;
        juce::File bundle;
    };

    /** The bundle to load when none is given: the installed one, else the one this build made. */
    juce::File defaultBundle();
}
