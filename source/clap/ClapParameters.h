#pragma once

#include "HostParameters.h"

#include <clap/ext/params.h>

#include <cmath>
#include <optional>
#include <vector>

/** The processor's parameters as a CLAP host sees them: the IDs are the VST3's, so that a
    host that offers both formats can map one's automation to the other's; values are plain
    values in each parameter's range, and the texts are those a person would read.
*/
namespace ClapParameters
{
    /** The VST3 client's ID of a parameter: its ID's hash, as JUCE computes it. */
    clap_id idOf (const juce::RangedAudioParameter&);

    /** The parameters' IDs, in their order: computed once, looked up on the audio thread. */
    class Ids
    {
    public:
        explicit Ids (const HostParameters&);

        /** The index of the parameter with this ID, if any. Allocates nothing. Inline: it
            runs for every event, and an optional returned from a call is read back through
            memory just after being written there, which stalls. */
        std::optional<size_t> indexOf (clap_id id) const noexcept
        {
            for (size_t i = 0; i < ids.size(); ++i)
                if (ids[i] == id)
                    return i;

            return {};
        }
        clap_id operator[] (size_t index) const noexcept       { return ids[index]; }

        /** The value a host's plain value stands for: a stepped parameter's (the note, the
            switch) is its whole part, as CLAP converts stepped values by a cast. NaN stays NaN.
        */
        double valueFromHost (size_t index, double plainValue) const noexcept
        {
            return stepped[index] ? std::trunc (plainValue) : plainValue;
        }

    private:
        std::vector<clap_id> ids;
        std::vector<bool> stepped;
    };

    bool getInfo (const HostParameters&, size_t index, clap_param_info_t&);

    /** "C" to "B" for the tone, "-18.0 dB" for the levels, "On" or "Off" for the switch: the
        text of the value the parameter takes for this plain value from the host.
    */
    juce::String toText (const HostParameters&, size_t index, double plainValue);
    /** What toText writes, or just a number (a stepped parameter's whole part); nothing for
        text that is neither.
    */
    std::optional<double> fromText (const HostParameters&, size_t index, const char* text);
}
