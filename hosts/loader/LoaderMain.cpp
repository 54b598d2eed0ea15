// tuvren-loader: plays a 32-bit float stereo WAV file through the plug-in's VST3 bundle or
// CLAP module, as a host on the formats' own interfaces loads them, and writes what comes
// out as a 32-bit float WAV file.
//
//   tuvren-loader --vst3 BUNDLE | --clap MODULE  IN.wav OUT.wav [--block N] [--ID VALUE]...
//
// ID is a parameter's (tone, amount, output, bypass), VALUE its plain value, set at the
// first sample.

#include "ClapHost.h"
#include "RawHost.h"

#include <ParameterTable.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{
    using Stereo = std::vector<std::vector<float>>;
    // Both renderers start the plug-in at this rate, and writeWav puts it in the output header.
    constexpr double sampleRate = 48000.0;

    // Builds an unsigned little-endian number from size bytes at offset at, going from the last
    // byte to the first. The bytes 80 BB 00 00 give 0xBB80, which is 48000. Reading past the end
    // throws instead of returning part of a number.
    uint32_t readLittle (const std::vector<char>& bytes, size_t at, int size)
    {
        if (at + (size_t) size > bytes.size())
            throw std::runtime_error ("the WAV file ends early");

        uint32_t value = 0;
        // The uint8_t cast matters: where char is signed, a byte of 0x80 or more would be
        // sign-extended and overwrite the higher bits.
        for (int i = size; --i >= 0;)
            value = (value << 8) | (uint8_t) bytes[at + (size_t) i];
        return value;
    }

    // Walks the chunks after the 12-byte header and returns at the first data chunk, with the
    // samples split into one vector per channel. The fmt chunk has to come before it, since the
    // format fields are still zero otherwise and the format check throws.
    Stereo readWav (const std::string& path)
    {
        std::ifstream file (path, std::ios::binary);
        const std::vector<char> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());

        // The length is tested first so that neither comparison reads past a short or empty file.
        if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
            throw std::runtime_error (path + " is no WAV file");

        uint32_t format = 0, channels = 0, bits = 0;

        for (size_t at = 12; at + 8 <= bytes.size();)
        {
            const auto size = readLittle (bytes, at + 4, 4);
            const auto body = at + 8;

            if (std::memcmp (bytes.data() + at, "fmt ", 4) == 0)
            {
                format = readLittle (bytes, body, 2);
                channels = readLittle (bytes, body + 2, 2);
                bits = readLittle (bytes, body + 14, 2);
            }
            else if (std::memcmp (bytes.data() + at, "data", 4) == 0)
            {
                // Format 3 is IEEE float. The copy below relies on this check, as it takes a frame
                // to be two 4-byte samples.
                if (format != 3 || channels != 2 || bits != 32)
                    throw std::runtime_error (path + " is not 32-bit float stereo");

                // The declared size is capped by what the file still holds, so a truncated file
                // yields the frames that are there. Division by 8 drops a partial frame: 20 bytes
                // give 2 frames.
                const auto frames = std::min<size_t> (size, bytes.size() - body) / 8;
                Stereo out (2, std::vector<float> (frames));

                // Samples are interleaved: channel 1 of frame 3 starts at byte (3 * 2 + 1) * 4 =
                // 28 of the chunk.
                for (size_t i = 0; i < frames; ++i)
                    for (size_t c = 0; c < 2; ++c)
                        std::memcpy (&out[c][i], bytes.data() + body + (i * 2 + c) * 4, 4);

                return out;
            }

            // Chunks are padded to an even length, and the size leaves the padding out: after a
            // 5-byte chunk the next one starts 6 bytes on.
            at = body + size + (size & 1);
        }

        throw std::runtime_error (path + " has no audio");
    }

    // Assembles the file in memory, then writes it in one go. The audio needs two channels of
    // equal length, because the frame count comes from channel 0 and indexes both.
    void writeWav (const std::string& path, const Stereo& audio)
    {
        const auto frames = (uint32_t) audio[0].size();
        const auto dataSize = frames * 8;
        std::string out;
        const auto little = [&out] (uint32_t value, int size) { for (int i = 0; i < size; ++i) out += (char) ((value >> (8 * i)) & 0xff); };

        // The RIFF size counts what follows it: 4 bytes for WAVE, 24 for the fmt chunk and 8 for
        // the data chunk's header make 36, plus the samples.
        out += "RIFF";    little (36 + dataSize, 4);
        out += "WAVEfmt "; little (16, 4);
        // In order: float format, two channels, sample rate, bytes per second (48000 * 8 =
        // 384000), bytes per frame, bits per sample.
        little (3, 2); little (2, 2); little ((uint32_t) sampleRate, 4); little ((uint32_t) sampleRate * 8, 4); little (8, 2); little (32, 2);
        out += "data";    little (dataSize, 4);

        for (uint32_t i = 0; i < frames; ++i)
            for (size_t c = 0; c < 2; ++c)
            {
                char sample[4];
                std::memcpy (sample, &audio[c][i], 4);
                out.append (sample, 4);
            }

        std::ofstream file (path, std::ios::binary | std::ios::trunc);
        file.write (out.data(), (std::streamsize) out.size());
        if (! file)
            throw std::runtime_error ("cannot write " + path);
    }

    using Settings = std::vector<std::pair<const tuvren::parameters::Parameter*, double>>;

    // Renders block by block and returns as many samples as went in; nothing is rendered after the
    // input ends, and latency is not compensated.
    Stereo renderVst3 (const std::string& bundle, const Stereo& in, int block, const Settings& settings)
    {
        namespace raw = tuvren::raw;
        raw::PluginInstance instance (bundle);
        instance.start (sampleRate, block);
        Stereo out (2);

        for (size_t start = 0; start < in[0].size(); start += (size_t) block)
        {
            // The last block may be shorter: 1000 samples at a block of 512 run as 512 and 488.
            // The buses are made to this length, so their whole output can be appended.
            const auto length = (int) std::min<size_t> ((size_t) block, in[0].size() - start);
            raw::AudioBuses buses (2, 2, length);
            raw::ParameterChanges changes;

            for (size_t c = 0; c < 2; ++c)
                std::copy_n (in[c].begin() + (std::ptrdiff_t) start, length, buses.inputs[c].begin());

            // VST3 parameter changes carry normalised values, so the plain value is converted
            // here. The CLAP renderer passes it on unchanged.
            if (start == 0)
                for (const auto& [parameter, value] : settings)
                    changes.add (parameter->vst3Id, 0, parameter->normalised (value));

            if (instance.process (buses, length, &changes) != Steinberg::kResultTrue)
                throw std::runtime_error ("the VST3's process call failed");

            for (size_t c = 0; c < 2; ++c)
                out[c].insert (out[c].end(), buses.outputs[c].begin(), buses.outputs[c].end());
        }

        instance.stop();
        return out;
    }

    // Same block loop as renderVst3, but the buffers belong to the plug-in object and are reused,
    // so just the first length samples are filled and read back in a block.
    Stereo renderClap (const std::string& module, const Stereo& in, int block, const Settings& settings)
    {
        namespace clap = tuvren::clap;
        clap::Plugin plugin (module);
        if (! plugin.isCreated() || ! plugin.start (sampleRate, (uint32_t) block))
            throw std::runtime_error ("the CLAP plug-in did not start");

        Stereo out (2);

        for (size_t start = 0; start < in[0].size(); start += (size_t) block)
        {
            const auto length = (uint32_t) std::min<size_t> ((size_t) block, in[0].size() - start);
            std::vector<clap::ParamEvent> events;

            for (size_t c = 0; c < 2; ++c)
                std::copy_n (in[c].begin() + (std::ptrdiff_t) start, length, plugin.inputs[c].begin());

            if (start == 0)
                for (const auto& [parameter, value] : settings)
                    events.push_back ({ 0, parameter->vst3Id, value });

            if (plugin.process (length, events) == CLAP_PROCESS_ERROR)
                throw std::runtime_error ("the CLAP's process call failed");

            for (size_t c = 0; c < 2; ++c)
                out[c].insert (out[c].end(), plugin.outputs[c].begin(), plugin.outputs[c].begin() + length);
        }

        return out;
    }

    // Throws, so that main's handler prints the text and returns 1 like for other errors.
    [[noreturn]] void usage()
    {
        throw std::invalid_argument ("usage: tuvren-loader --vst3 BUNDLE | --clap MODULE IN.wav OUT.wav [--block N] [--ID VALUE]...");
    }
}

int main (int argc, char** argv)
{
    try
    {
        std::string format, plugin, input, output;
        int block = 512;
        Settings settings;

        // The named options are tested before the general "--" branch, which would otherwise look
        // them up as parameters. Plain arguments fill input, then output; a third one ends in
        // usage.
        for (int i = 1; i < argc; ++i)
        {
            const std::string arg = argv[i];
            const bool hasValue = i + 1 < argc;

            if ((arg == "--vst3" || arg == "--clap") && hasValue)
            {
                format = arg.substr (2);
                plugin = argv[++i];
            }
            else if (arg == "--block" && hasValue)
            {
                block = std::stoi (argv[++i]);
                // A block of 0 would keep the render loops from advancing.
                if (block < 1 || block > 65536)
                    usage();
            }
            else if (arg.rfind ("--", 0) == 0 && hasValue)
            {
                // Settings keeps the address, so this relies on byId returning an entry that
                // outlives the rendering.
                const auto& parameter = tuvren::parameters::byId (arg.substr (2));
                settings.emplace_back (&parameter, std::stod (argv[++i]));
            }
            else if (input.empty())   input = arg;
            else if (output.empty())  output = arg;
            else                      usage();
        }

        // Output is filled after input, so testing output covers both.
        if (format.empty() || output.empty())
            usage();

        const auto in = readWav (input);
        // The input is fully read and rendered before the output is opened, so a failed render
        // leaves an existing output file as it was.
        writeWav (output, format == "vst3" ? renderVst3 (plugin, in, block, settings)
                                           : renderClap (plugin, in, block, settings));
        return 0;
    }
    catch (const std::exception& e)
    {
        std::cerr << "tuvren-loader: " << e.what() << "\n";
        return 1;
    }
}
