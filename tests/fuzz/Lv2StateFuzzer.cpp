// Arbitrary bytes as a saved LV2 session hands them to the built module: the plug-in's
// state string, restored through the state interface of the bundle's own descriptor; 16
// bytes after the string's terminating zero, if there are, as the four parameters' port
// values; then one block, then a save. The saved state must restore and save again
// identically, and the audio must stay finite.

#include "Lv2Host.h"
#include "FuzzCheck.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace tuvren;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // One instance for the whole run, as a host keeps a track's plug-in; each input starts
    // from the defaults. Kept to the end of the process, like the module.
    static auto& plugin = []() -> lv2::Plugin&
    {
        auto* p = new lv2::Plugin (48000.0, {}, 64);
        check (p->isInstantiated());
        p->connectPorts();
        p->activate();
        return *p;
    }();
    static const auto defaults = plugin.saveStateString();
    static const auto stringType = plugin.urids().map (LV2_ATOM__String);
    static const auto portDefaults = []
    {
        std::vector<float> values;

        for (const auto* symbol : lv2::parameterSymbols)
            values.push_back (plugin.portDefault (symbol));

        return values;
    }();

    for (size_t i = 0; i < portDefaults.size(); ++i)
        plugin.setPort (lv2::parameterSymbols[i], portDefaults[i]);

    plugin.run (1);
    check (plugin.restoreStateString (defaults) == LV2_STATE_SUCCESS);

    // The bytes as the host stored them: not necessarily text, not necessarily terminated.
    const auto* begin = reinterpret_cast<const char*> (data);
    plugin.restore ({ { lv2::stateKey, stringType, std::vector<char> (begin, begin + size), 0 } });

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            plugin.inputs[c][(size_t) i] = std::sin (0.05f * (float) (i + 7 * c));

    // The first run after a restore takes the ports as they are; a change after it applies.
    plugin.run (64);

    if (const auto* end = static_cast<const char*> (std::memchr (begin, 0, size)); end != nullptr && begin + size - end > 16)
    {
        for (size_t i = 0; i < 4; ++i)
        {
            float value;
            std::memcpy (&value, end + 1 + 4 * i, sizeof value);
            plugin.setPort (lv2::parameterSymbols[i], value);
        }
    }

    plugin.run (64);

    for (const auto& channel : plugin.outputs)
        for (auto sample : channel)
            check (std::isfinite (sample));

    const auto first = plugin.saveStateString();
    check (! first.empty());
    check (plugin.restoreStateString (first) == LV2_STATE_SUCCESS);
    check (plugin.saveStateString() == first);
    return 0;
}
