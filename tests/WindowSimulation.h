#pragma once

// A window as a window system keeps one, for measuring and testing partial repaints without
// a display: the editor sits in a black parent, as in JUCE's VST3 wrapper, and the parent
// records the areas that ask to be repainted and repaints only those, in one image that
// starts at the window's top left.

#include <juce_gui_basics/juce_gui_basics.h>

namespace WindowSimulation
{
    /** Collects the areas a component asks to have repainted. */
    class RepaintRecorder final : public juce::CachedComponentImage
    {
    public:
        explicit RepaintRecorder (juce::Component& c) : component (c) {}

        void paint (juce::Graphics&) override {}
        bool invalidateAll() override                              { dirty.add (component.getLocalBounds()); return false; }
        bool invalidate (const juce::Rectangle<int>& area) override { dirty.add (area); return false; }
        void releaseResources() override {}

        juce::RectangleList<int> dirty;

    private:
        juce::Component& component;
    };

    /** The host's window: black behind the editor, as JUCE's VST3 wrapper paints it. It is
        painted whole once, then only where repaints were asked for, as a window system does.
    */
    class Screen final : public juce::Component
    {
    public:
        explicit Screen (juce::Component& e) : editor (e)
        {
            addAndMakeVisible (editor);
            setVisible (true);
            setSize (editor.getWidth(), editor.getHeight());
            setCachedComponentImage (recorder = new RepaintRecorder (*this));
            image = paintWhole (*this);
            recorder->dirty.clear();
        }

        ~Screen() override
        {
            setCachedComponentImage (nullptr);
            removeChildComponent (&editor);
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

        /** Paints what was asked for since the last frame; returns how many pixels that was.
            Deliver pending messages first: controls hear of parameter changes through them.
        */
        int64_t frame()
        {
            if (getBounds() != editor.getBounds())
            {
                // A window resized by the host is repainted whole by the window system.
                setSize (editor.getWidth(), editor.getHeight());
                image = paintWhole (*this);
                recorder->dirty.clear();
                return (int64_t) image.getWidth() * image.getHeight();
            }

            const auto dirty = recorder->dirty;
            recorder->dirty.clear();

            if (! dirty.isEmpty())
            {
                juce::Graphics g (image);
                g.reduceClipRegion (dirty);
                paintEntireComponent (g, true);
            }

            int64_t area = 0;

            for (const auto& r : dirty)
                area += (int64_t) r.getWidth() * r.getHeight();

            return area;
        }

        /** The whole component over black, as a full repaint of the window shows it. */
        static juce::Image paintWhole (juce::Component& component)
        {
            juce::Image whole (juce::Image::ARGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());
            juce::Graphics g (whole);
            g.fillAll (juce::Colours::black);
            component.paintEntireComponent (g, true);
            return whole;
        }

        juce::Image image;

    private:
        juce::Component& editor;
        RepaintRecorder* recorder = nullptr;
    };

}
