// Writes the LV2 bundle's Turtle beside its binary, at build time:
//   tuvren-lv2-turtle BUNDLE_DIR BINARY_FILE_NAME MINOR MICRO REVISION

#include "Lv2PluginInstance.h"
#include "Lv2Turtle.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 6)
    {
        std::cerr << "usage: tuvren-lv2-turtle BUNDLE_DIR BINARY_FILE_NAME MINOR MICRO REVISION\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto processor = Lv2PluginInstance::createProcessor();
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::String binary (argv[2]);

    const std::pair<const char*, juce::String> files[] {
        { "manifest.ttl", Lv2Turtle::manifest (*processor, binary) },
        { "dsp.ttl", Lv2Turtle::plugin (*processor, std::atoi (argv[3]), std::atoi (argv[4]), argv[5]) },
        { "ui.ttl", Lv2Turtle::ui() }
    };

    for (const auto& [name, text] : files)
    {
        // Written only when changed, so that an unchanged bundle keeps its files' times.
        const auto file = bundle.getChildFile (name);

        if (file.loadFileAsString() != text && ! file.replaceWithText (text, false, false, "\n"))
        {
            std::cerr << "tuvren-lv2-turtle: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
    }

    return 0;
}
