/*
 * Holds one loaded VST3 instance and translates between the command line's plain units and the
 * host's normalised 0 to 1 values. Sessions come from load, which hands one out only with a
 * plug-in inside, so the other methods dereference the pointer unchecked. Settings, the current
 * note and the text summary look parameters up by VST3 ID through findParameter. State moves
 * between plug-in and file as the binary block JUCE's host wrapper produces.
 */
#include "PluginSession.h"

#include "BundleLoader.h"

#include <iomanip>
#include <iostream>

namespace tuvren
{
juce::File defaultBundle()
{
    const auto installed = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                               .getChildFile (".vst3").getChildFile ("XR Tuvren.vst3");

   #ifdef TUVREN_BUILT_MODULE
    // The built module is a fallback for a missing installation; without the macro the installed
    // path is returned even if nothing is there.
    if (! installed.exists())
        return bundleContaining (juce::File (TUVREN_BUILT_MODULE));
   #endif

    return installed;
}

std::unique_ptr<PluginSession> PluginSession::load (const juce::File& bundle, double sampleRate, int blockSize,
                                                    juce::String& error)
{
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<PluginSession> session (new PluginSession());
    session->bundle = bundle;
    session->plugin = loadVst3Bundle (bundle, sampleRate, blockSize, error, &session->description);

    // No message is added here; error holds what the loader put there.
    if (session->plugin == nullptr)
        return {};

    return session;
}

juce::AudioProcessorParameter* PluginSession::findParameter (const juce::String& vst3Id) const
{
    return findParameterById (*plugin, vst3Id);
}

juce::AudioProcessorParameter* PluginSession::findParameter (const parameters::Parameter& parameter) const
{
    return findParameter (juce::String (parameter.vst3Id));
}

bool PluginSession::applySettings (const RenderOptions& options, juce::String& error)
{
    // An empty plain value means the option was not given, and that parameter keeps its value.
    struct Setting { const parameters::Parameter& parameter; std::optional<float> plain; };

    const Setting settings[] = {
        { parameters::tone,   options.tone ? std::optional<float> ((float) *options.tone) : std::nullopt },
        { parameters::amount, options.amount },
        { parameters::output, options.outputGain },
        { parameters::bypass, options.effectOn ? std::optional<float> (*options.effectOn ? 1.0f : 0.0f) : std::nullopt },
    };

    for (const auto& setting : settings)
    {
        if (! setting.plain)
            continue;

        auto* param = findParameter (setting.parameter);

        // Settings earlier in the table have already been applied by now and are not rolled back.
        if (param == nullptr)
        {
            error = description.name + " has no parameter '" + juce::String (setting.parameter.id.data())
                  + "' (VST3 ID " + juce::String (setting.parameter.vst3Id) + ")";
            return false;
        }

        // The gesture pair brackets the change as a host does for a user's edit; normalised maps
        // plain units to the 0 to 1 the parameter takes.
        param->beginChangeGesture();
        param->setValueNotifyingHost (setting.parameter.normalised (*setting.plain));
        param->endChangeGesture();
    }

    return true;
}

void PluginSession::printParameters (std::ostream& out) const
{
    out << "index  title         VST3 ID      value     text\n";

    for (auto* p : plugin->getParameters())
    {
        const auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
        // std::setw holds for one output only and is repeated per column, while std::left stays
        // set on the stream.
        out << std::left << std::setw (7) << p->getParameterIndex()
            << std::setw (14) << p->getName (64).toStdString()
            << std::setw (13) << (withId != nullptr ? withId->getParameterID().toStdString() : std::string ("-"))
            << std::setw (10) << juce::String (p->getValue(), 6).toStdString()
            << p->getCurrentValueAsText().toStdString() << "\n";
    }
}

int PluginSession::currentNote() const
{
    auto* tone = findParameter (parameters::tone);
    // Rounding absorbs float error from the 0 to 1 scale; a bare cast would turn 6.9999 into 6
    // instead of 7.
    return tone != nullptr ? juce::roundToInt (parameters::tone.plain (tone->getValue())) : (int) parameters::tone.defaultValue;
}

juce::String PluginSession::describeSettings() const
{
    auto text = [this] (const parameters::Parameter& parameter) -> juce::String
    {
        auto* p = findParameter (parameter);
        return p != nullptr ? p->getCurrentValueAsText() : juce::String ("?");
    };

    juce::String result;

    if (findParameter (parameters::tone) != nullptr)
        result << "Tone " << noteName (currentNote());

    result << ", Amount " << text (parameters::amount) << " dB, Output " << text (parameters::output) << " dB, ";

    // The parameter works as an on switch despite its name: 0.5 and above reads as on, and a
    // missing one as off.
    auto* onSwitch = findParameter (parameters::bypass);
    result << (onSwitch != nullptr && onSwitch->getValue() >= 0.5f ? "on" : "off");
    return result;
}

bool PluginSession::restoreState (const juce::File& file, juce::String& error)
{
    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
    {
        error = "cannot read the state file " + file.getFullPathName();
        return false;
    }

    // The host's own container: an XML wrapper around the plug-in's component state.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());

    // Checked before the plug-in sees the data, so a refused file leaves its state untouched.
    if (xml == nullptr || ! xml->hasTagName ("VST3PluginState") || xml->getChildByName ("IComponent") == nullptr)
    {
        error = "the state file " + file.getFullPathName() + " is corrupt or not a saved plug-in state";
        return false;
    }

    // The original bytes are passed on; the parsed XML served only the check.
    plugin->setStateInformation (data.getData(), (int) data.getSize());
    return true;
}

bool PluginSession::saveState (const juce::File& file, juce::String& error)
{
    juce::MemoryBlock data;
    plugin->getStateInformation (data);

    // Written to a file beside the target and swapped in when complete, so a failed write keeps
    // the previous state file.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    if (! temporary.getFile().replaceWithData (data.getData(), data.getSize())
        || ! temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot write the state file " + file.getFullPathName();
        return false;
    }

    return true;
}
}
