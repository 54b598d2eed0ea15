#include "Lv2ParameterPorts.h"

#include <cmath>
#include <cstring>

namespace
{
    // Set while the host's own changes are told to the listeners on this thread: those must
    // not go back to the host as changes made inside the plug-in.
    thread_local bool tellingHostChanges = false;
}

Lv2ParameterPorts::Lv2ParameterPorts (juce::AudioProcessor& p)
    : processor (p)
{
    // Classified once here, so that the audio thread casts nothing.
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        jassert (ranged != nullptr);
        parameters.push_back (ranged);
    }

    ports.assign (parameters.size(), nullptr);
    lastPortBits.assign (parameters.size(), neverAPortValue);
    changedByHost = std::make_unique<std::atomic<bool>[]> (parameters.size());
    changedInside = std::make_unique<std::atomic<uint32_t>[]> (parameters.size());

    processor.addListener (this);
}

Lv2ParameterPorts::~Lv2ParameterPorts()
{
    processor.removeListener (this);
}

void Lv2ParameterPorts::connect (size_t index, const float* port) noexcept
{
    if (index < ports.size())
        ports[index] = port;
}

void Lv2ParameterPorts::readPorts() noexcept
{
    // A plain load first: an exchange in every run costs more than the rest of the check.
    const auto resyncing = resync.load (std::memory_order_relaxed) && resync.exchange (false, std::memory_order_acq_rel);

    for (size_t i = 0; i < ports.size(); ++i)
    {
        if (ports[i] == nullptr)
            continue;

        // Compared as bits, so that NaN is no change from NaN and the first value always is one.
        uint32_t bits;
        std::memcpy (&bits, ports[i], sizeof (bits));

        if (bits == lastPortBits[i])
            continue;

        lastPortBits[i] = bits;

        if (! resyncing)
            setFromPort (i, *ports[i]);
    }
}

void Lv2ParameterPorts::setFromPort (size_t index, float value) noexcept
{
    // NaN and infinity carry no value; a finite value out of the range is clamped to it,
    // and one off the step grid is snapped by the parameter.
    if (! std::isfinite (value))
        return;

    parameters[index]->setValue (parameters[index]->convertTo0to1 (value));
    changedByHost[index].store (true, std::memory_order_release);
}

void Lv2ParameterPorts::notifyHostChanges()
{
    const juce::ScopedValueSetter<bool> hostChanges { tellingHostChanges, true };

    for (size_t i = 0; i < parameters.size(); ++i)
        if (changedByHost[i].exchange (false, std::memory_order_acq_rel))
            parameters[i]->sendValueChangedMessageToListeners (parameters[i]->getValue());
}

float Lv2ParameterPorts::getPortValue (size_t index) const
{
    const auto& parameter = *parameters[index];
    return parameter.convertFrom0to1 (parameter.getValue());
}

void Lv2ParameterPorts::forEachChangeInside (const std::function<void (size_t, Change)>& callback)
{
    for (size_t i = 0; i < parameters.size(); ++i)
        if (const auto bits = changedInside[i].exchange (0, std::memory_order_acq_rel); bits != 0)
            callback (i, { (bits & valueBit) != 0, (bits & gestureBeganBit) != 0, (bits & gestureEndedBit) != 0 });
}

void Lv2ParameterPorts::flagInside (int index, uint32_t bits) noexcept
{
    if (! tellingHostChanges && juce::isPositiveAndBelow (index, (int) parameters.size()))
        changedInside[(size_t) index].fetch_or (bits, std::memory_order_acq_rel);
}

void Lv2ParameterPorts::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float)
{
    flagInside (index, valueBit);
}

void Lv2ParameterPorts::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    flagInside (index, gestureBeganBit);
}

void Lv2ParameterPorts::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    flagInside (index, gestureEndedBit);
}
