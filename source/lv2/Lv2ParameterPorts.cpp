#include "Lv2ParameterPorts.h"

#include <cstring>

Lv2ParameterPorts::Lv2ParameterPorts (juce::AudioProcessor& processor)
    : parameters (processor)
{
    ports.assign (parameters.size(), nullptr);
    lastPortBits.assign (parameters.size(), neverAPortValue);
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

    // Locals: setFromHost could change the vectors as far as the compiler knows, which would
    // otherwise have it load them again for every port.
    const auto* const port = ports.data();
    auto* const lastBits = lastPortBits.data();

    for (size_t i = 0, n = ports.size(); i < n; ++i)
    {
        if (port[i] == nullptr)
            continue;

        // Compared as bits, so that NaN is no change from NaN and the first value always is one.
        uint32_t bits;
        std::memcpy (&bits, port[i], sizeof (bits));

        if (bits == lastBits[i])
            continue;

        lastBits[i] = bits;

        if (! resyncing)
            parameters.setFromHost (i, (double) *port[i]);
    }
}
