#include "HostParameters.h"

#include <cmath>
#include <utility>

namespace
{
    // Set while the host's own changes are told to the listeners on this thread, or a state
    // the host restores sets the parameters: those must not go back to the host as changes
    // made inside the plug-in.
    thread_local bool tellingHostChanges = false;
}

HostParameters::ScopedChangesFromHost::ScopedChangesFromHost()
    : previous (std::exchange (tellingHostChanges, true))
{
}

HostParameters::ScopedChangesFromHost::~ScopedChangesFromHost()
{
    tellingHostChanges = previous;
}

HostParameters::HostParameters (juce::AudioProcessor& p)
    : processor (p)
{
    // Classified once here, so that the audio thread casts nothing.
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        jassert (ranged != nullptr);
        parameters.push_back (ranged);
    }

    for (auto* parameter : parameters)
    {
        const auto& range = parameter->getNormalisableRange();
        const auto stepped = SteppedLinearRange::of (*parameter);
        const auto applies = juce::exactlyEqual (range.skew, 1.0f) && range.end > range.start;
        linear.push_back ({ range.start, range.end, applies, stepped, applies && stepped.matches (*parameter) });
    }

    changedByHost = std::make_unique<std::atomic<bool>[]> (parameters.size());
    changedInside = std::make_unique<std::atomic<uint32_t>[]> (parameters.size());

    processor.addListener (this);
}

HostParameters::~HostParameters()
{
    processor.removeListener (this);
}

bool HostParameters::setFromHost (size_t index, double plainValue) noexcept
{
    if (index >= parameters.size() || ! std::isfinite (plainValue))
        return false;

    const auto& range = linear[index];
    const auto clamped = (float) juce::jlimit ((double) range.start, (double) range.end, plainValue);

    parameters[index]->setValue (normalisedOf (index, clamped));
    changedByHost[index].store (true, std::memory_order_release);
    return true;
}

float HostParameters::getPlainValue (size_t index) const
{
    const auto& parameter = *parameters[index];
    return parameter.convertFrom0to1 (parameter.getValue());
}

void HostParameters::notifyHostChanges()
{
    const ScopedChangesFromHost hostChanges;

    for (size_t i = 0; i < parameters.size(); ++i)
        if (changedByHost[i].exchange (false, std::memory_order_acq_rel))
            parameters[i]->sendValueChangedMessageToListeners (parameters[i]->getValue());
}

bool HostParameters::hasChangesInside() const noexcept
{
    for (size_t i = 0; i < parameters.size(); ++i)
        if (changedInside[i].load (std::memory_order_acquire) != 0)
            return true;

    return false;
}

void HostParameters::flagInside (int index, uint32_t bits) noexcept
{
    if (! tellingHostChanges && juce::isPositiveAndBelow (index, (int) parameters.size()))
        changedInside[(size_t) index].fetch_or (bits, std::memory_order_acq_rel);
}

void HostParameters::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float)
{
    flagInside (index, valueBit);
}

void HostParameters::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    flagInside (index, gestureBeganBit);
}

void HostParameters::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    flagInside (index, gestureEndedBit);
}
