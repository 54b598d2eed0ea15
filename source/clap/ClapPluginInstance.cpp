#include "ClapPluginInstance.h"
#include "ClapEditor.h"
#include "ClapParameters.h"

#include <clap/ext/params.h>

#include <algorithm>
#include <cstring>

ClapPluginInstance::ClapPluginInstance (const clap_plugin_t& functions, const clap_host_t& h)
    : plugin (functions), host (h)
{
    plugin.plugin_data = this;
}

ClapPluginInstance::~ClapPluginInstance()
{
    editor.reset();

   #if JUCE_LINUX || JUCE_BSD
    messageThreadHeld.emplace();
   #endif
}

namespace
{
    /** Whether the inputs are silence to the bit, as a host writes it; a missing input is
        silence. A -0.0 is not: passed through, it would not be the host's own silence.
    */
    bool isSilent (const float* const* inputs, uint32_t frames) noexcept
    {
        uint32_t bits = 0;

        for (int c = 0; c < StereoRunner::numChannels; ++c)
            if (inputs[c] != nullptr)
                for (uint32_t i = 0; i < frames; ++i)
                    bits |= juce::readUnaligned<uint32_t> (inputs[c] + i);

        return bits == 0;
    }
}

ClapPluginInstance* ClapPluginInstance::from (const clap_plugin_t* p) noexcept
{
    return p != nullptr ? static_cast<ClapPluginInstance*> (p->plugin_data) : nullptr;
}

bool ClapPluginInstance::init()
{
    // Until the host activates, the processor is ready for blocks of the longest length at a
    // usual rate, so that a host that flushes parameters first finds it prepared.
    processor->setRateAndBufferSizeDetails (48000.0, 512);
    processor->prepareToPlay (48000.0, 512);
    return true;
}

bool ClapPluginInstance::activate (double sampleRate, uint32_t, uint32_t maxFrames)
{
    // A zero or absurd maximum would size the buffers to nothing or to gigabytes; blocks
    // longer than the prepared length are processed in pieces.
    const auto maxBlockLength = (int) juce::jlimit ((uint32_t) 1, largestBlockLength, maxFrames);

    // The processor keeps a rate of its own when the host's is unusable.
    processor->setRateAndBufferSizeDetails (sampleRate, maxBlockLength);
    processor->prepareToPlay (sampleRate, maxBlockLength);
    runner.prepare (maxBlockLength);
    active.store (true, std::memory_order_release);
    return true;
}

void ClapPluginInstance::deactivate()
{
    active.store (false, std::memory_order_release);
    sleeping.store (false, std::memory_order_release);
    processor->clearModulation();
    processor->releaseResources();
}

void ClapPluginInstance::reset() noexcept
{
    // Preparing again clears the filters' memory and computes the same coefficients; it
    // allocates nothing.
    processor->prepareToPlay (processor->getSampleRate(), runner.getMaxPieceLength());
}

//==============================================================================
clap_process_status ClapPluginInstance::process (const clap_process_t& data) noexcept
{
    const float* inputs[StereoRunner::numChannels] {};
    float* outputs[StereoRunner::numChannels] {};

    // The main pair; a port with fewer channels, or without 32-bit buffers, leaves the rest
    // missing: a missing input is silence, a missing output is left alone.
    if (data.audio_inputs_count > 0 && data.audio_inputs != nullptr && data.audio_inputs[0].data32 != nullptr)
        for (uint32_t c = 0; c < std::min (data.audio_inputs[0].channel_count, (uint32_t) StereoRunner::numChannels); ++c)
            inputs[c] = data.audio_inputs[0].data32[c];

    if (data.audio_outputs_count > 0 && data.audio_outputs != nullptr && data.audio_outputs[0].data32 != nullptr)
        for (uint32_t c = 0; c < std::min (data.audio_outputs[0].channel_count, (uint32_t) StereoRunner::numChannels); ++c)
            outputs[c] = data.audio_outputs[0].data32[c];

    const auto frames = data.frames_count;
    const auto* events = data.in_events;
    const auto numEvents = events != nullptr && events->size != nullptr && events->get != nullptr ? events->size (events) : 0u;

    // The block is processed in pieces split at the events' times, each event taking effect
    // before the first sample of its piece. An event dated before an earlier one takes effect
    // together with it; one at or beyond the block's end, after the block. New values of
    // amount and output are played within a piece instead, at the same samples, and set on
    // their parameters after it: a ramp then costs no piece per value.
    uint32_t next = 0;
    const clap_event_header_t* pending = nullptr;

    const auto nextEvent = [&]() -> const clap_event_header_t*
    {
        while (next < numEvents)
            if (const auto* event = events->get (events, next++))
                return event;

        return nullptr;
    };

    struct LastValue { size_t index; double value; bool isSet; };
    LastValue lastValues[2] {};

    const auto setLastValues = [&]
    {
        for (auto& last : lastValues)
            if (std::exchange (last.isSet, false))
                parameters.setFromHost (last.index, last.value);
    };

    pending = nextEvent();

    runner.process (*processor, inputs, outputs, frames, true, [&] (uint32_t start, uint32_t limit, StereoRunner::GainChanges& changes) noexcept
    {
        setLastValues();

        for (; pending != nullptr && pending->time <= start; pending = nextEvent())
            applyEvent (*pending);

        auto latest = start;

        for (; pending != nullptr && pending->time < limit && ! changes.isFull(); pending = nextEvent())
        {
            const auto change = gainChangeOf (*pending);

            if (! change.has_value())
                break;

            latest = std::max (latest, pending->time);
            changes.add ({ latest - start, change->gain, change->held });
            lastValues[(size_t) change->gain] = { change->index, change->value, true };
        }

        return pending != nullptr ? std::max (pending->time, latest) : limit;
    });

    setLastValues();

    for (; pending != nullptr; pending = nextEvent())
        applyEvent (*pending);

    sendChangesInside (data.out_events);

    // With the filters' memory exactly zero, silence gives silence; switched off, the output
    // is the input. Either way a host that stops calling until its input is not silent, or an
    // event comes, renders the very samples of one that goes on calling. Switched off, the
    // plug-in asks that only once its input is silent, so that no host's notion of a quiet
    // signal is ever put to the test.
    const auto sleeps = processor->isEffectOff() ? isSilent (inputs, frames) : processor->filtersAreAtRest();
    sleeping.store (sleeps, std::memory_order_release);
    return sleeps ? CLAP_PROCESS_SLEEP : CLAP_PROCESS_CONTINUE;
}

void ClapPluginInstance::flush (const clap_input_events_t* events, const clap_output_events_t* out) noexcept
{
    if (events != nullptr && events->size != nullptr && events->get != nullptr)
        for (uint32_t i = 0, n = events->size (events); i < n; ++i)
            if (const auto* event = events->get (events, i))
                applyEvent (*event);

    sendChangesInside (out);
}

void ClapPluginInstance::applyEvent (const clap_event_header_t& event) noexcept
{
    // Only the core space's value and modulation events; others mean nothing here.
    if (event.space_id != CLAP_CORE_EVENT_SPACE_ID)
        return;

    if (event.type == CLAP_EVENT_PARAM_VALUE && event.size >= sizeof (clap_event_param_value_t))
    {
        const auto& change = reinterpret_cast<const clap_event_param_value_t&> (event);

        if (const auto index = parameterIds.indexOf (change.param_id))
            parameters.setFromHost (*index, parameterIds.valueFromHost (*index, change.value));
    }
    else if (event.type == CLAP_EVENT_PARAM_MOD && event.size >= sizeof (clap_event_param_mod_t))
    {
        const auto& modulation = reinterpret_cast<const clap_event_param_mod_t&> (event);

        // Global modulation only: the effect plays no notes that a note's or a key's could
        // address. A parameter that cannot be modulated, or an offset that is not a number,
        // changes nothing.
        if (modulation.note_id != -1 || modulation.key != -1 || modulation.channel != -1)
            return;

        if (const auto index = parameterIds.indexOf (modulation.param_id))
            processor->setModulationOffset (parameters[*index], modulation.amount);
    }
}

std::optional<ClapPluginInstance::HostGainChange> ClapPluginInstance::gainChangeOf (const clap_event_header_t& event) const noexcept
{
    if (event.space_id != CLAP_CORE_EVENT_SPACE_ID || event.type != CLAP_EVENT_PARAM_VALUE || event.size < sizeof (clap_event_param_value_t))
        return {};

    const auto& change = reinterpret_cast<const clap_event_param_value_t&> (event);

    for (const auto& parameter : gainParameters)
    {
        if (parameter.id != change.param_id)
            continue;

        if (const auto held = parameters.heldValueOf (parameter.index, change.value))
            return HostGainChange { parameter.index, parameter.gain, change.value, *held };

        return {};
    }

    return {};
}

void ClapPluginInstance::sendChangesInside (const clap_output_events_t* out) noexcept
{
    if (out == nullptr || out->try_push == nullptr)
        return;

    const auto push = [out] (uint16_t type, clap_id id, double value)
    {
        if (type == CLAP_EVENT_PARAM_VALUE)
        {
            clap_event_param_value_t event {};
            event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
            event.param_id = id;
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            event.value = value;
            out->try_push (out, &event.header);
        }
        else
        {
            clap_event_param_gesture_t event {};
            event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
            event.param_id = id;
            out->try_push (out, &event.header);
        }
    };

    parameters.forEachChangeInside ([&] (size_t index, const HostParameters::Change& change)
    {
        using Step = HostParameters::Change::Step;
        const auto id = parameterIds[index];

        // The value the user set, also where the host's automation has set another since.
        for (const auto step : change)
            push (step == Step::gestureBegin ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                : step == Step::gestureEnd ? CLAP_EVENT_PARAM_GESTURE_END : CLAP_EVENT_PARAM_VALUE,
                  id, parameters.plainValueOf (index, change.normalisedValue));
    });
}

//==============================================================================
bool ClapPluginInstance::saveState (const clap_ostream_t& stream)
{
    if (stream.write == nullptr)
        return false;

    // What the processor saves includes the host's latest values.
    parameters.notifyHostChanges();

    juce::MemoryBlock block;
    processor->getStateInformation (block);

    // A stream may take fewer bytes than offered; one that takes none or fails ends the save.
    const auto* bytes = static_cast<const char*> (block.getData());

    for (size_t written = 0; written < block.getSize();)
    {
        const auto result = stream.write (&stream, bytes + written, block.getSize() - written);

        if (result <= 0 || (uint64_t) result > block.getSize() - written)
            return false;

        written += (size_t) result;
    }

    return true;
}

bool ClapPluginInstance::loadState (const clap_istream_t& stream)
{
    if (stream.read == nullptr)
        return false;

    // The saved block is a few hundred bytes; a stream that goes on past this holds no state
    // of ours.
    constexpr size_t largestState = 1 << 20;
    juce::MemoryBlock block;
    char chunk[4096];

    for (;;)
    {
        const auto result = stream.read (&stream, chunk, sizeof (chunk));

        if (result == 0)
            break;

        // A failing stream changes nothing.
        if (result < 0 || (uint64_t) result > sizeof (chunk) || block.getSize() + (size_t) result > largestState)
            return false;

        block.append (chunk, (size_t) result);
    }

    if (block.isEmpty())
        return false;

    // Listeners that still hold an older host value would take the restored one for no change.
    parameters.notifyHostChanges();

    {
        // The host reads the restored values itself after the rescan: they are not changes to
        // send it from process or flush, which may run meanwhile.
        const HostParameters::ScopedChangesFromHost restoredValues;

        // Bytes that hold no state of ours change nothing, and the host hears that they could
        // not be loaded.
        if (! processor->restoreState (block.getData(), (int) block.getSize()))
            return false;
    }

    if (auto* hostParams = static_cast<const clap_host_params_t*> (getHostExtension (CLAP_EXT_PARAMS));
        hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (&host, CLAP_PARAM_RESCAN_VALUES);

    return true;
}

//==============================================================================
const void* ClapPluginInstance::getHostExtension (const char* id) const
{
    return host.get_extension != nullptr ? host.get_extension (&host, id) : nullptr;
}

void ClapPluginInstance::destroyEditor()
{
    editor.reset();

    // What closing it ended (a gesture in the middle of a drag) reaches a host that is not
    // processing, or whose plug-in sleeps.
    if (parameters.hasChangesInside())
        requestFlush();
}

void ClapPluginInstance::requestFlush() const
{
    if (auto* hostParams = static_cast<const clap_host_params_t*> (getHostExtension (CLAP_EXT_PARAMS));
        hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush (&host);
}
