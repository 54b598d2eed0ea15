/*
 * Loads a VST3 effect through JUCE's hosting and offers two lookups for its callers: a parameter
 * by ID and a bundle by its binary. Loading stops at the first step that fails, and each step
 * leaves its own text in errorMessage.
 */
#include "BundleLoader.h"

namespace tuvren
{
std::unique_ptr<juce::AudioPluginInstance> loadVst3Bundle (const juce::File& bundle,
                                                           double sampleRate,
                                                           int blockSize,
                                                           juce::String& errorMessage,
                                                           juce::PluginDescription* descriptionOut)
{
    if (! bundle.exists())
    {
        errorMessage = "no such plug-in: " + bundle.getFullPathName();
        return {};
    }

    juce::VST3PluginFormat format;

    if (! format.fileMightContainThisPluginType (bundle.getFullPathName()))
    {
        errorMessage = "not a VST3 plug-in: " + bundle.getFullPathName();
        return {};
    }

    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());

    for (auto* description : found)
    {
        if (description->isInstrument)
            continue;

        // The first class that is not an instrument decides the result: if creating it fails, null
        // is returned with the format's own message and no later class is tried.
        auto instance = format.createInstanceFromDescription (*description, sampleRate, blockSize, errorMessage);

        // Copied out because found owns the descriptions and deletes them on return.
        if (instance != nullptr && descriptionOut != nullptr)
            *descriptionOut = *description;

        return instance;
    }

    errorMessage = "no audio effect class in " + bundle.getFullPathName();
    return {};
}

juce::AudioProcessorParameter* findParameterById (juce::AudioPluginInstance& plugin, const juce::String& vst3Id)
{
    for (auto* p : plugin.getParameters())
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (withId->getParameterID() == vst3Id)
                return p;

    return nullptr;
}

juce::File bundleContaining (const juce::File& moduleBinary)
{
    // Three steps up: from A.vst3/Contents/x86_64-linux/A.so to x86_64-linux, to Contents, to
    // A.vst3. The path is not checked for existence here.
    return moduleBinary.getParentDirectory().getParentDirectory().getParentDirectory();
}
}
