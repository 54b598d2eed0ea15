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
            parameters.setFromHost (i, (double) *ports[i]);
    }
}
