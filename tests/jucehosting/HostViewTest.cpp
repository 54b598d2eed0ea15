/*
 * Loads the built bundle through JUCE's VST3 hosting and checks what a host sees of it: identity,
 * parameters, buses, sound, bypass and saved state. Each test makes its own LoadedPlugin, so
 * changes to parameters in one test do not reach another. Tests that process audio call
 * prepareToPlay first, then send a unit impulse through processImpulse and compare the samples
 * that come back. The state test unpacks the host's XML wrapper with componentState to reach the
 * plug-in's own bytes, then restores the whole wrapped block into a second instance.
 */
#include "BundleLoader.h"
#include "GoldenImpulse.h"

#include <gtest/gtest.h>

namespace
{
    juce::File builtBundle()
    {
        return tuvren::bundleContaining (juce::File (TUVREN_MODULE_BINARY));
    }

    struct LoadedPlugin
    {
        // A constructor cannot use the ASSERT macros, which return from the function. A failed
        // load is therefore only recorded here, and each test asserts that instance is not null
        // before using it.
        LoadedPlugin()
        {
            juce::String error;
            instance = tuvren::loadVst3Bundle (builtBundle(), 44100.0, 512, error, &description);
            EXPECT_NE (instance, nullptr) << error;
        }

        // Puts 1.0 into the first left sample and leaves the right channel silent. The block is
        // processed in place, so the returned buffer holds the output. The caller must have
        // prepared the instance for at least numSamples.
        juce::AudioBuffer<float> processImpulse (int numSamples)
        {
            juce::AudioBuffer<float> buffer (2, numSamples);
            buffer.clear();
            buffer.setSample (0, 0, 1.0f);
            juce::MidiBuffer midi;
            instance->processBlock (buffer, midi);
            return buffer;
        }

        // Filled in by the loader through the pointer passed in the constructor.
        juce::PluginDescription description;
        std::unique_ptr<juce::AudioPluginInstance> instance;
    };

    /** The component state inside the XML that JUCE's VST3 host keeps for a plug-in. */
    juce::MemoryBlock componentState (const juce::MemoryBlock& hostState)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        juce::MemoryBlock component;

        // Missing XML or a missing child leaves the block empty, which the caller's size check
        // then catches. The text is in MemoryBlock's own base64 form, so it has to be decoded by
        // the same class.
        if (xml != nullptr)
            if (auto* child = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (child->getAllSubText());

        return component;
    }
}

TEST (HostView, ScannerListsOneEffectWithTheProductIdentity)
{
    LoadedPlugin plugin;
    ASSERT_NE (plugin.instance, nullptr);

    const auto& d = plugin.description;
    EXPECT_EQ (d.name, "XR Tuvren");
    EXPECT_EQ (d.manufacturerName, "Studio Quarn");
    EXPECT_EQ (d.version, "1.0.1");
    EXPECT_EQ (d.category, "Fx");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);
}

TEST (HostView, ParametersAsTheHostListsThem)
{
    LoadedPlugin plugin;
    ASSERT_NE (plugin.instance, nullptr);

    // The step count JUCE reports for a parameter without discrete steps.
    const int continuous = juce::AudioProcessor::getDefaultNumParameterSteps();

    // Rows follow the host's parameter order. Two parameters share the title "Bypass" and are told
    // apart by ID and default: index 3 is the product's on switch and starts at 1, index 4 is the
    // host's bypass and starts at 0.
    struct Row { const char* title; const char* vst3Id; int numSteps; float defaultValue; };
    const Row rows[] = {
        { "Tone",   "3565938",    continuous, 9.0f / 11.0f },
        { "Amount", "733630552",  continuous, 0.1f },
        { "Output", "1141971201", continuous, 0.5f },
        { "Bypass", "773352680",  2,          1.0f },
        { "Bypass", "1652125811", 2,          0.0f },
    };

    const auto& params = plugin.instance->getParameters();
    ASSERT_EQ (params.size(), 5);

    for (int i = 0; i < 5; ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE (juce::String (i) + " " + row.title);
        // The parameter ID is reached through the hosted parameter type, so the cast has to
        // succeed before the checks below.
        auto* param = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]);
        ASSERT_NE (param, nullptr);

        EXPECT_EQ (param->getName (100), row.title);
        EXPECT_EQ (param->getParameterID(), row.vst3Id);
        EXPECT_EQ (param->getNumSteps(), row.numSteps);
        EXPECT_NEAR (param->getDefaultValue(), row.defaultValue, 1.0e-6f);
        EXPECT_NEAR (param->getValue(), row.defaultValue, 1.0e-6f);
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_EQ (param->getLabel(), "");
    }

    // The host's bypass is the client's own parameter, not the product's on switch.
    EXPECT_EQ (plugin.instance->getBypassParameter(), params[4]);
    // Ties the normalised defaults to the displayed text: 9/11 reads as "9", and 0.1 reads as
    // "-18.0".
    EXPECT_EQ (params[0]->getCurrentValueAsText(), "9");
    EXPECT_EQ (params[1]->getCurrentValueAsText(), "-18.0");
}

TEST (HostView, OneStereoBusEachWayNoMidiNoLatency)
{
    LoadedPlugin plugin;
    ASSERT_NE (plugin.instance, nullptr);
    auto& p = *plugin.instance;

    // Asserted first, because the lines below dereference bus 0 in each direction.
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
}

TEST (HostView, ImpulseThroughTheHostGivesTheGoldenSamples)
{
    LoadedPlugin plugin;
    ASSERT_NE (plugin.instance, nullptr);
    plugin.instance->prepareToPlay (44100.0, 512);

    const auto out = plugin.processImpulse (64);

    // The golden table sets how many samples are compared, so it must not be longer than the 64
    // processed. Each sample carries its own tolerance for each channel.
    for (int i = 0; i < GoldenImpulse::numSamples; ++i)
    {
        SCOPED_TRACE (i);
        const auto& expected = GoldenImpulse::samples[i];
        EXPECT_NEAR (out.getSample (0, i), expected.left, expected.leftTolerance);
        EXPECT_NEAR (out.getSample (1, i), expected.right, expected.rightTolerance);
    }

    plugin.instance->releaseResources();
}

TEST (HostView, HostBypassAndTheOnSwitchAreIndependent)
{
    LoadedPlugin plugin;
    ASSERT_NE (plugin.instance, nullptr);
    auto& params = plugin.instance->getParameters();
    auto* onSwitch = params[3];
    auto* hostBypass = params[4];
    plugin.instance->prepareToPlay (44100.0, 512);

    // Engaging the host's bypass must leave the on switch at 1; further down, turning the switch
    // off must leave the host's bypass at 0.
    hostBypass->setValueNotifyingHost (1.0f);
    EXPECT_EQ (onSwitch->getValue(), 1.0f);

    // With the host's bypass engaged the block passes through untouched.
    auto bypassed = plugin.processImpulse (16);
    // The impulse comes back exactly, the right channel stays silent and nothing follows at sample
    // 1, so no effect sound is mixed in.
    EXPECT_EQ (bypassed.getSample (0, 0), 1.0f);
    EXPECT_EQ (bypassed.getSample (1, 0), 0.0f);
    EXPECT_EQ (bypassed.getSample (0, 1), 0.0f);

    hostBypass->setValueNotifyingHost (0.0f);
    onSwitch->setValueNotifyingHost (0.0f);
    EXPECT_EQ (hostBypass->getValue(), 0.0f);

    // Automation addressed by VST3 ID reaches the parameter it names.
    auto* amount = tuvren::findParameterById (*plugin.instance, "733630552");
    ASSERT_NE (amount, nullptr);
    EXPECT_EQ (amount->getName (100), "Amount");

    plugin.instance->releaseResources();
}

TEST (HostView, ComponentStateCarriesTheSavedBlockAndRestores)
{
    // Declared outside the inner scope so that the saved state outlives the first instance, which
    // is destroyed before the second one is loaded.
    juce::MemoryBlock saved;
    {
        LoadedPlugin plugin;
        ASSERT_NE (plugin.instance, nullptr);

        juce::MemoryBlock fresh;
        plugin.instance->getStateInformation (fresh);
        const auto component = componentState (fresh);

        // Our 238-byte block first, then the client's own trailer.
        ASSERT_GT (component.getSize(), 238u);
        const auto* bytes = static_cast<const char*> (component.getData());
        // The text begins after 8 bytes that this test does not examine. It takes 229 bytes, up to
        // offset 237, where the terminating zero completes the 238-byte block.
        EXPECT_EQ (juce::String::fromUTF8 (bytes + 8, 229),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters editorWidth=\"220\" editorHeight=\"580\">"
                   "<PARAM id=\"amount\" value=\"-18.0\"/><PARAM id=\"bypass\" value=\"1.0\"/>"
                   "<PARAM id=\"output\" value=\"0.0\"/><PARAM id=\"tone\" value=\"9.0\"/></Parameters>");
        EXPECT_EQ (bytes[237], 0);
        EXPECT_TRUE (juce::String (bytes + component.getSize() - 15, 15) == "JUCEPrivateData");

        auto& params = plugin.instance->getParameters();
        // These values differ from the defaults, so a restore that did nothing would be noticed:
        // tone 4/11 reads as "4" instead of "9", and amount 0.5 reads as "-10.0" instead of
        // "-18.0".
        params[0]->setValueNotifyingHost (4.0f / 11.0f);
        params[1]->setValueNotifyingHost (0.5f);
        params[3]->setValueNotifyingHost (0.0f);
        plugin.instance->getStateInformation (saved);
    }

    LoadedPlugin restored;
    ASSERT_NE (restored.instance, nullptr);
    restored.instance->setStateInformation (saved.getData(), (int) saved.getSize());

    auto& params = restored.instance->getParameters();
    EXPECT_EQ (params[0]->getCurrentValueAsText(), "4");
    EXPECT_EQ (params[1]->getCurrentValueAsText(), "-10.0");
    EXPECT_EQ (params[3]->getValue(), 0.0f);
    // The host's bypass was never touched, so restoring a switched-off product must not engage it.
    EXPECT_EQ (params[4]->getValue(), 0.0f);
}
