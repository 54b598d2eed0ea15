/*
 * Stores per-channel sample vectors as a RIFF/WAVE file and loads a float file back into the same
 * shape. Samples are separate per channel in memory and interleaved frame by frame on disk. The
 * writer puts a fixed 44-byte header before the samples, builds everything in memory and then
 * replaces the target file. The reader walks the chunks in file order, keeps what the format chunk
 * says and returns at the first data chunk, so the format must come before the data.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Just enough of the WAV format for the render tests: 32-bit float or 16-bit integer
    samples written, 32-bit float read. The test binary links the plug-in's own code, which
    has no audio file support of its own.
*/
namespace WavFile
{
    using Channels = std::vector<std::vector<float>>;

    // Needs at least one channel, and the others at least as long as the first, whose length sets
    // the frame count.
    inline bool write (const juce::File& file, const Channels& channels, int sampleRate, bool asFloat)
    {
        const auto numChannels = (int) channels.size();
        const auto numFrames = (int) channels[0].size();
        const int bytesPerSample = asFloat ? 4 : 2;
        const int dataSize = numFrames * numChannels * bytesPerSample;

        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 8 + 16 for the format chunk and
        // 8 for the data header make 36.
        out.writeInt (36 + dataSize);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort ((short) (asFloat ? 3 : 1));
        out.writeShort ((short) numChannels);
        out.writeInt (sampleRate);
        out.writeInt (sampleRate * numChannels * bytesPerSample);
        out.writeShort ((short) (numChannels * bytesPerSample));
        out.writeShort ((short) (bytesPerSample * 8));
        out.write ("data", 4);
        out.writeInt (dataSize);

        for (int i = 0; i < numFrames; ++i)
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const float s = channels[(size_t) ch][(size_t) i];

                // Floats go out unclamped. Integers saturate instead of wrapping: 1.0 gives 32767,
                // and 1.5 gives 32767 too.
                if (asFloat)
                    out.writeFloat (s);
                else
                    out.writeShort ((short) juce::jlimit (-32768, 32767, juce::roundToInt (s * 32767.0f)));
            }

        return file.replaceWithData (out.getData(), out.getDataSize());
    }

    /** Reads a 32-bit float WAV; returns no channels if the file is anything else. */
    inline Channels readFloat (const juce::File& file, int* sampleRate = nullptr)
    {
        juce::MemoryBlock data;
        if (! file.loadFileAsData (data) || data.getSize() < 44)
            return {};

        // The stream reads from data's own memory without copying it, so data must outlive it.
        juce::MemoryInputStream in (data, false);
        char id[5] = {};
        in.read (id, 4);
        if (juce::String (id) != "RIFF") return {};
        in.readInt();
        in.read (id, 4);
        if (juce::String (id) != "WAVE") return {};

        int numChannels = 0, bits = 0, format = 0;

        while (! in.isExhausted())
        {
            in.read (id, 4);
            const auto size = in.readInt();
            // Chunks are padded to an even length: a size of 5 moves on by 6 bytes.
            const auto next = in.getPosition() + size + (size & 1);

            if (juce::String (id) == "fmt ")
            {
                format = in.readShort();
                numChannels = in.readShort();
                const auto rate = in.readInt();
                if (sampleRate != nullptr) *sampleRate = rate;
                in.readInt();
                in.readShort();
                bits = in.readShort();

                // WAVE_FORMAT_EXTENSIBLE keeps the real format in its sub-format GUID.
                if (format == 0xFFFE && size >= 40)
                {
                    in.readShort();
                    in.readShort();
                    in.readInt();
                    format = in.readShort();
                }
            }
            else if (juce::String (id) == "data")
            {
                // Also catches a data chunk with no format chunk before it: numChannels is then
                // still 0 and must not reach the division below.
                if (format != 3 || bits != 32 || numChannels <= 0)
                    return {};

                const auto numFrames = size / (4 * numChannels);
                Channels channels ((size_t) numChannels, std::vector<float> ((size_t) numFrames));

                for (int i = 0; i < numFrames; ++i)
                    for (int ch = 0; ch < numChannels; ++ch)
                        channels[(size_t) ch][(size_t) i] = in.readFloat();

                return channels;
            }

            in.setPosition (next);
        }

        return {};
    }
}
