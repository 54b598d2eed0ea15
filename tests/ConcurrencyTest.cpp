// Everything a host may do at once: blocks on the audio thread, automation from other
// threads, saves and restores from yet another, and the editor being resized on the
// message thread. Built under ThreadSanitizer as well, where any data race fails it.

#include "EditorTestSupport.h"

#include <atomic>
#include <thread>

using namespace EditorTestSupport;
using namespace TestSupport;

namespace
{
    /** Checks that a saved block is whole: it parses and every value is a legal one. */
    bool isWholeState (const juce::MemoryBlock& block)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());

        if (xml == nullptr || xml->getNumChildElements() != 4)
            return false;

        for (const auto* param : xml->getChildIterator())
        {
            const auto id = param->getStringAttribute ("id");
            const auto value = param->getDoubleAttribute ("value");

            if (id == "tone" && (value < 0 || value > 11 || ! juce::exactlyEqual (value, std::floor (value)))) return false;
            if (id == "amount" && (value < -20 || value > 0)) return false;
            if (id == "output" && (value < -20 || value > 20)) return false;
            if (id == "bypass" && ! juce::exactlyEqual (value, 0.0) && ! juce::exactlyEqual (value, 1.0)) return false;
        }

        return xml->getIntAttribute ("editorHeight") >= 290;
    }

    float valueIn (const juce::MemoryBlock& block, const char* id)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());

        for (const auto* param : xml->getChildIterator())
            if (param->getStringAttribute ("id") == id)
                return (float) param->getDoubleAttribute ("value");

        return std::numeric_limits<float>::quiet_NaN();
    }
}

TEST (Concurrency, BlocksAutomationStateAndEditorAllAtOnce)
{
    TuvrenAudioProcessor p;
    p.prepareToPlay (48000.0, 256);

    std::atomic<bool> stopAudio { false }, stopState { false }, stopAutomation { false };
    std::atomic<int> nonFiniteBlocks { 0 }, tornStates { 0 }, blocks { 0 }, saves { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (1);

        while (! stopAudio)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, random.nextFloat() - 0.5f);

            p.processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                if (! std::isfinite (buffer.getMagnitude (ch, 0, 256)))
                    ++nonFiniteBlocks;

            ++blocks;
        }
    });

    // Each automation thread owns two parameters and remembers what it set last.
    struct Automation { const char* ids[2]; float last[2]; };
    Automation automation[] = { { { "tone", "amount" }, { 0, 0 } }, { { "output", "bypass" }, { 0, 0 } } };
    std::vector<std::thread> automationThreads;

    for (auto& a : automation)
        automationThreads.emplace_back ([&p, &a, &stopAutomation]
        {
            juce::Random random;

            while (! stopAutomation)
                for (int k = 0; k < 2; ++k)
                    p.parameterState.getParameter (a.ids[k])->setValueNotifyingHost (random.nextFloat());

            // The final word: a value each, remembered for the check below.
            for (int k = 0; k < 2; ++k)
            {
                auto* param = p.parameterState.getParameter (a.ids[k]);
                param->setValueNotifyingHost (k == 0 ? 0.25f : 1.0f);
                a.last[k] = param->convertFrom0to1 (param->getValue());
            }
        });

    std::thread state ([&]
    {
        while (! stopState)
        {
            juce::MemoryBlock block;
            p.getStateInformation (block);

            if (! isWholeState (block))
                ++tornStates;

            p.setStateInformation (block.getData(), (int) block.getSize());
            ++saves;
        }
    });

    // The message thread: an editor resized again and again, its timer ticking, its
    // attachments delivering the other threads' changes.
    {
        auto editor = openEditor (p);
        const int heights[] = { 290, 580, 754, 1200, 2320, 600 };
        const auto end = juce::Time::getMillisecondCounter() + 1500;

        for (int i = 0; juce::Time::getMillisecondCounter() < end; ++i)
        {
            const int h = heights[i % 6];
            editor->setSize ((int) std::round (h * 220.0 / 580.0), h);
            editor->timerCallback();
            drainMessageQueue();
        }
    }

    stopState = true;
    state.join();
    stopAutomation = true;
    for (auto& t : automationThreads)
        t.join();
    stopAudio = true;
    audio.join();
    drainMessageQueue();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_GT (saves.load(), 0);
    EXPECT_EQ (nonFiniteBlocks.load(), 0);
    EXPECT_EQ (tornStates.load(), 0);

    // No value got lost: a save now holds what the automation set last.
    juce::MemoryBlock finalState;
    p.getStateInformation (finalState);

    for (const auto& a : automation)
        for (int k = 0; k < 2; ++k)
        {
            SCOPED_TRACE (a.ids[k]);
            EXPECT_NEAR (valueIn (finalState, a.ids[k]), a.last[k], 1.0e-5f);
            EXPECT_NEAR (rawValue (p, a.ids[k]), a.last[k], 1.0e-5f);
        }
}
