// Arbitrary bytes as a saved project hands them to the built CLAP module through clap_entry:
// loaded through the state extension from a stream that gives them a few at a time, then one
// block, then a save. A load that fails must change nothing; what is saved must load and save
// again identically, and the audio must stay finite.

#include "ClapHost.h"
#include "FuzzCheck.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace tuvren;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // One instance for the whole run, as a host keeps a track's plug-in; each input starts
    // from the defaults. Kept to the end of the process, like the module.
    static auto& plugin = []() -> clap::Plugin&
    {
        auto* p = new clap::Plugin();
        check (p->isCreated() && p->start (48000.0, 64));
        return *p;
    }();
    static const auto defaults = *plugin.saveState();

    check (plugin.loadState (defaults));

    // Streams give what they have in pieces of any size: the input's length chooses one.
    clap::StreamFaults faults;
    faults.maxBytesPerCall = 1 + (int64_t) (size % 97);
    // A load that fails says so and changes nothing.
    if (! plugin.loadState (std::vector<uint8_t> (data, data + size), faults))
        check (plugin.saveState() == defaults);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            plugin.inputs[c][(size_t) i] = std::sin (0.05f * (float) (i + 7 * c));

    check (plugin.process (64) != CLAP_PROCESS_ERROR);

    for (const auto& channel : plugin.outputs)
        for (int i = 0; i < 64; ++i)
            check (std::isfinite (channel[(size_t) i]));

    const auto saved = plugin.saveState();
    check (saved.has_value());
    check (plugin.loadState (*saved));
    check (plugin.saveState() == saved);
    plugin.outputEvents.clear();
    return 0;
}
