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
    valueSetInside = std::make_unique<std::atomic<float>[]> (parameters.size());
    gestureOpenForHost.assign (parameters.size(), false);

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
        if ((changedInside[i].load (std::memory_order_acquire) & changeBits) != 0)
            return true;

    return false;
}

void HostParameters::flagInside (int index, uint32_t bits) noexcept
{
    if (! tellingHostChanges && juce::isPositiveAndBelow (index, (int) parameters.size()))
        changedInside[(size_t) index].fetch_or (bits, std::memory_order_acq_rel);
}

void HostParameters::flagGestureInside (int index, bool begins) noexcept
{
    if (tellingHostChanges || ! juce::isPositiveAndBelow (index, (int) parameters.size()))
        return;

    // The event and the gesture's state now, in one step.
    auto& flags = changedInside[(size_t) index];
    auto bits = flags.load (std::memory_order_relaxed);

    while (! flags.compare_exchange_weak (bits, begins ? (bits | gestureBeganBit | gestureOpenBit)
                                                       : ((bits | gestureEndedBit) & ~(uint32_t) gestureOpenBit),
                                          std::memory_order_acq_rel))
        {}
}

HostParameters::Change HostParameters::changeOf (size_t index, uint32_t bits) noexcept
{
    using Step = Change::Step;
    Change change;
    change.normalisedValue = valueSetInside[index].load (std::memory_order_acquire);

    const auto add = [&change] (Step step) { change.steps[change.numSteps++] = step; };
    const auto value = [&] { if ((bits & valueBit) != 0) add (Step::value); };

    // From what the host was last told and what holds now, the order of what happened since.
    // The host hears of a gesture begun once and ended once: a begin while one is open, or an
    // end of none, is not passed on.
    const bool wasOpen = gestureOpenForHost[index], isOpen = (bits & gestureOpenBit) != 0;
    const bool began = (bits & gestureBeganBit) != 0, ended = (bits & gestureEndedBit) != 0;

    if (wasOpen && ended && ! began)
    {
        value();
        add (Step::gestureEnd);
    }
    else if (wasOpen && ended)
    {
        // The gesture the host knows of ended, and another began.
        add (Step::gestureEnd);
        add (Step::gestureBegin);
        value();

        if (! isOpen)
            add (Step::gestureEnd);
    }
    else if (! wasOpen && began)
    {
        add (Step::gestureBegin);
        value();

        if (ended)
            add (Step::gestureEnd);

        if (ended && isOpen)
            add (Step::gestureBegin);
    }
    else
    {
        value();
    }

    gestureOpenForHost[index] = isOpen;
    return change;
}

void HostParameters::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
{
    if (! tellingHostChanges && juce::isPositiveAndBelow (index, (int) parameters.size()))
        valueSetInside[(size_t) index].store (newValue, std::memory_order_release);

    flagInside (index, valueBit);
}

void HostParameters::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    flagGestureInside (index, true);
}

void HostParameters::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    flagGestureInside (index, false);
}
