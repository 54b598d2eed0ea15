#pragma once

// 32-bit float WAV files, as Ardour records and exports them, without any framework: the
// DAW tests link only the SDK's hosting classes.

#include <string>
#include <vector>

namespace tuvren::daw
{
    using Channels = std::vector<std::vector<float>>;

    /** Writes one file of float samples, one or more channels of equal length. */
    bool writeFloatWav (const std::string& path, const Channels& channels, int sampleRate);

    /** Reads a float WAV (plain or extensible, with any other chunks); no channels and an
        error message when the file is anything else.
    */
    Channels readFloatWav (const std::string& path, int& sampleRate, std::string& error);
}
