/*
 * Reads WAV and AIFF files into a stereo float buffer and writes such a buffer back to disk. Both
 * directions look up the format in the same small registry, built afresh for each call. Reading
 * rejects unsuitable files before allocating samples, and records the file's rate, depth and
 * channel count so that a caller can hand them to the writer. Failures are reported by a false
 * return with the reason in the error string.
 */
#include "AudioFiles.h"

namespace tuvren
{
namespace
{
    /** The formats the tool reads and writes. */
    struct Formats final : public juce::AudioFormatManager
    {
        Formats()
        {
            // The manager takes ownership of the format objects. The flag marks WAV as the default
            // format.
            registerFormat (new juce::WavAudioFormat(), true);
            registerFormat (new juce::AiffAudioFormat(), false);
        }
    };
}

bool readAudioFile (const juce::File& file, LoadedAudio& result, juce::String& error)
{
    // Tested separately so that a wrong path is not reported as an unsupported format.
    if (! file.existsAsFile())
    {
        error = "no such input file: " + file.getFullPathName();
        return false;
    }

    Formats formats;
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
    {
        error = "not a WAV or AIFF file: " + file.getFullPathName();
        return false;
    }

    if (reader->numChannels > 2)
    {
        error = file.getFileName() + " has " + juce::String (reader->numChannels)
              + " channels; only mono and stereo files can be processed";
        return false;
    }

    // AudioBuffer counts its samples in an int, so the length must fit one before the cast below.
    // At 48000 Hz the limit is about 12.4 hours.
    if (reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max())
    {
        error = file.getFileName() + " is too long to process in one piece";
        return false;
    }

    const auto length = (int) reader->lengthInSamples;
    result.channelsInFile = (int) reader->numChannels;
    result.sampleRate = reader->sampleRate;
    result.bitsPerSample = (int) reader->bitsPerSample;
    result.isFloatingPoint = reader->usesFloatingPointData;
    // Two channels even for a mono file, because the rest of the tool works in stereo.
    result.samples.setSize (2, length);

    if (! reader->read (&result.samples, 0, length, 0, true, reader->numChannels > 1))
    {
        error = "could not read the audio of " + file.getFullPathName();
        return false;
    }

    // channelsInFile stays 1 after the duplication, so the caller can still tell that the file was
    // mono.
    if (result.channelsInFile == 1)
        result.samples.copyFrom (1, 0, result.samples, 0, 0, length);

    return true;
}

bool writeAudioFileAtomically (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                               int bitsPerSample, bool floatingPoint, juce::String& error)
{
    Formats formats;
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());

    if (format == nullptr)
    {
        error = "cannot tell the output format from '" + file.getFileName() + "': use .wav, .aif or .aiff";
        return false;
    }

    // Both registered formats reach this point, and the float rule below depends on which one the
    // extension chose.
    const bool isWav = dynamic_cast<juce::WavAudioFormat*> (format) != nullptr;

    if (floatingPoint && ! isWav)
    {
        error = "floating-point output needs a .wav file";
        return false;
    }

    // 32-bit WAV is written as floating point; other formats keep the nearest depth they offer.
    int bits = floatingPoint ? 32 : bitsPerSample;
    const auto depths = format->getPossibleBitDepths();

    // A depth the format lacks becomes 24 where offered, otherwise the last one listed. A 32-bit
    // request for an AIFF file gives 24, since JUCE writes AIFF at 8, 16 or 24 bits.
    if (! depths.contains (bits))
        bits = depths.contains (24) ? 24 : depths.getLast();

    // Its destructor deletes the temporary file, so the early returns below leave nothing behind
    // and the target untouched.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());

        if (! stream->openedOk())
        {
            error = "cannot write to " + file.getParentDirectory().getFullPathName();
            return false;
        }

        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate,
                                                                                  (unsigned int) audio.getNumChannels(),
                                                                                  bits, {}, 0));
        // When no writer is made, the stream still belongs to the unique_ptr and is closed by it.
        // Ownership may be released only after this test.
        if (writer == nullptr)
        {
            error = "cannot write " + juce::String (bits) + "-bit " + format->getFormatName() + " at "
                  + juce::String (sampleRate) + " Hz";
            return false;
        }

        stream.release();   // the writer owns the stream now

        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        {
            error = "writing " + file.getFullPathName() + " failed";
            return false;
        }
    }

    // The scope above has ended, so the writer is destroyed, its header completed and the file
    // closed. Moving it sooner could put an unfinished file in place.
    if (! temporary.overwriteTargetFileWithTemporary())
    {
        error = "could not move the finished output into place at " + file.getFullPathName();
        return false;
    }

    return true;
}
}
