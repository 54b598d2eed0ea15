// What one stereo frame costs in processBlock, beside two references measured in the same
// run: the same arithmetic with all state in registers (the limit of the computation), and
// the same signal flow built from juce::dsp::IIR::Filter<double>.

#include "BenchmarkSupport.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
    // The fixed seed gives every benchmark with the same length the same noise. nextFloat runs
    // from 0 to 1, so the samples lie between -0.25 and 0.25: 0.5 becomes 0.
    juce::AudioBuffer<float> noiseBuffer (int numSamples)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        juce::Random random (1);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);

        return buffer;
    }

    // A stereo frame counts as one item, not two, so the items per second in the table are frames
    // per second.
    void setFrameCounters (benchmark::State& state, int framesPerIteration)
    {
        state.SetItemsProcessed ((int64_t) state.iterations() * framesPerIteration);
    }

    //==============================================================================
    void processBlock (benchmark::State& state)
    {
        const auto n = (int) state.range (0);
        TuvrenAudioProcessor processor;
        // The block size announced here is the length of the buffer below, so processBlock is
        // never handed more samples than it was prepared for.
        processor.prepareToPlay (48000.0, n);
        auto buffer = noiseBuffer (n);
        const auto original = buffer;
        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            processor.processBlock (buffer, midi);
            // The first call makes the compiler treat the sample pointer as used, and
            // ClobberMemory makes it treat memory as read and written, so that the stores to the
            // buffer cannot be dropped as unused work.
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        setFrameCounters (state, n);
    }

    /** processBlock while the host automates a parameter on every block, so that the
        coefficients are computed every block: what every block cost before they were kept.
    */
    void processBlockAutomated (benchmark::State& state)
    {
        const auto n = (int) state.range (0);
        TuvrenAudioProcessor processor;
        processor.prepareToPlay (48000.0, n);
        auto buffer = noiseBuffer (n);
        juce::MidiBuffer midi;
        // Looked up once, so that the search by ID stays out of the timing. The ID has to name a
        // parameter of the processor, because getRawParameterValue returns null for an unknown
        // one.
        auto* amount = processor.parameterState.getRawParameterValue ("amount");
        bool flip = false;

        for (auto _ : state)
        {
            // flip turns true first, so the stored values run -17.9, -18.0, -17.9 and so on, and
            // each block finds a value different from the last one stored. Writing the atomic
            // directly notifies no listeners, so the timing holds no cost of that kind.
            amount->store ((flip = ! flip) ? -17.9f : -18.0f);
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        setFrameCounters (state, n);
    }

    //==============================================================================
    struct Coefficients { double b0, b1, b2, a1, a2; };

    /** The specified arithmetic with every coefficient, gain and memory in a local. */
    void referenceLoop (benchmark::State& state)
    {
        const auto n = (int) state.range (0);
        auto buffer = noiseBuffer (n);
        // In each set b0 equals a2, b1 equals a1 and b2 is 1, the mirrored form of an all-pass: it
        // turns the phase and leaves the level at every frequency alone. A change to one
        // coefficient needs the same change to its twin.
        const Coefficients base { 0.97, -1.96, 1.0, -1.96, 0.97 }, octave { 0.94, -1.93, 1.0, -1.93, 0.94 };
        // The filter memories live outside the timed loop, so the filters run on from one block to
        // the next instead of starting from silence.
        double mx1 = 0, mx2 = 0, my1 = 0, my2 = 0, ox1 = 0, ox2 = 0, oy1 = 0, oy2 = 0, nx1 = 0, nx2 = 0, ny1 = 0, ny2 = 0;
        double amountGain = 0.12589254117941673, outputGain = 1.0;

        for (auto _ : state)
        {
            // Makes the compiler assume that the gains may have changed. Otherwise it could fold
            // them in as constants and drop the multiplication by an outputGain of 1.0, and the
            // loop would do less work than it stands for.
            benchmark::DoNotOptimize (amountGain);
            benchmark::DoNotOptimize (outputGain);
            auto* left = buffer.getWritePointer (0);
            auto* right = buffer.getWritePointer (1);

            for (int i = 0; i < n; ++i)
            {
                const double l = left[i], r = right[i];
                // With l = 0.2 and r = 0.1, mid is 0.15 and side is 0.05; their sum gives back l
                // and their difference r, which is how the outputs are formed below.
                const double mid = (l + r) * 0.5, side = (l - r) * 0.5;

                const double m = base.b0 * mid + base.b1 * mx1 + base.b2 * mx2 - base.a1 * my1 - base.a2 * my2;
                // The order matters: each older memory takes the newer one's value before that is
                // overwritten. The output has to be computed first, since it needs the memories of
                // the two previous frames.
                mx2 = mx1; mx1 = mid; my2 = my1; my1 = m;
                const double o = octave.b0 * side + octave.b1 * ox1 + octave.b2 * ox2 - octave.a1 * oy1 - octave.a2 * oy2;
                ox2 = ox1; ox1 = side; oy2 = oy1; oy1 = o;
                // The side signal enters the base filter negated and the octave filter as it is.
                // For a constant side both filters settle at a gain of 1, so nOut and o cancel and
                // sideOut comes back to side; what remains elsewhere comes from the difference
                // between the two phase shifts.
                const double nIn = -side;
                const double nOut = base.b0 * nIn + base.b1 * nx1 + base.b2 * nx2 - base.a1 * ny1 - base.a2 * ny2;
                nx2 = nx1; nx1 = nIn; ny2 = ny1; ny1 = nOut;

                // The filtered signal is added to the dry one: a constant mid of 0.5 settles at
                // 0.5 * 0.1259 + 0.5, about 0.563.
                const double midOut = m * amountGain + mid;
                const double sideOut = (nOut + o) * amountGain + side;
                left[i] = (float) ((midOut + sideOut) * outputGain);
                right[i] = (float) ((midOut - sideOut) * outputGain);
            }

            benchmark::ClobberMemory();
        }

        setFrameCounters (state, n);
    }

    //==============================================================================
    /** The same signal flow as a JUCE developer would first write it with juce::dsp. */
    void juceDspFilters (benchmark::State& state)
    {
        using Filter = juce::dsp::IIR::Filter<double>;
        using Coeffs = juce::dsp::IIR::Coefficients<double>;

        const auto n = (int) state.range (0);
        auto buffer = noiseBuffer (n);
        Filter midFilter, sideBaseFilter, sideOctaveFilter;
        // One channel each, because every filter processes a single mid or side signal rather than
        // a stereo pair.
        juce::dsp::ProcessSpec spec { 48000.0, (juce::uint32) n, 1 };

        for (auto* f : { &midFilter, &sideBaseFilter, &sideOctaveFilter })
            f->prepare (spec);

        for (auto _ : state)
        {
            // Coefficients are set per block, as the processor recomputes them per block.
            const auto base = Coeffs::makeAllPass (48000.0, 220.0, 0.707);
            // makeAllPass creates a new reference-counted object on each call, so the timing
            // includes its allocation. That cost is spread over n frames and weighs most at n =
            // 32.
            const auto octave = Coeffs::makeAllPass (48000.0, 440.0, 0.707);
            // Both base filters point to the same coefficients object, but each keeps its own
            // memories, which they need because one is fed mid and the other the negated side.
            midFilter.coefficients = base;
            sideBaseFilter.coefficients = base;
            sideOctaveFilter.coefficients = octave;
            const double amountGain = juce::Decibels::decibelsToGain (-18.0), outputGain = 1.0;

            auto* left = buffer.getWritePointer (0);
            auto* right = buffer.getWritePointer (1);

            for (int i = 0; i < n; ++i)
            {
                // The cast comes before the addition, so that the sum is formed in double
                // precision.
                const double mid = ((double) left[i] + right[i]) * 0.5, side = ((double) left[i] - right[i]) * 0.5;
                const double midOut = midFilter.processSample (mid) * amountGain + mid;
                const double sideOut = (sideBaseFilter.processSample (-side) + sideOctaveFilter.processSample (side)) * amountGain + side;
                left[i] = (float) ((midOut + sideOut) * outputGain);
                right[i] = (float) ((midOut - sideOut) * outputGain);
            }

            benchmark::ClobberMemory();
        }

        setFrameCounters (state, n);
    }

    //==============================================================================
    /** The per-block update with no parameter change (argument 0), and with one on every
        call (argument 1), which computes everything as every block did before.
    */
    void updateCoefficients (benchmark::State& state)
    {
        TuvrenAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        auto* amount = processor.parameterState.getRawParameterValue ("amount");
        const bool changing = state.range (0) != 0;
        bool flip = false;

        for (auto _ : state)
        {
            if (changing)
                amount->store ((flip = ! flip) ? -17.9f : -18.0f);

            // Called directly, without processBlock, so that the figure holds the update alone and
            // no audio work.
            processor.updateCoefficients();
            benchmark::DoNotOptimize (processor.getBaseCoefficients());
        }
    }
}

// The summary looks these runs up as name/argument. A size missing from any of the four lists
// leaves that size's row out of the summary.
BENCHMARK (processBlock)->Arg (32)->Arg (256)->Arg (4096);
BENCHMARK (processBlockAutomated)->Arg (32)->Arg (256)->Arg (4096);
BENCHMARK (referenceLoop)->Arg (32)->Arg (256)->Arg (4096);
BENCHMARK (juceDspFilters)->Arg (32)->Arg (256)->Arg (4096);
BENCHMARK (updateCoefficients)->Arg (0)->Arg (1);
