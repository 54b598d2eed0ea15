/*
 * Writes channels of float samples as an interleaved 32-bit float WAV and reads such files back
 * into one vector per channel. Writing builds the whole file in memory, header first, and saves it
 * in one call. Reading loads the whole file and walks its chunks to find the format and the
 * samples, and only then checks them and splits the frames into channels.
 */
#include "FloatWav.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tuvren::daw
{
namespace
{
    // Low byte first, as RIFF stores its integers: 3 becomes the bytes 03 00.
    void put16 (std::vector<char>& out, uint16_t v) { for (int i = 0; i < 2; ++i) out.push_back ((char) (v >> (8 * i))); }
    void put32 (std::vector<char>& out, uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back ((char) (v >> (8 * i))); }
    void putTag (std::vector<char>& out, const char* tag) { out.insert (out.end(), tag, tag + 4); }

    uint32_t get32 (const std::vector<char>& in, size_t pos)
    {
        uint32_t v = 0;
        std::memcpy (&v, in.data() + pos, 4);
        return v;
    }

    uint16_t get16 (const std::vector<char>& in, size_t pos)
    {
        uint16_t v = 0;
        std::memcpy (&v, in.data() + pos, 2);
        return v;
    }
}

bool writeFloatWav (const std::string& path, const Channels& channels, int sampleRate)
{
    const auto numChannels = (uint32_t) channels.size();
    // Needs at least one channel. The loop below reads this many samples from each, so none may be
    // shorter than the first.
    const auto numFrames = (uint32_t) channels.front().size();
    const auto dataSize = numFrames * numChannels * 4;

    std::vector<char> out;
    out.reserve (dataSize + 64);
    putTag (out, "RIFF");
    // Everything after this field: the WAVE tag, the format and fact chunks with their 8-byte
    // headers, the data header and the samples. Two channels of 100 frames give 48 + 800 = 848.
    put32 (out, 4 + 24 + 12 + 8 + dataSize);
    putTag (out, "WAVE");
    putTag (out, "fmt ");
    put32 (out, 16);
    put16 (out, 3); // IEEE float
    put16 (out, (uint16_t) numChannels);
    put32 (out, (uint32_t) sampleRate);
    put32 (out, (uint32_t) sampleRate * numChannels * 4);
    put16 (out, (uint16_t) (numChannels * 4));
    put16 (out, 32);
    putTag (out, "fact");
    put32 (out, 4);
    put32 (out, numFrames);
    putTag (out, "data");
    put32 (out, dataSize);

    for (uint32_t i = 0; i < numFrames; ++i)
        for (const auto& channel : channels)
        {
            char bytes[4];
            std::memcpy (bytes, &channel[i], 4);
            out.insert (out.end(), bytes, bytes + 4);
        }

    std::ofstream file (path, std::ios::binary | std::ios::trunc);
    file.write (out.data(), (std::streamsize) out.size());
    return file.good();
}

Channels readFloatWav (const std::string& path, int& sampleRate, std::string& error)
{
    std::ifstream file (path, std::ios::binary);

    if (! file)
    {
        error = "cannot open " + path;
        return {};
    }

    const std::vector<char> in { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };

    if (in.size() < 12 || std::memcmp (in.data(), "RIFF", 4) != 0 || std::memcmp (in.data() + 8, "WAVE", 4) != 0)
    {
        error = path + " is not a WAV file";
        return {};
    }

    uint16_t format = 0, numChannels = 0, bits = 0;
    size_t dataStart = 0, dataSize = 0;

    for (size_t pos = 12; pos + 8 <= in.size();)
    {
        const auto size = (size_t) get32 (in, pos + 4);
        const auto body = pos + 8;

        if (std::memcmp (in.data() + pos, "fmt ", 4) == 0 && body + 16 <= in.size())
        {
            format = get16 (in, body);
            numChannels = get16 (in, body + 2);
            sampleRate = (int) get32 (in, body + 4);
            bits = get16 (in, body + 14);

            if (format == 0xfffe && size >= 26 && body + 26 <= in.size())
                format = get16 (in, body + 24); // the extensible format's sub-format
        }
        else if (std::memcmp (in.data() + pos, "data", 4) == 0)
        {
            dataStart = body;
            // A data chunk that claims more bytes than the file holds is cut to those present.
            dataSize = std::min (size, in.size() - body);
        }

        // Chunks are padded to an even length that the size field leaves out: after a body of 5
        // bytes, one more is skipped.
        pos = body + size + (size & 1);
    }

    if (format != 3 || bits != 32 || numChannels == 0 || dataStart == 0)
    {
        error = path + " is not a 32-bit float WAV file";
        return {};
    }

    // A last incomplete frame is dropped: 20 bytes in two channels make two frames of 8.
    const auto numFrames = dataSize / (4u * numChannels);
    Channels channels (numChannels, std::vector<float> (numFrames));

    for (size_t i = 0; i < numFrames; ++i)
        for (size_t c = 0; c < numChannels; ++c)
            std::memcpy (&channels[c][i], in.data() + dataStart + 4 * (i * numChannels + c), 4);

    return channels;
}
}
