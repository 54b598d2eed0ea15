// What the editor's drawing costs: a whole repaint (what every 33 ms frame cost before
// repaints were limited to what changed), one frame of the glow animation as the window
// repaints it now, and the time from opening the editor to its first complete picture.

#include "BenchmarkSupport.h"
#include "WindowSimulation.h"

namespace
{
    void editorRepaint (benchmark::State& state)
    {
        TuvrenAudioProcessor processor;
        processor.editorHeight = (int) state.range (0);
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);

        // A glowing knob draws the most: the halo's gradients come on top of everything else.
        dynamic_cast<TuvrenAudioProcessorEditor&> (*editor).getKnob (0).getProperties().set ("glowLevel", 1.0);

        for (auto _ : state)
        {
            juce::Graphics g (image);
            editor->paintEntireComponent (g, true);
            benchmark::DoNotOptimize (image.getPixelAt (10, 10));
        }
    }

    /** One tick of the glow while the pointer comes and goes over the amount knob, so that
        every frame animates, painted the way the window paints it. Argument 1 is the whole
        repaint that every frame made before, measured the same way.
    */
    void glowFrame (benchmark::State& state)
    {
        TuvrenAudioProcessor processor;
        processor.editorHeight = (int) state.range (0);
        auto editor = std::unique_ptr<TuvrenAudioProcessorEditor> (dynamic_cast<TuvrenAudioProcessorEditor*> (processor.createEditor()));
        editor->stopTimer();
        editor->setRepaintsWholeEditorEachFrame (state.range (1) != 0);
        WindowSimulation::Screen screen (*editor);

        auto& knob = editor->getKnob (1);
        const auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        const auto moveTo = [&] (juce::Point<float> p) { editor->mouseMove ({ source, p, {}, 0, 0, 0, 0, 0, &knob, &knob, now, p, now, 1, false }); };
        bool over = false;

        for (auto _ : state)
        {
            moveTo (over ? juce::Point<float> (-500.0f, -500.0f) : knob.getLocalBounds().getCentre().toFloat());
            over = ! over;
            editor->timerCallback();
            benchmark::DoNotOptimize (screen.frame());
        }
    }

    void editorOpenToFirstPaint (benchmark::State& state)
    {
        TuvrenAudioProcessor processor;
        processor.editorHeight = (int) state.range (0);

        for (auto _ : state)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
            WindowSimulation::Screen screen (*editor);
            benchmark::DoNotOptimize (screen.image.getPixelAt (10, 10));
        }
    }
}

BENCHMARK (editorRepaint)->Arg (580)->Arg (2320)->Unit (benchmark::kMillisecond);
BENCHMARK (glowFrame)->Args ({ 580, 0 })->Args ({ 580, 1 })->Args ({ 2320, 0 })->Args ({ 2320, 1 })->Unit (benchmark::kMillisecond);
BENCHMARK (editorOpenToFirstPaint)->Arg (580)->Arg (2320)->Unit (benchmark::kMillisecond);
