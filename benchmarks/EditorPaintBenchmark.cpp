// One full repaint of the editor with its children, as the glow timer asks for about 30
// times a second while the editor is open.

#include "BenchmarkSupport.h"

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
}

BENCHMARK (editorRepaint)->Arg (580)->Arg (2320)->Unit (benchmark::kMillisecond);
