#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "ScopedFlushDenormals.h"
#include "StateTextGuard.h"

#include <cmath>
#include <cstring>
#include <utility>

//==============================================================================
const std::array<double, 12> TuvrenAudioProcessor::freqTable {
    130.81, 138.59, 146.83, 155.56, 164.81, 174.61,
    185.0, 196.0, 207.65, 220.0, 233.08, 246.94
};

const std::array<const char*, 12> TuvrenAudioProcessor::noteNames {
    "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"
};

//==============================================================================
namespace
{
    /** A value with a modulation offset, as the parameter would hold it were the sum its
        value: clamped to the range, then through its normalised value and back, which snaps it
        to the steps.
    */
    float modulated (const juce::AudioParameterFloat& parameter, float value, double offset) noexcept
    {
        const auto& range = parameter.getNormalisableRange();
        const auto clamped = (float) juce::jlimit ((double) range.start, (double) range.end, (double) value + offset);
        return parameter.convertFrom0to1 (parameter.convertTo0to1 (clamped));
    }

    template <typename Parameter>
    const Parameter& getParameterOfType (juce::AudioProcessorValueTreeState& state, juce::StringRef id)
    {
        auto* parameter = dynamic_cast<Parameter*> (state.getParameter (id));
        jassert (parameter != nullptr);
        return *parameter;
    }
}

TuvrenAudioProcessor::TuvrenAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameterState (*this, nullptr, "Parameters", createParameterLayout()),
      toneParameter (getParameterOfType<juce::AudioParameterInt> (parameterState, "tone")),
      amountParameter (getParameterOfType<juce::AudioParameterFloat> (parameterState, "amount")),
      outputParameter (getParameterOfType<juce::AudioParameterFloat> (parameterState, "output")),
      bypassParameter (getParameterOfType<juce::AudioParameterBool> (parameterState, "bypass"))
{
}

juce::AudioProcessorValueTreeState::ParameterLayout TuvrenAudioProcessor::createParameterLayout()
{
    return {
        std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "tone", 1 }, "Tone", 0, 11, 9),
        std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "amount", 1 }, "Amount",
                                                     juce::NormalisableRange<float> (-20.0f, 0.0f, 0.1f), -18.0f),
        std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "output", 1 }, "Output",
                                                     juce::NormalisableRange<float> (-20.0f, 20.0f, 0.1f), 0.0f),
        std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", true)
    };
}

//==============================================================================
void TuvrenAudioProcessor::prepareToPlay (double newSampleRate, int)
{
    // A host that reports no usable rate would otherwise turn every coefficient into NaN.
    if (std::isfinite (newSampleRate) && newSampleRate > 0.0)
        sampleRate = newSampleRate;

    midState = {};
    negatedSideBaseState = {};
    sideOctaveState = {};

    updateCoefficients();
}

void TuvrenAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const ScopedFlushDenormals noDenormals;
    processWithDenormalsFlushed (buffer);
}

void TuvrenAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    prepareBuffer (buffer);
}

bool TuvrenAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();

    return (out == stereo && (in == stereo || in == mono)) || (out == mono && in == mono);
}

std::optional<TuvrenAudioProcessor::StereoPair> TuvrenAudioProcessor::prepareBuffer (juce::AudioBuffer<float>& buffer) const noexcept
{
    // Output channels without an input channel arrive holding whatever was in the host's
    // scratch memory; they must not leave that way.
    const auto numInputs = getTotalNumInputChannels();
    const auto outputOnlyEnd = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());

    for (int channel = numInputs; channel < outputOnlyEnd; ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());

    if (buffer.getNumChannels() == 0)
        return {};

    auto* const left = buffer.getWritePointer (0);

    if (buffer.getNumChannels() == 1)
        return StereoPair { left, left };

    // A mono track: its one channel is the centre of the image, on both sides.
    if (numInputs == 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());

    return StereoPair { left, buffer.getWritePointer (1) };
}

void TuvrenAudioProcessor::processWithDenormalsFlushed (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto pair = prepareBuffer (buffer);
    updateCoefficients();

    if (effectOff || ! pair.has_value())
        return;

    processMidSide (pair->left, pair->right, pair->left, pair->right, buffer.getNumSamples());
}

void TuvrenAudioProcessor::processStereoWithDenormalsFlushed (const float* inLeft, const float* inRight,
                                                              float* outLeft, float* outRight, int numSamples) noexcept
{
    updateCoefficients();

    if (effectOff)
        copyThrough (inLeft, inRight, outLeft, outRight, numSamples);
    else
        processMidSide (inLeft, inRight, outLeft, outRight, numSamples);
}

void TuvrenAudioProcessor::copyThrough (const float* inLeft, const float* inRight,
                                        float* outLeft, float* outRight, int numSamples) noexcept
{
    if (outLeft != inLeft)
        std::memcpy (outLeft, inLeft, (size_t) numSamples * sizeof (float));

    if (outRight != inRight)
        std::memcpy (outRight, inRight, (size_t) numSamples * sizeof (float));
}

void TuvrenAudioProcessor::processStereoWithGainChanges (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                                         int numSamples, const GainChange* changes, size_t numChanges) noexcept
{
    updateCoefficients();

    if (effectOff)
    {
        copyThrough (inLeft, inRight, outLeft, outRight, numSamples);
        return;
    }

    // One pass of the filters per stretch of constant gains, with the coefficients, the
    // parameters and the checks of a piece done once for them all.
    auto amount = amountGain, output = outputGain;
    int position = 0;

    for (size_t i = 0; i < numChanges; ++i)
    {
        const auto& change = changes[i];

        if (const auto end = (int) std::min (change.offset, (uint32_t) numSamples); end > position)
        {
            processMidSideWith (inLeft + position, inRight + position, outLeft + position, outRight + position,
                                end - position, amount, output);
            position = end;
        }

        (change.gain == GainChange::Gain::amount ? amount : output) = gainFor (change.gain, change.value);
    }

    if (numSamples > position)
        processMidSideWith (inLeft + position, inRight + position, outLeft + position, outRight + position,
                            numSamples - position, amount, output);
}

void TuvrenAudioProcessor::processBlockWithPoints (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&,
                                                   const ParameterPointInBlock* points, size_t numPoints)
{
    const ScopedFlushDenormals noDenormals;
    const auto pair = prepareBuffer (buffer);

    if (! pair.has_value())
    {
        updateCoefficients();
        return;
    }

    auto* const left = pair->left;
    auto* const right = pair->right;
    const auto numSamples = buffer.getNumSamples();

    // Handed over in batches; each batch after the first starts from the values the one
    // before it left, as changes at its first sample.
    std::array<GainChange, 64> changes;
    size_t numChanges = 0;
    std::optional<float> lastAmount, lastOutput;
    int start = 0;

    for (size_t i = 0; i < numPoints; ++i)
    {
        const auto& point = points[i];
        const auto gain = gainOf (*point.parameter);

        if (! gain.has_value() || ! std::isfinite (point.normalisedValue))
            continue;

        // What setValue would leave in the parameter.
        const auto held = ! rangesConvertInline ? static_cast<const juce::RangedAudioParameter*> (point.parameter)->convertFrom0to1 (point.normalisedValue)
                        : (*gain == GainChange::Gain::amount ? amountRange : outputRange).fromNormalised (point.normalisedValue);
        const auto offset = juce::jlimit (start, numSamples, point.sampleOffset);

        if (numChanges == changes.size())
        {
            processStereoWithGainChanges (left + start, right + start, left + start, right + start, offset - start,
                                          changes.data(), numChanges);
            numChanges = 0;
            start = offset;

            if (lastAmount.has_value())
                changes[numChanges++] = { 0, GainChange::Gain::amount, *lastAmount };

            if (lastOutput.has_value())
                changes[numChanges++] = { 0, GainChange::Gain::output, *lastOutput };
        }

        changes[numChanges++] = { (uint32_t) (offset - start), *gain, held };
        (*gain == GainChange::Gain::amount ? lastAmount : lastOutput) = held;
    }

    processStereoWithGainChanges (left + start, right + start, left + start, right + start, numSamples - start,
                                  changes.data(), numChanges);
}

double TuvrenAudioProcessor::gainFor (GainChange::Gain gain, float value) const noexcept
{
    const auto isAmount = gain == GainChange::Gain::amount;
    const auto offset = isAmount ? amountOffset : outputOffset;
    const auto& gains = isAmount ? amountGains : outputGains;

    // Without modulation, the usual case, it is one lookup.
    return gains (juce::exactlyEqual (offset, 0.0) ? value : modulated (isAmount ? amountParameter : outputParameter, value, offset));
}

std::optional<GainChange::Gain> TuvrenAudioProcessor::gainOf (const juce::AudioProcessorParameter& parameter) const noexcept
{
    if (&parameter == &amountParameter)
        return GainChange::Gain::amount;

    if (&parameter == &outputParameter)
        return GainChange::Gain::output;

    return {};
}

//==============================================================================
bool TuvrenAudioProcessor::setModulationOffset (const juce::RangedAudioParameter& parameter, double offset) noexcept
{
    if (! std::isfinite (offset))
        return false;

    if (&parameter == &amountParameter)
        amountOffset = offset;
    else if (&parameter == &outputParameter)
        outputOffset = offset;
    else
        return false;

    return true;
}

bool TuvrenAudioProcessor::filtersAreAtRest() const noexcept
{
    const auto atRest = [] (const AllpassState& s)
    {
        return juce::exactlyEqual (s.x1, 0.0) && juce::exactlyEqual (s.x2, 0.0)
            && juce::exactlyEqual (s.y1, 0.0) && juce::exactlyEqual (s.y2, 0.0);
    };

    return atRest (midState) && atRest (negatedSideBaseState) && atRest (sideOctaveState);
}

//==============================================================================
void TuvrenAudioProcessor::computeCoefficients (const CoefficientInputs& now) noexcept
{
    // Each result is computed again only when its own inputs changed: automation usually
    // moves one parameter at a time, often many times a block. NaN never compares equal, so
    // a NaN value is simply computed again.
    auto& last = lastCoefficientInputs;
    const auto all = ! hasCoefficients;

    if (all || now.tone != last.tone || ! juce::exactlyEqual (now.sampleRate, last.sampleRate))
        computeFilters (now.tone);

    if (all || ! juce::exactlyEqual (now.amount, last.amount) || ! juce::exactlyEqual (now.amountOffset, last.amountOffset))
        amountGain = gainFor (GainChange::Gain::amount, now.amount);

    if (all || ! juce::exactlyEqual (now.output, last.output) || ! juce::exactlyEqual (now.outputOffset, last.outputOffset))
        outputGain = gainFor (GainChange::Gain::output, now.output);

    effectOff = 0.5f > now.bypass;
    last = now;
    hasCoefficients = true;
}

void TuvrenAudioProcessor::computeFilters (int tone) noexcept
{
    // The parameter holds a whole note, 0..11; the clamp only keeps the table index safe.
    const double frequency = freqTable[(size_t) juce::jlimit (0, 11, tone)];

    baseCoeffs = computeAllpass (frequency);
    octaveCoeffs = computeAllpass (frequency + frequency);
}

AllpassCoefficients TuvrenAudioProcessor::computeAllpass (double frequency) const noexcept
{
    const double w = frequency * 6.283185307179586 / sampleRate;
    const double s = std::sin (w);
    const double c = std::cos (w);
    const double alpha = s / 1.414;
    const double d = 1.0 + alpha;

    AllpassCoefficients result;
    result.b0 = (1.0 - alpha) / d;
    result.b1 = (c * -2.0) / d;
    result.b2 = 1.0;
    result.a1 = result.b1;
    result.a2 = result.b0;
    return result;
}

//==============================================================================
namespace
{
    /** The direct form I step, y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, with the all-pass's
        own identities: b2 is 1 (its product is x2 itself) and a1, a2 are b1, b0. The same
        operations in the same order give the same bits, with two coefficients where the
        loop would otherwise hold five of each filter and spill them.
    */
    inline double allpassStep (const AllpassCoefficients& c, AllpassState& s, double x) noexcept
    {
        const double y = c.b0 * x + c.b1 * s.x1 + s.x2 - c.b1 * s.y1 - c.b0 * s.y2;
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        return y;
    }

    /** Whether no NaN or infinity has reached the filter's memory. One in an input makes that
        sample's output non-finite (b0 is never zero), and a non-finite output makes the next
        one non-finite too (nor is a2), whatever else is summed: the newest output alone tells.
    */
    bool isFinite (const AllpassState& s) noexcept
    {
        return std::isfinite (s.y1);
    }

    /** With silence in, a filter rings down until its rounding holds it cycling just above the
        smallest normal double (about 1e-306, at the lowest notes and at high rates) for ever.
        Memory that small is lost in any float output and in the next input's arithmetic: it is
        let go, so that silence leaves the filter exactly at rest.
    */
    void settleIfSilent (AllpassState& s) noexcept
    {
        constexpr double negligible = 1.0e-300;

        if (juce::exactlyEqual (s.x1, 0.0) && juce::exactlyEqual (s.x2, 0.0)
            && std::abs (s.y1) < negligible && std::abs (s.y2) < negligible)
            s.y1 = s.y2 = 0.0;
    }
}

void TuvrenAudioProcessor::processMidSide (const float* inLeft, const float* inRight,
                                           float* outLeft, float* outRight, int numSamples) noexcept
{
    processMidSideWith (inLeft, inRight, outLeft, outRight, numSamples, amountGain, outputGain);
}

void TuvrenAudioProcessor::processMidSideWith (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                               int numSamples, double amountG, double outputG) noexcept
{
    // Locals let the compiler keep the whole filter state in registers for the block.
    auto mid = midState;
    auto negatedSideBase = negatedSideBaseState;
    auto sideOctave = sideOctaveState;
    const auto base = baseCoeffs;
    const auto octave = octaveCoeffs;

    for (int i = 0; i < numSamples; ++i)
    {
        // Both read before either is written: the outputs may be the inputs.
        const double l = (double) inLeft[i];
        const double r = (double) inRight[i];
        const double midIn = (l + r) * 0.5;
        const double sideIn = (l - r) * 0.5;

        // The side's base filter is fed the negated side. Rounding is symmetric, so a filter
        // with negated memory fed the side itself gives exactly the negated output, and
        // (n + o) is exactly (o - negatedN): the same samples without the sign flip.
        const double m = allpassStep (base, mid, midIn);
        const double o = allpassStep (octave, sideOctave, sideIn);
        const double negatedN = allpassStep (base, negatedSideBase, sideIn);

        const double midOut = m * amountG + midIn;
        const double sideOut = (o - negatedN) * amountG + sideIn;

        outLeft[i] = (float) ((midOut + sideOut) * outputG);
        outRight[i] = (float) ((midOut - sideOut) * outputG);
    }

    // One NaN or infinity in the input would otherwise stay in the feedback path until the
    // next prepareToPlay and silence the plug-in for good.
    if (! (isFinite (mid) && isFinite (negatedSideBase) && isFinite (sideOctave)))
        mid = negatedSideBase = sideOctave = {};

    settleIfSilent (mid);
    settleIfSilent (negatedSideBase);
    settleIfSilent (sideOctave);

    midState = mid;
    negatedSideBaseState = negatedSideBase;
    sideOctaveState = sideOctave;
}

//==============================================================================
namespace
{
    /** XML forbids an attribute twice in one tag, and JUCE's value tree would keep both while
        writing back only the last: such a state would not restore the way it saves.
    */
    bool hasRepeatedAttributes (const juce::XmlElement& root)
    {
        std::vector<const juce::XmlElement*> pending { &root };

        while (! pending.empty())
        {
            const auto* element = pending.back();
            pending.pop_back();

            for (int i = 0; i < element->getNumAttributes(); ++i)
                for (int j = i + 1; j < element->getNumAttributes(); ++j)
                    if (element->getAttributeName (i) == element->getAttributeName (j))
                        return true;

            for (const auto* child : element->getChildIterator())
                pending.push_back (child);
        }

        return false;
    }
}

//==============================================================================
juce::AudioProcessorEditor* TuvrenAudioProcessor::createEditor()
{
    return new TuvrenAudioProcessorEditor (*this);
}

//==============================================================================
void TuvrenAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameterState.copyState().createXml())
    {
        xml->setAttribute ("editorWidth", editorWidth.load (std::memory_order_relaxed));
        xml->setAttribute ("editorHeight", editorHeight.load (std::memory_order_relaxed));
        copyXmlToBinary (*xml, destData);
    }
}

bool TuvrenAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    // A project file may be corrupt or hostile, and the XML parser recurses once per level.
    if (! StateTextGuard::isSafeToParse (data, sizeInBytes))
        return false;

    auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || hasRepeatedAttributes (*xml))
        return false;

    editorWidth.store (xml->getIntAttribute ("editorWidth"), std::memory_order_relaxed);
    editorHeight.store (xml->getIntAttribute ("editorHeight"), std::memory_order_relaxed);

    auto newState = juce::ValueTree::fromXml (*xml);
    prepareRestoredState (newState);
    parameterState.replaceState (newState);
    return true;
}

void TuvrenAudioProcessor::prepareRestoredState (juce::ValueTree& newState) const
{
    juce::StringArray ids;

    for (auto* param : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            ids.add (ranged->getParameterID());

    ids.sort (false);

    // A value that is not a number reads as 0. Left alone, the text "nan" would pass the
    // range clamps as NaN and become the parameter's value, and the audio with it.
    for (auto child : newState)
        if (ids.contains (child["id"].toString()) && child.hasProperty ("value")
             && std::isnan ((float) child["value"]))
            child.setProperty ("value", 0.0, nullptr);

    // The value-tree state would append an empty child for a parameter that a state does not
    // mention and so reset it to its default; appending one that carries the current value
    // keeps the parameter as it is. Appended in ID order, as the value-tree state does.
    for (const auto& id : ids)
    {
        if (newState.getChildWithProperty ("id", id).isValid())
            continue;

        juce::ValueTree child ("PARAM");
        child.setProperty ("id", id, nullptr);
        child.setProperty ("value", parameterState.getRawParameterValue (id)->load(), nullptr);
        newState.appendChild (child, nullptr);
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TuvrenAudioProcessor();
}
