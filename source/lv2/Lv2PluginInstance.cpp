#include "Lv2PluginInstance.h"
#include "Lv2Features.h"
#include "Lv2PortLayout.h"
#include "Lv2StateText.h"
#include "ClientProcessor.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace
{
    /** The host's maximum block length, as an atom:Int or atom:Long of 4 or 8 bytes (hosts
        differ); nothing for any other type or size.
    */
    std::optional<int64_t> findMaxBlockLength (const LV2_URID_Map& map, const LV2_Options_Option* options)
    {
        if (options == nullptr)
            return {};

        const auto key = map.map (map.handle, LV2_BUF_SIZE__maxBlockLength);
        const auto intType = map.map (map.handle, LV2_ATOM__Int);
        const auto longType = map.map (map.handle, LV2_ATOM__Long);

        for (auto* option = options; option->key != 0 || option->value != nullptr; ++option)
        {
            if (option->key != key || option->value == nullptr || (option->type != intType && option->type != longType))
                continue;

            if (option->size == sizeof (int32_t))
                return juce::readUnaligned<int32_t> (option->value);

            if (option->size == sizeof (int64_t))
                return juce::readUnaligned<int64_t> (option->value);
        }

        return {};
    }
}

//==============================================================================
std::unique_ptr<TuvrenAudioProcessor> Lv2PluginInstance::createProcessor()
{
    return createClientProcessor (juce::AudioProcessor::wrapperType_LV2);
}

Lv2PluginInstance::Lv2PluginInstance (double sampleRate, const LV2_Feature* const* features)
    : map (static_cast<const LV2_URID_Map*> (findLv2Feature (features, LV2_URID__map)))
{
    if (map != nullptr)
    {
        const auto mapUri = [this] (const char* uri) { return map->map (map->handle, uri); };
        stateKey = mapUri (Lv2PortLayout::stateKey);
        programKey = mapUri (Lv2PortLayout::programKey);
        stringType = mapUri (LV2_ATOM__String);
        intType = mapUri (LV2_ATOM__Int);
        sequenceType = mapUri (LV2_ATOM__Sequence);

        const auto* options = static_cast<const LV2_Options_Option*> (findLv2Feature (features, LV2_OPTIONS__options));

        // A zero, negative or absurd maximum would size the buffers to nothing or to gigabytes.
        if (const auto announced = findMaxBlockLength (*map, options))
            maxBlockLength = (int) juce::jlimit ((int64_t) 1, (int64_t) 65536, *announced);
    }

    // The processor keeps a rate of its own when the host's is unusable.
    processor->setRateAndBufferSizeDetails (sampleRate, maxBlockLength);
    processor->prepareToPlay (sampleRate, maxBlockLength);
    runner.prepare (maxBlockLength);
}

Lv2PluginInstance::~Lv2PluginInstance()
{
    // Freed while its UI is open (the host's order), on the message thread: the UI's editor,
    // which shows this processor, goes first.
    if (ui != nullptr)
        ui->instanceIsGone();

   #if JUCE_LINUX || JUCE_BSD
    messageThreadHeld.emplace();
   #endif
}

namespace
{
    std::mutex freedInstancesLock;
    std::vector<Lv2PluginInstance*> freedInstances;
}

void Lv2PluginInstance::free (Lv2PluginInstance* instance)
{
   #if JUCE_LINUX || JUCE_BSD
    if (! juce::MessageManager::existsAndIsCurrentThread() && ! instance->messageThread->isRunning())
    {
        {
            const std::scoped_lock lock (freedInstancesLock);
            freedInstances.push_back (instance);
        }

        juce::MessageManager::callAsync ([] { deleteFreedInstances(); });
        return;
    }
   #endif

    delete instance;
}

void Lv2PluginInstance::deleteFreedInstances()
{
    std::vector<Lv2PluginInstance*> freed;

    {
        const std::scoped_lock lock (freedInstancesLock);
        freed.swap (freedInstances);
    }

    for (auto* instance : freed)
        delete instance;
}

void Lv2PluginInstance::connect (uint32_t port, void* data) noexcept
{
    using namespace Lv2PortLayout;

    switch (port)
    {
        case audioInputLeft:    inputs[0] = static_cast<const float*> (data); break;
        case audioInputRight:   inputs[1] = static_cast<const float*> (data); break;
        case audioOutputLeft:   outputs[0] = static_cast<float*> (data); break;
        case audioOutputRight:  outputs[1] = static_cast<float*> (data); break;
        case eventsInput:       break; // nothing is read from it
        case eventsOutput:      eventSequenceOut = data; break;
        case latencyOutput:     latencyOut = static_cast<float*> (data); break;
        case freeWheelingInput: break; // the processor works alike either way
        case enabledInput:      enabledIn = static_cast<const float*> (data); break;
        default:
            if (port >= firstParameter)
                parameterPorts.connect (port - firstParameter, static_cast<const float*> (data));
            break;
    }
}

void Lv2PluginInstance::activate()
{
    // Filters start from silence, as after instantiation.
    processor->prepareToPlay (processor->getSampleRate(), maxBlockLength);
}

void Lv2PluginInstance::run (uint32_t numSamples) noexcept
{
    // The ports' values take effect for the whole call: hosts split their cycles where a
    // value changes within one.
    parameterPorts.readPorts();
    // lv2:enabled is toggled: above zero is on.
    runner.process (*processor, inputs, outputs, numSamples, enabledIn == nullptr || *enabledIn > 0.0f);

    if (latencyOut != nullptr)
        *latencyOut = (float) processor->getLatencySamples();

    writeEmptyEventSequence();
}

void Lv2PluginInstance::writeEmptyEventSequence() noexcept
{
    // The host gives the sequence's capacity in its size and reads back what was written:
    // nothing, here.
    auto* sequence = static_cast<LV2_Atom_Sequence*> (eventSequenceOut);

    if (sequence == nullptr || sequence->atom.size < sizeof (LV2_Atom_Sequence_Body))
        return;

    sequence->atom.type = sequenceType;
    sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
    sequence->body.unit = 0;
    sequence->body.pad = 0;
}

//==============================================================================
LV2_State_Status Lv2PluginInstance::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    if (map == nullptr || store == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;

    // What the processor saves includes the ports' latest values.
    parameterPorts.notifyHostChanges();

    juce::MemoryBlock block;
    processor->getStateInformation (block);
    const auto text = block.toBase64Encoding();

    return store (handle, stateKey, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, stringType,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Lv2PluginInstance::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    if (map == nullptr || retrieve == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;

    size_t size = 0;
    uint32_t type = 0, flags = 0;

    // The presets of the manifest name a program; its values come with the preset's ports.
    if (const auto* program = retrieve (handle, programKey, &size, &type, &flags))
    {
        if (type != intType || size != sizeof (int32_t))
            return LV2_STATE_ERR_BAD_TYPE;

        const auto index = juce::readUnaligned<int32_t> (program);

        if (! juce::isPositiveAndBelow (index, processor->getNumPrograms()))
            return LV2_STATE_ERR_UNKNOWN;

        processor->setCurrentProgram (index);
        return LV2_STATE_SUCCESS;
    }

    const auto* text = retrieve (handle, stateKey, &size, &type, &flags);

    // A host resets a plug-in with an empty map; one that holds no state of ours is the same.
    if (text == nullptr)
    {
        restoreDefaults();
        return LV2_STATE_SUCCESS;
    }

    if (type != stringType)
        return LV2_STATE_ERR_BAD_TYPE;

    return restoreText (static_cast<const char*> (text), size);
}

void Lv2PluginInstance::restoreDefaults()
{
    // A fresh instance's state: the parameters' defaults and the editor's design size.
    juce::MemoryBlock defaults;
    createProcessor()->getStateInformation (defaults);

    parameterPorts.notifyHostChanges();

    {
        // The host sets its ports after such a reset, and they lead: the defaults are not
        // changes for the UI to write over them.
        const HostParameters::ScopedChangesFromHost reset;
        processor->restoreState (defaults.getData(), (int) defaults.getSize());
    }

    parameterPorts.followPortsAgain();
}

LV2_State_Status Lv2PluginInstance::restoreText (const char* chars, size_t size)
{
    // The string comes from a saved session, which may be damaged: text that does not decode
    // changes nothing. The host's size counts the terminating zero, if any.
    juce::MemoryBlock block;

    if (! Lv2StateText::decode (chars, size, block))
        return LV2_STATE_ERR_UNKNOWN;

    // Listeners that still hold an older port value would take the restored one for no change.
    parameterPorts.notifyHostChanges();

    // A block that holds no state of ours changes nothing either, and the host hears so.
    if (! processor->restoreState (block.getData(), (int) block.getSize()))
        return LV2_STATE_ERR_UNKNOWN;

    parameterPorts.resyncWithPorts();
    return LV2_STATE_SUCCESS;
}
