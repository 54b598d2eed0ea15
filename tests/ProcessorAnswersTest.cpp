/*
 * Checks what the processor answers to a host: its fixed properties, its bus layouts, and how its
 * blocks behave around switching off, preparing, empty buffers and bad input. Many tests cannot
 * see the filter memories directly, so they play one more block and compare it with a reference
 * processor whose history is known; equal output means equal memories. Those comparisons need the
 * same sample rate, settings and earlier blocks on both sides, apart from the one thing being
 * tested.
 */
#include "TestSupport.h"

#if JUCE_INTEL
 #include <xmmintrin.h>
#endif

using namespace TestSupport;

TEST (ProcessorAnswers, FreshInstanceAnswersAsTheHostExpects)
{
    TuvrenAudioProcessor p;

    EXPECT_EQ (p.getName(), "XR Tuvren");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    // There is only one program, yet an index beyond it gets the same name.
    EXPECT_EQ (p.getProgramName (5), "Default");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    // The parameter with the ID "bypass" is the plug-in's own switch and is not offered to the
    // host as its bypass; the host's bypass arrives through processBlockBypassed.
    EXPECT_EQ (p.getBypassParameter(), nullptr);

    // Selecting or renaming a program is accepted and changes nothing.
    p.setCurrentProgram (3);
    p.changeProgramName (0, "Renamed");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");

    EXPECT_EQ (p.editorWidth.load(), 220);
    EXPECT_EQ (p.editorHeight.load(), 580);
    EXPECT_FALSE (p.isEffectOff());
}

TEST (ProcessorAnswers, DeclaresOneStereoInputAndOneStereoOutput)
{
    TuvrenAudioProcessor p;

    for (const bool isInput : { true, false })
    {
        SCOPED_TRACE (isInput ? "input" : "output");
        // Stops here if the count is wrong, because the bus pointer is used below without a check.
        ASSERT_EQ (p.getBusCount (isInput), 1);

        const auto* bus = p.getBus (isInput, 0);
        EXPECT_EQ (bus->getName(), isInput ? "Input" : "Output");
        EXPECT_EQ (bus->getDefaultLayout(), juce::AudioChannelSet::stereo());
        EXPECT_TRUE (bus->isEnabledByDefault());
        EXPECT_TRUE (bus->isEnabled());
    }
}

TEST (ProcessorAnswers, EffectOffPassesBlocksUntouchedAndResumesFromItsMemories)
{
    const auto first = StereoSignal::noise (256, 1);
    const auto passed = StereoSignal::noise (256, 2);
    const auto resumed = StereoSignal::noise (256, 3);

    auto p = makePrepared();
    process (*p, first);

    // 0 means the effect is off, and the block must come out bit for bit as it went in.
    setParameter (*p, "bypass", 0.0f);
    EXPECT_TRUE (bitIdentical (process (*p, passed), passed));

    // Switched on again, the filters continue as if the off block had never happened.
    setParameter (*p, "bypass", 1.0f);
    const auto afterOff = process (*p, resumed);

    // The reference never sees the block played while off. Equal output shows that this block
    // neither advanced nor cleared the memories.
    auto reference = makePrepared();
    process (*reference, first);
    EXPECT_TRUE (bitIdentical (afterOff, process (*reference, resumed)));
}

TEST (ProcessorAnswers, PrepareToPlayStartsFromCleanMemories)
{
    const auto block = StereoSignal::noise (128, 7);

    auto used = makePrepared();
    process (*used, StereoSignal::noise (300, 8));
    // The same rate as before, so clearing the memories is the only effect that matters here;
    // anything left of the 300 samples would alter the next block.
    used->prepareToPlay (44100.0, 512);

    auto fresh = makePrepared();
    EXPECT_TRUE (bitIdentical (process (*used, block), process (*fresh, block)));
}

TEST (ProcessorAnswers, OnlyTheFirstTwoChannelsAreProcessed)
{
    auto p = makePrepared();
    juce::AudioBuffer<float> buffer (4, 64);
    juce::Random random (11);

    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 64; ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);

    // A copy made beforehand, since processBlock overwrites the buffer it is given.
    juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;
    p->processBlock (buffer, midi);

    for (int ch = 2; ch < 4; ++ch)
        EXPECT_EQ (std::memcmp (buffer.getReadPointer (ch), original.getReadPointer (ch), 64 * sizeof (float)), 0) << "channel " << ch;

    // The first channel has to change; otherwise a processBlock that did nothing would pass this
    // test.
    EXPECT_NE (std::memcmp (buffer.getReadPointer (0), original.getReadPointer (0), 64 * sizeof (float)), 0);
}

TEST (ProcessorAnswers, ABufferWithoutChannelsIsLeftAlone)
{
    auto p = makePrepared();
    // No channels but 32 samples: there is no channel data to read, whatever the length says.
    juce::AudioBuffer<float> buffer (0, 32);
    juce::MidiBuffer midi;
    p->processBlock (buffer, midi);
    p->processBlockBypassed (buffer, midi);
    // After both calls the processor still answers like a new one, so neither of them touched the
    // memories.
    EXPECT_TRUE (bitIdentical (process (*p, StereoSignal::noise (32, 3)), process (*makePrepared(), StereoSignal::noise (32, 3))));
}

TEST (ProcessorAnswers, AnEmptyBlockLeavesTheMemoriesAlone)
{
    const auto first = StereoSignal::noise (64, 21);
    const auto second = StereoSignal::noise (64, 22);

    auto withEmptyBlock = makePrepared();
    process (*withEmptyBlock, first);
    // A block of no samples, placed between two real ones, must act as if it had not been sent.
    process (*withEmptyBlock, StereoSignal::silence (0));

    auto reference = makePrepared();
    process (*reference, first);

    EXPECT_TRUE (bitIdentical (process (*withEmptyBlock, second), process (*reference, second)));
}

TEST (ProcessorAnswers, NonFiniteInputDoesNotSilenceThePluginForGood)
{
    for (const float poison : { std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (poison);
        auto p = makePrepared();

        auto bad = StereoSignal::noise (64, 31);
        // One bad sample on one side is enough: the filters feed their memories back, so a NaN
        // kept there would spoil every later sample.
        bad.left[10] = poison;
        process (*p, bad);

        // Only the block after the bad one is checked. It has to be finite from its first sample,
        // on both sides.
        const auto recovered = process (*p, StereoSignal::noise (64, 32));

        for (int i = 0; i < recovered.size(); ++i)
            ASSERT_TRUE (std::isfinite (recovered.left[(size_t) i]) && std::isfinite (recovered.right[(size_t) i])) << "sample " << i;
    }
}

TEST (ProcessorAnswers, UnusableSampleRatesKeepThePreviousRate)
{
    auto p = makePrepared (48000.0);
    // The coefficients for 48000 Hz, kept for comparison before the unusable rates are tried.
    const auto expected = p->getBaseCoefficients();

    for (const double rate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity() })
    {
        SCOPED_TRACE (rate);
        // The rates go to the same processor one after another, so each must leave the 48000 Hz
        // coefficients in place for the next.
        p->prepareToPlay (rate, 512);
        EXPECT_EQ (p->getBaseCoefficients().b0, expected.b0);
        EXPECT_EQ (p->getBaseCoefficients().b1, expected.b1);
        EXPECT_TRUE (std::isfinite (p->getOctaveCoefficients().b0));
    }
}

#if JUCE_INTEL
TEST (ProcessorAnswers, FloatingPointControlWordIsRestored)
{
    // Both settings are tried, since switching the effect off may take another way through the
    // processing, and that way has to restore the word too.
    for (const bool effectOn : { true, false })
    {
        SCOPED_TRACE (effectOn ? "effect on" : "effect off");
        auto p = makePrepared();
        setParameter (*p, "bypass", effectOn ? 1.0f : 0.0f);

        // Flush-to-zero off and round-towards-zero on: a word the guard must not keep.
        const auto before = _mm_getcsr();
        // Clears 0x8000, flush-to-zero, and 0x0040, denormals-are-zero, then sets both rounding
        // bits, 0x6000, which means towards zero.
        _mm_setcsr ((before & ~0x8040u) | 0x6000u);
        const auto custom = _mm_getcsr();

        process (*p, StereoSignal::noise (64, 41));
        const auto after = _mm_getcsr();
        // Puts the test's own word back before anything is checked, so that a failure cannot leave
        // the later tests rounding towards zero.
        _mm_setcsr (before);

        // Compares the whole word, including the exception flags that arithmetic sets, and not
        // just the modes changed above.
        EXPECT_EQ (after, custom);
    }
}
#endif

TEST (ProcessorAnswers, LayoutsAreStereoOrAMonoInputAtTheCentre)
{
    using Set = juce::AudioChannelSet;
    struct Row { const char* name; Set in, out; bool supported; };
    // A mono input may go to mono or stereo, while a stereo input needs a stereo output. A
    // disabled bus on either side is refused, and so is 5.1.
    const Row rows[] {
        { "stereo in, stereo out", Set::stereo(), Set::stereo(), true },
        { "mono in, stereo out", Set::mono(), Set::stereo(), true },
        { "mono in, mono out", Set::mono(), Set::mono(), true },
        { "stereo in, mono out", Set::stereo(), Set::mono(), false },
        { "input disabled", Set::disabled(), Set::stereo(), false },
        { "output disabled", Set::stereo(), Set::disabled(), false },
        { "stereo in, 5.1 out", Set::stereo(), Set::create5point1(), false },
        { "5.1 in, 5.1 out", Set::create5point1(), Set::create5point1(), false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TuvrenAudioProcessor p;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (row.in);
        layout.outputBuses.add (row.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), row.supported);
    }
}

TEST (ProcessorAnswers, AMonoInputPlaysOnBothSides)
{
    // As the same signal on both sides of a stereo pair, with the switch on and off and
    // through the host's bypass; a second output channel arrives holding whatever the host's
    // scratch memory held.
    const auto mono = StereoSignal::noise (64, 12).left;
    // What the mono input should amount to: the same samples on left and right, for a stereo
    // reference to play.
    const StereoSignal centred { mono, mono };

    struct Row { const char* name; juce::AudioChannelSet out; bool on, hostBypass; };
    const Row rows[] {
        { "into stereo, on", juce::AudioChannelSet::stereo(), true, false },
        { "into stereo, off", juce::AudioChannelSet::stereo(), false, false },
        { "into stereo, the host's bypass", juce::AudioChannelSet::stereo(), true, true },
        { "into mono, on", juce::AudioChannelSet::mono(), true, false },
        { "into mono, off", juce::AudioChannelSet::mono(), false, false },
        { "into mono, the host's bypass", juce::AudioChannelSet::mono(), true, true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TuvrenAudioProcessor p;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (row.out);
        // The layout has to be taken before prepareToPlay, and a refusal ends the test, since the
        // buffer below is sized for it.
        ASSERT_TRUE (p.setBusesLayout (layout));
        p.prepareToPlay (48000.0, 64);
        setParameter (p, "bypass", row.on ? 1.0f : 0.0f);

        // Sized by the output: two channels for stereo, one for mono. The input shares channel 0
        // with the output.
        juce::AudioBuffer<float> buffer (row.out.size(), 64);
        // Only channel 0 carries input. A second channel is filled with NaN, so if it were read or
        // added to rather than overwritten, NaN would turn up in the output.
        buffer.copyFrom (0, 0, mono.data(), 64);
        if (buffer.getNumChannels() > 1)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (1), std::numeric_limits<float>::quiet_NaN(), 64);

        juce::MidiBuffer midi;
        if (row.hostBypass)
        {
            p.processBlockBypassed (buffer, midi);
        }
        else
        {
            p.processBlock (buffer, midi);
        }

        auto reference = makePrepared (48000.0);
        setParameter (*reference, "bypass", row.on ? 1.0f : 0.0f);
        // Under the host's bypass the input itself is expected on both sides, even though the
        // plug-in's switch is on in those rows. In the others the stereo reference, at the same
        // rate and switch setting, gives the answer.
        const auto expected = row.hostBypass ? centred : process (*reference, centred);

        // Into mono: with the side silent, both sides are the one output.
        EXPECT_EQ (std::memcmp (buffer.getReadPointer (0), (buffer.getNumChannels() == 1 ? expected.right : expected.left).data(), 64 * sizeof (float)), 0);
        EXPECT_EQ (expected.left, expected.right);

        // In stereo the second channel must match as well, which also shows that none of the NaN
        // filling is left.
        if (buffer.getNumChannels() > 1)
            EXPECT_EQ (std::memcmp (buffer.getReadPointer (1), expected.right.data(), 64 * sizeof (float)), 0);
    }
}
