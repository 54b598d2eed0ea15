// The editor repaints only what changed. What a window shows after such partial repaints
// must be, byte for byte, what a repaint of the whole editor shows in the same state.

#include "EditorTestSupport.h"
#include "WindowSimulation.h"

using namespace EditorTestSupport;
using WindowSimulation::Screen;

namespace
{
    /** Two editors of two processors, fed the same events: one repaints incrementally onto a
        window, the other is the reference, painted whole after every step.
    */
    struct Pair
    {
        explicit Pair (int height)
            : processor (makeProcessorWithStoredHeight (height)),
              referenceProcessor (makeProcessorWithStoredHeight (height)),
              editor (openEditor (*processor)),
              reference (openEditor (*referenceProcessor))
        {
            // Set before any event is sent, so that the reference never relies on the partial
            // repainting under test.
            reference->setRepaintsWholeEditorEachFrame (true);
            screen = std::make_unique<Screen> (*editor);
            // With the timers stopped, animation advances only through tick(), so the number of
            // steps doesn't depend on how fast the test runs.
            editor->stopTimer();
            reference->stopTimer();
        }

        ~Pair()
        {
            // The screen was built on the editor, so it goes first. The queue is then drained
            // while editors and processors still exist, because the members are destroyed only
            // after this body.
            screen.reset();
            drainMessageQueue();
        }

        // Applies one action to each editor with its own processor. The action is called twice, so
        // it isn't forwarded, which could move from it on the first call.
        template <typename Action>
        void both (Action&& action)
        {
            action (*editor, *processor);
            action (*reference, *referenceProcessor);

            // The test ticks both editors itself, in step; pointer events start their timers.
            editor->stopTimer();
            reference->stopTimer();
        }

        // Advances both animations by count steps and brings the screen up to date after each.
        // lastFrameArea keeps the area of the last step alone.
        void tick (int count = 1)
        {
            for (int i = 0; i < count; ++i)
            {
                both ([] (auto& e, auto&) { e.timerCallback(); });
                lastFrameArea = frame();
            }
        }

        // Delivers pending messages first, so that repaints requested through the queue are part
        // of this frame, and returns the area it repainted.
        int64_t frame()
        {
            drainMessageQueue();
            return screen->frame();
        }

        // Compares what earlier frames have left on the screen with a fresh whole painting of the
        // reference. It doesn't advance the screen itself, so a change needs a tick() or frame()
        // before this call.
        void expectIdenticalToWholeRepaint (const std::string& state)
        {
            drainMessageQueue();
            EXPECT_TRUE (samePixels (screen->image, Screen::paintWhole (*reference))) << state;
        }

        // The order matters: editors are built from the processors above them and, as members are
        // destroyed in reverse, are gone before them.
        std::unique_ptr<TuvrenAudioProcessor> processor, referenceProcessor;
        std::unique_ptr<TuvrenAudioProcessorEditor> editor, reference;
        std::unique_ptr<Screen> screen;
        int64_t lastFrameArea = 0;
    };
}

TEST (EditorRepaint, PartialRepaintsShowWhatAWholeRepaintShows)
{
    // Besides the limits and simple scales, 1000 gives a factor of about 1.72, where edges fall
    // between pixels and a repaint area that is too tight would leave traces.
    for (const int height : { 290, 580, 754, 1000, 2320 })
    {
        SCOPED_TRACE ("height " + std::to_string (height));
        Pair pair (height);

        pair.tick (3);
        pair.expectIdenticalToWholeRepaint ("idle");
        EXPECT_EQ (pair.lastFrameArea, 0) << "an idle frame repaints nothing";

        for (int knob = 0; knob < 3; ++knob)
        {
            const auto label = "knob " + std::to_string (knob);
            // Takes the editor as an argument because each of the two must receive an event aimed
            // at its own knob.
            const auto centre = [knob] (TuvrenAudioProcessorEditor& e) { return eventAt (e.getKnob (knob), e.getKnob (knob).getLocalBounds().getCentre().toFloat()); };

            pair.both ([&] (auto& e, auto&) { e.mouseMove (centre (e)); });

            // The counts add up, so the glow is compared after 1, 2, 5, 15 and 75 steps: closely
            // while it changes fast, then once it has had time to settle.
            for (const int ticks : { 1, 1, 3, 10, 60 })
            {
                pair.tick (ticks);
                pair.expectIdenticalToWholeRepaint (label + " hovered");
            }

            pair.both ([&] (auto& e, auto&) { e.mouseDown (centre (e)); });

            for (const int ticks : { 1, 2, 5, 60 })
            {
                pair.tick (ticks);
                pair.expectIdenticalToWholeRepaint (label + " pressed");
            }

            pair.both ([&] (auto& e, auto&) { e.mouseUp (centre (e)); e.mouseExit (centre (e)); });

            // Fading out gets 435 steps in all, so the zero area checked below belongs to a knob
            // at rest, and the next knob starts from there.
            for (const int ticks : { 1, 4, 30, 400 })
            {
                pair.tick (ticks);
                pair.expectIdenticalToWholeRepaint (label + " released and left");
            }

            EXPECT_EQ (pair.lastFrameArea, 0) << "a settled glow repaints nothing";
        }

        // The host changes each parameter while the editor is idle.
        const std::pair<const char*, float> changes[] { { "tone", 0.3f }, { "amount", 0.9f }, { "output", 0.1f }, { "bypass", 0.0f } };

        for (const auto& change : changes)
        {
            pair.both ([&] (auto&, auto& p) { p.parameterState.getParameter (change.first)->setValueNotifyingHost (change.second); });
            pair.tick();
            pair.expectIdenticalToWholeRepaint (std::string ("host changed ") + change.first);
        }

        // Resized by the host, then animated again.
        const auto newHeight = height == 2320 ? 1160 : height + 116;
        pair.both ([&] (auto& e, auto&) { e.setSize ((int) std::round (newHeight * 220.0 / 580.0), newHeight); });
        pair.tick();
        pair.expectIdenticalToWholeRepaint ("resized");

        // This point lies inside the knob at every new size: the smallest height is 406, where the
        // knob is still 86 pixels wide.
        pair.both ([&] (auto& e, auto&) { e.mouseMove (eventAt (e.getKnob (1), { 10.0f, 60.0f })); });
        pair.tick (5);
        pair.expectIdenticalToWholeRepaint ("hovered after the resize");
    }
}

TEST (EditorRepaint, AGlowFrameRepaintsOnlyTheKnobThatChanged)
{
    Pair pair (580);
    auto& amount = pair.editor->getKnob (1);

    // Full-width rows, and the top-left pixel that anchors the repainted area.
    const auto rowsOf = [&pair] (const juce::Component& c) { return (int64_t) pair.editor->getWidth() * c.getHeight() + 1; };

    // Only the first editor gets the event, since this test measures areas and never compares with
    // the reference.
    pair.editor->mouseMove (eventAt (amount, { 62.0f, 62.0f }));
    pair.tick();
    EXPECT_EQ (pair.lastFrameArea, rowsOf (amount));

    // Parameter changes repaint the control that shows them, not the whole editor.
    pair.processor->parameterState.getParameter ("output")->setValueNotifyingHost (0.2f);
    // frame() is used without a tick, so the repaint must come from the parameter change itself
    // and not from an animation step.
    EXPECT_EQ (pair.frame(), rowsOf (pair.editor->getKnob (2)));

    pair.processor->parameterState.getParameter ("bypass")->setValueNotifyingHost (0.0f);
    EXPECT_EQ (pair.frame(), rowsOf (pair.editor->getSwitch()));
}


