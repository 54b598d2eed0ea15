// Arbitrary bytes as a careless or hostile CLAP host's process calls, through clap_entry into
// the built module: calls of any length, with value and modulation events at any time, in any
// order, on any ID, with any number, global or for one note. The audio must stay finite, the
// values the host reads back must stay in their ranges, and modulation must never reach what
// the host reads or the state saves: a twin given the same calls without the modulation saves
// the same block.

#include "ClapHost.h"
#include "FuzzCheck.h"
#include "ParameterTable.h"

#include <cmath>
#include <cstdint>
#include <cstring>

using namespace tuvren;

namespace
{
    struct Reader
    {
        const std::uint8_t* data;
        size_t size, position = 0;

        bool empty() const { return position >= size; }

        template <typename T>
        T read()
        {
            T value {};
            const auto n = std::min (sizeof (T), size - std::min (size, position));
            std::memcpy (&value, data + position, n);
            position += sizeof (T);
            return value;
        }
    };

    clap::Plugin& makePlugin()
    {
        auto* p = new clap::Plugin();   // kept to the end of the process, like the module
        check (p->isCreated() && p->start (48000.0, 512));
        return *p;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static auto& plugin = makePlugin();
    static auto& twin = makePlugin();
    static const auto defaults = *plugin.saveState();

    check (plugin.loadState (defaults) && twin.loadState (defaults));
    plugin.deactivate();
    twin.deactivate();
    check (plugin.start (48000.0, 512) && twin.start (48000.0, 512));

    Reader in { data, size };

    for (int call = 0; call < 16 && ! in.empty(); ++call)
    {
        // Up to twice the announced maximum: hosts send longer blocks than they announce.
        const auto length = 1u + in.read<uint16_t>() % 1024u;
        const auto numEvents = in.read<uint8_t>() % 48u;
        std::vector<clap::ParamEvent> events, values;

        for (uint32_t e = 0; e < numEvents && ! in.empty(); ++e)
        {
            const auto time = (uint32_t) in.read<uint16_t>() % 1100u;
            const auto which = in.read<uint8_t>();
            const auto id = which % 6u < 4u ? parameters::all[which % 6u].vst3Id : (which % 6u == 4u ? 0u : 0x7fffffffu);
            const auto value = in.read<double>();
            clap::ParamEvent event { time, id, value };

            if ((which & 0x40) != 0)
                event.type = clap::ParamEvent::Type::modulation;

            if ((which & 0x80) != 0)
                event.noteId = 7;

            events.push_back (event);

            if (event.type == clap::ParamEvent::Type::value)
                values.push_back (event);
        }

        for (auto* p : { &plugin, &twin })
            for (int c = 0; c < 2; ++c)
                for (uint32_t i = 0; i < length; ++i)
                    p->inputs[c][i] = std::sin (0.05f * (float) (i + 7 * c + 13 * call));

        check (plugin.process (length, events) != CLAP_PROCESS_ERROR);
        check (twin.process (length, values) != CLAP_PROCESS_ERROR);

        for (const auto& channel : plugin.outputs)
            for (uint32_t i = 0; i < length; ++i)
                check (std::isfinite (channel[i]));
    }

    for (const auto& parameter : parameters::all)
    {
        const auto value = plugin.value (parameter.vst3Id);
        check (value >= parameter.minimum && value <= parameter.maximum);
        check (value == twin.value (parameter.vst3Id));
    }

    check (plugin.saveState() == twin.saveState());
    plugin.outputEvents.clear();
    twin.outputEvents.clear();
    return 0;
}
