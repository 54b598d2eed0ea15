#pragma once

#include "SteppedLinearRange.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

/** The processor's parameters as our own clients' hosts see them: plain values in each
    parameter's range, both ways.

    A value from the host is set on the audio thread without telling anyone; the listeners
    (the editor, the value-tree state) hear of it later off the audio thread, in
    notifyHostChanges(). A change made inside the plug-in (its editor, a restored state) is
    flagged, for the client to hand to the host.
*/
class HostParameters final : private juce::AudioProcessorListener
{
public:
    explicit HostParameters (juce::AudioProcessor&);
    ~HostParameters() override;

    size_t size() const noexcept                                   { return parameters.size(); }
    juce::RangedAudioParameter& operator[] (size_t index) const    { return *parameters[index]; }

    /** Any thread, the audio thread included: nothing is allocated or locked. NaN and
        infinity carry no value and change nothing; a finite value out of the range is clamped
        to it, and one off the step grid is snapped by the parameter. Returns whether the
        value was taken.
    */
    bool setFromHost (size_t index, double plainValue) noexcept;

    /** The value the parameter would hold after setFromHost (index, plainValue), without
        setting it: for a client that plays a host's changes of value itself, in one pass, and
        sets only the last. Nothing for NaN, infinity or an index out of range. Audio thread:
        for a linear range with steps it costs no virtual call.
    */
    std::optional<float> heldValueOf (size_t index, double plainValue) const noexcept
    {
        if (index >= parameters.size() || ! std::isfinite (plainValue))
            return {};

        const auto& range = linear[index];
        const auto normalised = normalisedOf (index, (float) juce::jlimit ((double) range.start, (double) range.end, plainValue));
        return range.heldInline ? range.stepped.fromNormalised (normalised) : parameters[index]->convertFrom0to1 (normalised);
    }

    /** Whether heldValueOf computes the value itself, as for a linear range without
        conversions of its own, rather than through the parameter's virtual conversions.
    */
    bool computesHeldValueItself (size_t index) const noexcept  { return index < linear.size() && linear[index].heldInline; }

    /** The parameter's current value as a plain value in its range. */
    float getPlainValue (size_t index) const;
    /** A normalised value of the parameter's as a plain value in its range. */
    float plainValueOf (size_t index, float normalisedValue) const    { return parameters[index]->convertFrom0to1 (normalisedValue); }

    /** Tells the listeners of each parameter the host changed since the last call. Off the
        audio thread only.
    */
    void notifyHostChanges();

    /** What a parameter did inside the plug-in since the host last heard of it, in the
        order it happened: gestures begun and ended, and the value a change left.
    */
    struct Change
    {
        enum class Step : uint8_t { gestureBegin, value, gestureEnd };

        std::array<Step, 4> steps {};
        size_t numSteps = 0;
        /** The value the last change inside left, normalised: what the user set, even where
            the host has set the parameter since.
        */
        float normalisedValue = 0.0f;

        const Step* begin() const noexcept                 { return steps.data(); }
        const Step* end() const noexcept                   { return steps.data() + numSteps; }
    };

    /** Calls back with each parameter changed inside the plug-in since the last call, and
        forgets it. The steps keep their order: a gesture ended and a new one begun between
        two calls reach the host as the end, then the begin. One caller at a time; allocates
        nothing, so the audio thread may call it.
    */
    template <typename Callback>
    void forEachChangeInside (Callback&& callback)
    {
        for (size_t i = 0; i < parameters.size(); ++i)
            if (const auto bits = changedInside[i].fetch_and (gestureOpenBit, std::memory_order_acq_rel); (bits & changeBits) != 0)
                callback (i, changeOf (i, bits));
    }

    bool hasChangesInside() const noexcept;

    /** While one exists, the changes its thread makes are the host's, not made inside the
        plug-in, and are not flagged: for a state the host restores and reads back itself.
    */
    class ScopedChangesFromHost final
    {
    public:
        ScopedChangesFromHost();
        ~ScopedChangesFromHost();

    private:
        const bool previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedChangesFromHost)
    };

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void flagInside (int index, uint32_t bits) noexcept;
    void flagGestureInside (int index, bool begins) noexcept;
    Change changeOf (size_t index, uint32_t bits) noexcept;

    float normalisedOf (size_t index, float clamped) const noexcept
    {
        // As NormalisableRange::convertTo0to1 computes it for a linear range.
        const auto& range = linear[index];
        return range.applies ? juce::jlimit (0.0f, 1.0f, (clamped - range.start) / (range.end - range.start))
                             : parameters[index]->convertTo0to1 (clamped);
    }

    // What happened since the last call, and whether a gesture is open now: set together,
    // so that the caller can tell the order of an end and a begin it finds together.
    enum : uint32_t { valueBit = 1, gestureBeganBit = 2, gestureEndedBit = 4, gestureOpenBit = 8,
                      changeBits = valueBit | gestureBeganBit | gestureEndedBit };

    juce::AudioProcessor& processor;
    std::vector<juce::RangedAudioParameter*> parameters;

    // Each parameter's range as plain numbers, for the audio thread: a linear range's
    // normalised value computed here is the one its own conversion gives, without the
    // virtual calls; other ranges go through the conversion.
    struct Linear
    {
        float start, end;
        bool applies;

        // The range's own conversion back from the normalised value, where it is a plain
        // stepped linear one (checked when made); others go through the parameter's.
        SteppedLinearRange stepped;
        bool heldInline = false;
    };

    std::vector<Linear> linear;
    std::unique_ptr<std::atomic<bool>[]> changedByHost;
    std::unique_ptr<std::atomic<uint32_t>[]> changedInside;
    std::unique_ptr<std::atomic<float>[]> valueSetInside;
    // Whether the host was last told of an open gesture: the caller's alone.
    std::vector<bool> gestureOpenForHost;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostParameters)
};
