/*
 * Checks what a host sees of the built bundle: its identity, parameters, buses, sound, bypass and
 * saved state. Each test loads fresh instances through LoadedPlugin, so no setting carries over
 * from one test to another. Parameters are mostly reached by index, in the order that the
 * parameter test pins down: 3 is the product's on switch and 4 the host's bypass, with opposite
 * senses. Tests that render audio call prepareToPlay first and then process in place. The mono
 * test has no stored samples to compare with; it uses a second, stereo instance as its reference.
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
        LoadedPlugin()
        {
            juce::String error;
            instance = tuvren::loadVst3Bundle (builtBundle(), 44100.0, 512, error, &description);
            // A constructor cannot use ASSERT_NE, which returns from the function, so a failed
            // load is only recorded here. Each test must assert the instance itself before using
            // it.
            EXPECT_NE (instance, nullptr) << error;
        }

        // Puts a single 1.0 in the left channel and leaves the right silent, so the two channels
        // can be told apart in the result. Call prepareToPlay first, with a block size of at least
        // numSamples; the tests prepare 512 and ask for 64 or 16.
        juce::AudioBuffer<float> processImpulse (int numSamples)
        {
            juce::AudioBuffer<float> buffer (2, numSamples);
            buffer.clear();
            buffer.setSample (0, 0, 1.0f);
            juce::MidiBuffer midi;
            instance->processBlock (buffer, midi);
            return buffer;
        }

        juce::PluginDescription description;
        std::unique_ptr<juce::AudioPluginInstance> instance;
    };

    /** The component state inside the XML that JUCE's VST3 host keeps for a plug-in. */
    juce::MemoryBlock componentState (const juce::MemoryBlock& hostState)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        // Stays empty when the XML or its IComponent element is missing; the caller's size check
        // then fails before any byte is read.
        juce::MemoryBlock component;

        // The text is in MemoryBlock's own base64 form, which starts with the size and is not the
        // standard encoding, so another decoder would not read it.
        if (xml != nullptr)
            if (auto* child = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (child->getAllSubText());

        return component;
    }
}

// The strings are compared exactly, so a new version number has to be entered here too.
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

    // JUCE's own figure for a parameter without discrete steps, asked for rather than written out.
    const int continuous = juce::AudioProcessor::getDefaultNumParameterSteps();

    // The ID is the decimal text of the VST3 parameter number, and the default is normalised to
    // 0..1.
    struct Row { const char* title; const char* vst3Id; int numSteps; float defaultValue; };
    // Two rows share the title Bypass, so only ID and position tell them apart. The first is the
    // on switch, where 1 means the effect plays; the second is the host's bypass, where 1 means it
    // does not.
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
        // The VST3 ID is only reachable through the hosted parameter type.
        auto* param = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]);
        ASSERT_NE (param, nullptr);

        EXPECT_EQ (param->getName (100), row.title);
        EXPECT_EQ (param->getParameterID(), row.vst3Id);
        EXPECT_EQ (param->getNumSteps(), row.numSteps);
        EXPECT_NEAR (param->getDefaultValue(), row.defaultValue, 1.0e-6f);
        // A fresh instance must also stand at its defaults, not just report them.
        EXPECT_NEAR (param->getValue(), row.defaultValue, 1.0e-6f);
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_EQ (param->getLabel(), "");
    }

    // The host's bypass is the client's own parameter, not the product's on switch.
    EXPECT_EQ (plugin.instance->getBypassParameter(), params[4]);
    // The text is in the parameter's own units: 9/11 reads as 9, and 0.1 as -18.0. With 0.5
    // reading as -10.0 in the state test, Amount fits a straight line from -20 to 0.
    EXPECT_EQ (params[0]->getCurrentValueAsText(), "9");
    EXPECT_EQ (params[1]->getCurrentValueAsText(), "-18.0");
}

TEST (HostView, OneStereoBusEachWayNoMidiNoLatency)
{
    LoadedPlugin plugin;
    ASSERT_NE (plugin.instance, nullptr);
    auto& p = *plugin.instance;

    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    // With zero reported the host shifts nothing, and the impulse test can compare from sample 0.
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
}

// Runs at the default settings, since no parameter is touched before the render; changing a
// default changes the expected samples as well.
TEST (HostView, ImpulseThroughTheHostGivesTheGoldenSamples)
{
    LoadedPlugin plugin;
    ASSERT_NE (plugin.instance, nullptr);
    plugin.instance->prepareToPlay (44100.0, 512);

    // Must be no shorter than GoldenImpulse::numSamples, or the loop below would read past the
    // end.
    const auto out = plugin.processImpulse (64);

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

    // Checked in both directions: engaging the host's bypass must leave the on switch at 1, and
    // turning the on switch off further down must leave the host's bypass at 0.
    hostBypass->setValueNotifyingHost (1.0f);
    EXPECT_EQ (onSwitch->getValue(), 1.0f);

    // With the host's bypass engaged the block passes through untouched.
    auto bypassed = plugin.processImpulse (16);
    EXPECT_EQ (bypassed.getSample (0, 0), 1.0f);
    // The impulse went in on the left only, so a silent right channel shows that nothing was mixed
    // across.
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
    // Outlives the inner scope, so the first instance is gone before the second one restores and
    // only these bytes can carry the settings over.
    juce::MemoryBlock saved;
    {
        LoadedPlugin plugin;
        ASSERT_NE (plugin.instance, nullptr);

        // Taken before any parameter is changed, because the text below spells out the defaults.
        juce::MemoryBlock fresh;
        plugin.instance->getStateInformation (fresh);
        const auto component = componentState (fresh);

        // Our 238-byte block first, then the client's own trailer.
        ASSERT_GT (component.getSize(), 238u);
        const auto* bytes = static_cast<const char*> (component.getData());
        // The text starts after 8 leading bytes and runs for 229, up to index 236; the zero at
        // index 237 completes the 238. Values are in plain units, such as tone 9.0 rather than
        // 9/11, and the bypass entry is the on switch, with 1.0 for on.
        EXPECT_EQ (juce::String::fromUTF8 (bytes + 8, 229),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters editorWidth=\"220\" editorHeight=\"580\">"
                   "<PARAM id=\"amount\" value=\"-18.0\"/><PARAM id=\"bypass\" value=\"1.0\"/>"
                   "<PARAM id=\"output\" value=\"0.0\"/><PARAM id=\"tone\" value=\"9.0\"/></Parameters>");
        EXPECT_EQ (bytes[237], 0);
        // Looked up from the end, so the check does not depend on how long the trailer is.
        EXPECT_TRUE (juce::String (bytes + component.getSize() - 15, 15) == "JUCEPrivateData");

        // Each new value differs from its default (4 against 9, -10.0 against -18.0, off against
        // on), so a restore that did nothing would fail.
        auto& params = plugin.instance->getParameters();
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
    // Restoring the on switch as off must not engage the host's bypass.
    EXPECT_EQ (params[4]->getValue(), 0.0f);
}

TEST (HostView, AMonoTrackPlaysAsTheCentreOfTheStereoImage)
{
    // Both switches are set on each instance, so the mono one and its stereo reference run in the
    // same state.
    const auto setSwitches = [] (juce::AudioPluginInstance& p, bool on, bool hostBypass)
    {
        p.getParameters()[3]->setValueNotifyingHost (on ? 1.0f : 0.0f);
        p.getParameters()[4]->setValueNotifyingHost (hostBypass ? 1.0f : 0.0f);
    };

    constexpr int numSamples = 512;
    // A pure function of the sample index, so both renders get identical input; the peak cannot
    // exceed 0.7.
    const auto mono = [] (int i) { return (float) (0.5 * std::sin (0.013 * i) + 0.2 * std::sin (0.71 * i)); };

    struct Row { const char* name; juce::AudioChannelSet out; bool on, hostBypass; };
    const Row rows[] {
        { "mono in, stereo out, on", juce::AudioChannelSet::stereo(), true, false },
        { "mono in, stereo out, switched off", juce::AudioChannelSet::stereo(), false, false },
        { "mono in, stereo out, the host's bypass", juce::AudioChannelSet::stereo(), true, true },
        { "mono in, mono out, on", juce::AudioChannelSet::mono(), true, false },
        { "mono in, mono out, switched off", juce::AudioChannelSet::mono(), false, false },
        { "mono in, mono out, the host's bypass", juce::AudioChannelSet::mono(), true, true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        LoadedPlugin plugin;
        ASSERT_NE (plugin.instance, nullptr);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (row.out);
        ASSERT_TRUE (plugin.instance->setBusesLayout (layout));
        // The layout is settled before prepareToPlay, so the plug-in is prepared for the channels
        // it will process.
        setSwitches (*plugin.instance, row.on, row.hostBypass);
        plugin.instance->prepareToPlay (44100.0, numSamples);

        // A second output channel arrives as a host's scratch memory may hold it.
        juce::AudioBuffer<float> buffer (row.out.size(), numSamples);
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (0, i, mono (i));
        // NaN equals nothing, not even itself, so a single sample of this channel left unwritten
        // fails the comparison below, in the switched-off and bypassed rows too.
        if (buffer.getNumChannels() > 1)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (1), std::numeric_limits<float>::quiet_NaN(), numSamples);

        juce::MidiBuffer midi;
        plugin.instance->processBlock (buffer, midi);

        // The reference is a plain stereo instance with the same signal on both channels, the
        // centre of the image. The match has to be exact, with no tolerance.
        LoadedPlugin stereo;
        ASSERT_NE (stereo.instance, nullptr);
        setSwitches (*stereo.instance, row.on, row.hostBypass);
        stereo.instance->prepareToPlay (44100.0, numSamples);
        juce::AudioBuffer<float> expected (2, numSamples);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
                expected.setSample (ch, i, mono (i));
        stereo.instance->processBlock (expected, midi);

        // In mono the side is silent, so both sides of the stereo render are its one output.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < numSamples; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), expected.getSample (buffer.getNumChannels() == 1 ? 1 : ch, i))
                    << "channel " << ch << ", sample " << i;

        // Without this, an effect that let the signal through unchanged in both instances would
        // pass the comparison.
        if (row.on && ! row.hostBypass)
            EXPECT_NE (buffer.getSample (0, 100), mono (100)) << "the effect did not play";
    }

    // Layouts that would leave a channel silent or one-sided are refused.
    for (const auto& [in, out] : { std::pair { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() },
                                   std::pair { juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1() },
                                   std::pair { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::create5point1() } })
    {
        SCOPED_TRACE (in.getDescription() + " in, " + out.getDescription() + " out");
        LoadedPlugin plugin;
        ASSERT_NE (plugin.instance, nullptr);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        EXPECT_FALSE (plugin.instance->setBusesLayout (layout));
        // A refused layout must leave the earlier one in force rather than a half-applied change.
        EXPECT_EQ (plugin.instance->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    }
}
