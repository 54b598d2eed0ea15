#pragma once

#include "DecibelGains.h"
#include "SteppedLinearRange.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstring>
#include <optional>

//==============================================================================
/** One second-order filter's coefficients, normalised so that a0 is 1. */
struct AllpassCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

/** The direct-form-I memory of one second-order filter. */
struct AllpassState
{
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

/** A new value of amount or output within a piece: from `offset` on, the parameter holds
    `value`, clamped and snapped as the parameter itself would hold it.
*/
struct GainChange
{
    enum class Gain : uint8_t { amount, output };

    uint32_t offset;
    Gain gain;
    float value;
};

//==============================================================================
class TuvrenAudioProcessor final : public juce::AudioProcessor,
                                   private juce::VST3ClientExtensions
{
public:
    //==============================================================================
    TuvrenAudioProcessor();
    ~TuvrenAudioProcessor() override = default;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==============================================================================
    const juce::String getName() const override         { return "XR Tuvren"; }

    /** Host's set-up thread, never during a block. */
    void prepareToPlay (double newSampleRate, int maximumBlockSize) override;
    /** Host's set-up thread, never during a block. */
    void releaseResources() override                     {}

    using juce::AudioProcessor::processBlock;
    /** Audio thread: allocates nothing, locks nothing. */
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    using juce::AudioProcessor::processBlockBypassed;
    /** Audio thread: the host's own bypass. The input passes through; a mono input reaches
        both outputs, as it does with the effect on.
    */
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    /** Stereo in and out; or a mono input, played as the centre of the stereo image, into a
        stereo or a mono output. Every other layout is refused, so that no channel a host
        chooses stays silent or carries one side only.
    */
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    /** processBlock for a client that flushes denormals itself (ScopedFlushDenormals) around
        a host call that it processes in many pieces: a piece then costs no guard of its own.
    */
    void processWithDenormalsFlushed (juce::AudioBuffer<float>&) noexcept;

    /** processWithDenormalsFlushed for a client's own stereo pair, without a buffer around
        it: the same samples, for less bookkeeping in every piece. The outputs may be the
        inputs; otherwise no output may be the other channel's input.
    */
    void processStereoWithDenormalsFlushed (const float* inLeft, const float* inRight,
                                            float* outLeft, float* outRight, int numSamples) noexcept;

    /** processStereoWithDenormalsFlushed for a piece in which amount or output change at
        the changes' offsets (in time order, each below numSamples). Gives the very samples of
        the piece split at each change with the parameter set there, but in one pass of the
        filters: a host's ramp then costs a lookup per value, not a piece. The parameters
        themselves are left as they are; the client sets them to their last values after.
    */
    void processStereoWithGainChanges (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                       int numSamples, const GainChange* changes, size_t numChanges) noexcept;

    /** Which gain a parameter sets, if it is amount or output. */
    std::optional<GainChange::Gain> gainOf (const juce::AudioProcessorParameter&) const noexcept;

    /** The VST3 client plays the points of amount and output inside a piece through
        processBlockWithPoints, as the CLAP plays its events, rather than splitting at them.
    */
    juce::VST3ClientExtensions* getVST3ClientExtensions() override     { return this; }

    /** Audio thread: an offset in plain units that a CLAP host's modulation adds to amount or
        output (0 for none); false for any other parameter, which is left alone. The parameter
        keeps its own value, which the host reads back, the editor shows and the state saves;
        the audio follows that value plus the offset, clamped and snapped as a value set on
        the parameter would be.
    */
    bool setModulationOffset (const juce::RangedAudioParameter&, double offset) noexcept;
    void clearModulation() noexcept                      { amountOffset = outputOffset = 0.0; }

    /** Whether the filters' memory is exactly zero: then silence in gives silence out, and a
        host may stop calling until the input is not silent any more.
    */
    bool filtersAreAtRest() const noexcept;

    double getTailLengthSeconds() const override         { return 0.0; }
    bool acceptsMidi() const override                    { return false; }
    bool producesMidi() const override                   { return false; }

    //==============================================================================
    /** Message thread. */
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override                      { return true; }

    //==============================================================================
    int getNumPrograms() override                        { return 1; }
    int getCurrentProgram() override                     { return 0; }
    void setCurrentProgram (int) override                {}
    const juce::String getProgramName (int) override     { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    //==============================================================================
    /** Any thread the host saves on, also while blocks run. */
    void getStateInformation (juce::MemoryBlock& destData) override;
    /** Any thread the host restores on, also while blocks run. */
    void setStateInformation (const void* data, int sizeInBytes) override  { restoreState (data, sizeInBytes); }

    /** setStateInformation, telling whether the data held a state it restored: false for
        data it ignored, which changed nothing. A client whose format lets it say that a
        state could not be loaded answers with this.
    */
    bool restoreState (const void* data, int sizeInBytes);

    //==============================================================================
    /** Turns the parameters and the sample rate into this block's coefficients and gains.
        Called for every piece a host's points split a block into, so the usual case, where
        nothing changed, is a comparison and nothing more.
    */
    void updateCoefficients() noexcept
    {
        // The switch's value as stored, not get(): a NaN must leave the effect on.
        const CoefficientInputs now { toneParameter.get(), amountParameter.get(), outputParameter.get(),
                                      bypassParameter.getValue(),
                                      amountOffset, outputOffset, sampleRate };

        if (std::memcmp (&now, &lastCoefficientInputs, sizeof (now)) != 0)
            computeCoefficients (now);
    }

    const AllpassCoefficients& getBaseCoefficients() const noexcept   { return baseCoeffs; }
    const AllpassCoefficients& getOctaveCoefficients() const noexcept { return octaveCoeffs; }
    double getAmountGain() const noexcept                             { return amountGain; }
    double getOutputGain() const noexcept                             { return outputGain; }
    bool isEffectOff() const noexcept                                 { return effectOff; }

    /** Note frequencies of the octave from C3, indexed by the "tone" parameter. */
    static const std::array<double, 12> freqTable;

    /** The names of those notes, as the editor's knob shows them. */
    static const std::array<const char*, 12> noteNames;

    //==============================================================================
    juce::AudioProcessorValueTreeState parameterState;

    // Written by the editor on the message thread, read and written by the state calls
    // on whichever thread the host uses.
    std::atomic<int> editorWidth { 220 };
    std::atomic<int> editorHeight { 580 };

private:
    //==============================================================================
    bool playsPointsInsideBlocks (const juce::AudioProcessorParameter& parameter) const override
    {
        return gainOf (parameter).has_value();
    }

    /** Audio thread: allocates nothing, locks nothing. */
    void processBlockWithPoints (juce::AudioBuffer<float>&, juce::MidiBuffer&, const ParameterPointInBlock*, size_t) override;

    /** The channels the mid/side processing reads and writes in place. */
    struct StereoPair
    {
        float* left = nullptr;
        float* right = nullptr;
    };

    /** Clears the output channels that have no input and gives the buffer's pair: its first
        two channels; for a mono input, the input copied to the second output (mono into
        stereo), or its one channel as both sides (mono into mono: with the side silent, both
        outputs are the same sample). Nothing for a buffer without channels.
    */
    std::optional<StereoPair> prepareBuffer (juce::AudioBuffer<float>&) const noexcept;

    struct CoefficientInputs;

    void computeCoefficients (const CoefficientInputs&) noexcept;
    // Apart, so that a change of gain alone sets up nothing of the filters' computation.
    void computeFilters (int tone) noexcept;
    AllpassCoefficients computeAllpass (double frequency) const noexcept;
    void processMidSide (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numSamples) noexcept;
    static void copyThrough (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numSamples) noexcept;

    void processMidSideWith (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numSamples,
                             double amountGain, double outputGain) noexcept;

    double gainFor (GainChange::Gain, float value) const noexcept;
    void prepareRestoredState (juce::ValueTree& newState) const;

    // The side's base filter keeps its memory negated (see processMidSideWith).
    AllpassState midState, negatedSideBaseState, sideOctaveState;
    double amountOffset = 0.0, outputOffset = 0.0;
    AllpassCoefficients baseCoeffs, octaveCoeffs;
    double amountGain = 1.0;
    double outputGain = 1.0;
    bool effectOff = false;
    double sampleRate = 44100.0;

    // What the coefficients and gains were last computed from: they are computed again only
    // when one of these changes, which gives the same numbers at a fraction of the cost.
    // Compared as bits: the results depend on nothing else, so equal bits give equal numbers
    // (a NaN included), and no padding may lie between the members.
    struct CoefficientInputs
    {
        int tone;
        float amount, output, bypass;
        double amountOffset, outputOffset, sampleRate;
    };

    static_assert (sizeof (CoefficientInputs) == 4 * sizeof (float) + 3 * sizeof (double));

    CoefficientInputs lastCoefficientInputs {};
    bool hasCoefficients = false;

    // Looked up once here rather than by ID on every block. Read from the parameters
    // themselves: a host's points within one block reach them before any listener hears of it.
    const juce::AudioParameterInt& toneParameter;
    const juce::AudioParameterFloat& amountParameter;
    const juce::AudioParameterFloat& outputParameter;
    const juce::AudioProcessorParameter& bypassParameter;

    const DecibelGains amountGains { amountParameter.getNormalisableRange() };
    const DecibelGains outputGains { outputParameter.getNormalisableRange() };

    // For the VST3's points played inside a piece: the value each one leaves in its parameter,
    // computed without the parameter's virtual conversions where they give the same.
    const SteppedLinearRange amountRange = SteppedLinearRange::of (amountParameter);
    const SteppedLinearRange outputRange = SteppedLinearRange::of (outputParameter);
    const bool rangesConvertInline = amountRange.matches (amountParameter) && outputRange.matches (outputParameter);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TuvrenAudioProcessor)
};
