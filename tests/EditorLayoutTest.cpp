/*
 * Opens real editors on processors with a stored height and checks how size, child bounds, limits
 * and parameter bindings come out. A stored height is turned into an editor size, the children are
 * placed from it, and the resulting size goes back into the processor. The later tests cover the
 * link between controls and parameters in both directions, and that opening and closing an editor
 * changes no parameter and leaves no growing heap behind.
 */
#include "EditorTestSupport.h"

#if defined (__GLIBC__)
 #include <malloc.h>
#endif

using namespace EditorTestSupport;
using namespace TestSupport;

TEST (EditorLayout, ChildrenFollowTheStoredHeight)
{
    using R = juce::Rectangle<int>;

    // The stored height goes in; the editor size and the bounds of its children come out. The
    // arrays follow the knob order tone, amount, output.
    struct Row
    {
        int storedHeight, width, height;
        R knobs[3], captions[3], button;
        float captionFontHeight;
    };

    // A stored 0 opens at the default of 286 x 754. The width is rounded, 600 * 220 / 580 = 227.6
    // to 228, while child bounds drop their fraction, 53 * 600 / 580 = 54.8 to 54. The scale comes
    // from the height: the caption font is 12 * 600 / 580 = 12.41, whereas the rounded width would
    // give 12.44.
    const Row rows[] = {
        { 580, 220, 580, { R (13, 53, 124, 124), R (13, 186, 124, 124), R (13, 316, 124, 124) },
                         { R (122, 110, 80, 16), R (122, 240, 80, 16), R (122, 370, 80, 16) }, R (55, 458, 110, 36), 12.0f },
        { 0,   286, 754, { R (16, 68, 161, 161), R (16, 241, 161, 161), R (16, 410, 161, 161) },
                         { R (158, 143, 104, 20), R (158, 312, 104, 20), R (158, 480, 104, 20) }, R (71, 595, 143, 46), 15.6f },
        { 290, 110, 290, { R (6, 26, 62, 62), R (6, 93, 62, 62), R (6, 158, 62, 62) },
                         { R (61, 55, 40, 8), R (61, 120, 40, 8), R (61, 185, 40, 8) }, R (27, 229, 55, 18), 6.0f },
        { 2320, 880, 2320, { R (52, 212, 496, 496), R (52, 744, 496, 496), R (52, 1264, 496, 496) },
                           { R (488, 440, 320, 64), R (488, 960, 320, 64), R (488, 1480, 320, 64) }, R (220, 1832, 440, 144), 48.0f },
        { 600, 228, 600, { R (13, 54, 128, 128), R (13, 192, 128, 128), R (13, 326, 128, 128) },
                         { R (126, 113, 82, 16), R (126, 248, 82, 16), R (126, 382, 82, 16) }, R (56, 473, 113, 37), 12.4137935f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("stored height " + juce::String (row.storedHeight));
        auto p = makeProcessorWithStoredHeight (row.storedHeight);
        auto editor = openEditor (*p);
        ASSERT_NE (editor, nullptr);

        EXPECT_EQ (editor->getWidth(), row.width);
        EXPECT_EQ (editor->getHeight(), row.height);
        // The size in use is written back on opening, so a stored 0 has become 754 by now.
        EXPECT_EQ (p->editorWidth.load(), row.width);
        EXPECT_EQ (p->editorHeight.load(), row.height);

        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ (str (editor->getKnob (i).getBounds()), str (row.knobs[i])) << "knob " << i;
            EXPECT_EQ (str (editor->getCaption (i).getBounds()), str (row.captions[i])) << "caption " << i;
            EXPECT_NEAR (editor->getCaption (i).getFont().getHeight(), row.captionFontHeight, 1.0e-4f);
        }

        EXPECT_EQ (str (editor->getSwitch().getBounds()), str (row.button));
    }
}

TEST (EditorLayout, DamagedStoredHeightsOpenWithinTheLimits)
{
    struct Row { int storedHeight, width, height; };
    // A negative height counts as unset and gives the default, while a positive one is clamped to
    // 290 or 2320. Both 1 and 2321 probe this, the latter just one pixel past the upper limit.
    const Row rows[] = { { -5, 286, 754 }, { 1, 110, 290 }, { 100, 110, 290 }, { 100000, 880, 2320 }, { 2321, 880, 2320 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.storedHeight);
        auto p = makeProcessorWithStoredHeight (row.storedHeight);
        auto editor = openEditor (*p);
        EXPECT_EQ (editor->getWidth(), row.width);
        EXPECT_EQ (editor->getHeight(), row.height);
    }
}

TEST (EditorLayout, ResizingWritesTheSizeBackAndKeepsTheAspectRatio)
{
    auto p = makeProcessorWithStoredHeight (580);
    auto editor = openEditor (*p);

    // No host or window takes part here; resizing the component is enough to update the processor.
    editor->setSize (286, 754);
    EXPECT_EQ (p->editorWidth.load(), 286);
    EXPECT_EQ (p->editorHeight.load(), 754);

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The limits are half and four times the 220 x 580 design, so both of them keep the same
    // ratio.
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 220.0 / 580.0);
    EXPECT_EQ (constrainer->getMinimumWidth(), 110);
    EXPECT_EQ (constrainer->getMinimumHeight(), 290);
    EXPECT_EQ (constrainer->getMaximumWidth(), 880);
    EXPECT_EQ (constrainer->getMaximumHeight(), 2320);
    EXPECT_TRUE (editor->isResizable());
}

TEST (EditorLayout, KnobsAndSwitchAreConfiguredAndBound)
{
    auto p = makeProcessorWithStoredHeight (580);
    auto editor = openEditor (*p);

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        auto& knob = editor->getKnob (i);
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);

        const auto rotary = knob.getRotaryParameters();
        // These are 1.25 and 2.75 times pi, the sweep that the knob drawing tests pass in by hand.
        EXPECT_FLOAT_EQ (rotary.startAngleRadians, 3.9269910f);
        EXPECT_FLOAT_EQ (rotary.endAngleRadians, 8.6393805f);
        EXPECT_TRUE (rotary.stopAtEnd);
        EXPECT_TRUE (knob.isDoubleClickReturnEnabled());
    }

    auto& tone = editor->getKnob (0);
    EXPECT_EQ (tone.getMinimum(), 0.0);
    EXPECT_EQ (tone.getMaximum(), 11.0);
    EXPECT_EQ (tone.getInterval(), 1.0);
    // The start value and the double-click value agree, so a double click on an untouched tone
    // knob leaves it at 9.
    EXPECT_EQ (tone.getValue(), 9.0);
    EXPECT_EQ (tone.getDoubleClickReturnValue(), 9.0);

    // Knob and parameter follow each other.
    editor->getKnob (1).setValue (-6.0, juce::sendNotificationSync);
    EXPECT_NEAR (rawValue (*p, "amount"), -6.0f, 1.0e-5f);
    setParameter (*p, "output", 7.5f);
    EXPECT_NEAR (editor->getKnob (2).getValue(), 7.5, 1.0e-5);

    // The switch carries no text of its own because the look and feel draws ON and OFF itself.
    EXPECT_EQ (editor->getSwitch().getButtonText(), "");
    EXPECT_TRUE (editor->getSwitch().getToggleState());
    setParameter (*p, "bypass", 0.0f);
    EXPECT_FALSE (editor->getSwitch().getToggleState());

    const char* const captions[] = { "TONE", "AMOUNT", "OUTPUT" };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (editor->getCaption (i).getText(), captions[i]);
        EXPECT_EQ (editor->getCaption (i).getJustificationType(), juce::Justification::centredRight);
    }
}

TEST (EditorLayout, OpeningAndClosingNeverTouchesTheParameters)
{
    // Counts value changes and gestures on the parameters it listens to, so that a single stray
    // one makes the test fail.
    struct GestureCounter final : public juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override    { ++changes; }
        void parameterGestureChanged (int, bool) override   { ++gestures; }
        int changes = 0, gestures = 0;
    };

    auto p = makeProcessorWithStoredHeight (580);
    // Both values are set before the counter is attached, so they aren't counted. They differ from
    // the state a fresh editor shows, so an editor that pushed its own initial values would be
    // caught.
    setParameter (*p, "bypass", 0.0f);
    setParameter (*p, "tone", 4.0f);

    GestureCounter counter;
    for (auto* param : p->getParameters())
        param->addListener (&counter);

    // Warm JUCE's caches up first, so that what remains afterwards would be a leak. They are
    // bounded but keep filling for the first few hundred editors: measured in batches of 300,
    // the first grew by 9-13 KiB, the later ones by 0-4 KiB each, with no steady growth.
    for (int i = 0; i < 300; ++i)
    {
        openEditor (*p).reset();
        // Work that an editor posted to the message queue has to run as well, or it would still
        // hold memory when the heap is measured.
        drainMessageQueue();
    }

   #if defined (__GLIBC__)
    // uordblks is the number of bytes currently allocated through malloc. Without glibc the loops
    // still run and the parameter checks alone decide.
    const auto heapBefore = mallinfo2().uordblks;
   #endif

    for (int i = 0; i < 300; ++i)
    {
        openEditor (*p).reset();
        drainMessageQueue();
    }

   #if defined (__GLIBC__)
    const auto heapAfter = mallinfo2().uordblks;
    // The allowance is added to the earlier figure because both are unsigned and a subtraction
    // would wrap if the heap had shrunk. Spread over 300 editors, 16 KiB is about 55 bytes each,
    // so a larger steady leak fails.
    EXPECT_LT (heapAfter, heapBefore + 16 * 1024) << "300 editors left " << (heapAfter - heapBefore) << " bytes behind";
   #endif

    // The parameters hold plain pointers to the counter, which is destroyed before the processor,
    // so it has to be taken off first.
    for (auto* param : p->getParameters())
        param->removeListener (&counter);

    EXPECT_EQ (counter.changes, 0);
    EXPECT_EQ (counter.gestures, 0);
    EXPECT_EQ (rawValue (*p, "bypass"), 0.0f);
    EXPECT_EQ (rawValue (*p, "tone"), 4.0f);
}
