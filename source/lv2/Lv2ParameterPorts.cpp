#include "Lv2ParameterPorts.h"

#include <cmath>
#include <cstring>

Lv2ParameterPorts::Lv2ParameterPorts (juce::AudioProcessor& processor)
    : parameters (processor)
{
    ports.assign (parameters.size(), nullptr);
    lastPortBits.assign (parameters.size(), neverAPortValue);
    runsToTake.assign (parameters.size(), 0);
    written = std::make_unique<std::atomic<bool>[]> (parameters.size());

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        truth.push_back (parameters.getPlainValue (i));
        // The Turtle declares the boolean parameters lv2:toggled (Lv2Turtle.cpp).
        toggled.push_back (parameters[i].isBoolean());
    }
}

void Lv2ParameterPorts::connect (size_t index, const float* port) noexcept
{
    if (index < ports.size())
        ports[index] = port;
}

void Lv2ParameterPorts::writtenToHost (size_t index) noexcept
{
    if (index >= ports.size())
        return;

    written[index].store (true, std::memory_order_release);
    anyWritten.store (true, std::memory_order_release);
}

void Lv2ParameterPorts::readPorts() noexcept
{
    // Plain loads first: an exchange in every run costs more than the rest of the check.
    const auto resyncing = resync.load (std::memory_order_relaxed) && resync.exchange (false, std::memory_order_acq_rel);
    const auto following = followAll.load (std::memory_order_relaxed) && followAll.exchange (false, std::memory_order_acq_rel);

    if (following)
        std::fill (lastPortBits.begin(), lastPortBits.end(), neverAPortValue);

    if (anyWritten.load (std::memory_order_relaxed))
        takeTheWrittenChanges();

    // Locals: setFromHost could change the vectors as far as the compiler knows, which would
    // otherwise have it load them again for every port.
    const auto* const port = ports.data();
    auto* const lastBits = lastPortBits.data();

    for (size_t i = 0, n = ports.size(); i < n; ++i)
    {
        // What a restore left holds where no port says otherwise.
        if (resyncing || following)
            truth[i] = parameters.getPlainValue (i);

        if (port[i] == nullptr)
            continue;

        // Compared as bits, so that NaN is no change from NaN and the first value always is one.
        uint32_t bits;
        std::memcpy (&bits, port[i], sizeof (bits));

        if (bits == lastBits[i])
            continue;

        lastBits[i] = bits;

        // Whatever the host did with a change from inside, its port now leads.
        if (runsToTake[i] != 0)
        {
            runsToTake[i] = 0;
            --numAwaited;
        }

        if (resyncing)
            continue;

        auto value = (double) *port[i];

        // NaN and infinity carry no value; a toggle is on above zero.
        if (! std::isfinite (value))
            continue;

        if (toggled[i])
            value = value > 0.0 ? 1.0 : 0.0;

        if (parameters.setFromHost (i, value))
            truth[i] = value;
    }

    if (numAwaited == 0)
        return;

    // Changes from inside whose ports the host left as they were: undone.
    for (size_t i = 0, n = ports.size(); i < n; ++i)
    {
        if (runsToTake[i] == 0 || --runsToTake[i] != 0)
            continue;

        --numAwaited;

        if (port[i] != nullptr)
            parameters.setFromHost (i, truth[i]);
    }
}

void Lv2ParameterPorts::takeTheWrittenChanges() noexcept
{
    if (! anyWritten.exchange (false, std::memory_order_acq_rel))
        return;

    // The port is looked at in this run and the two after it: a host that takes a write
    // between runs has set it by the next one, or by the one after when the write came while
    // this run began.
    constexpr uint8_t runsTheHostHas = 3;

    for (size_t i = 0; i < ports.size(); ++i)
    {
        if (! written[i].exchange (false, std::memory_order_acq_rel))
            continue;

        if (runsToTake[i] == 0)
            ++numAwaited;

        runsToTake[i] = runsTheHostHas;
    }
}
