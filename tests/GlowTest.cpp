#include "EditorTestSupport.h"

using namespace EditorTestSupport;

namespace
{
    double glowProperty (TuvrenAudioProcessorEditor& editor, int knob)
    {
        return (double) editor.getKnob (knob).getProperties().getWithDefault ("glowLevel", -1.0);
    }
}

TEST (Glow, HitCirclesAreTheKnobsInscribedCircles)
{
    struct Row { int height; float x, y; int expected; };
    const Row rows[] = {
        { 580, 75.0f, 115.0f,  0 },
        { 580, 137.0f, 115.0f, 0 },    // exactly on the circle
        { 580, 137.5f, 115.0f, -1 },
        { 580, 75.0f, 182.0f, -1 },    // between the first two circles
        { 580, 75.0f, 248.0f,  1 },
        { 580, 75.0f, 440.0f,  2 },    // bottom of the third circle
        { 580, 200.0f, 500.0f, -1 },
        { 290, 37.5f, 57.5f,   0 },
        { 290, 37.5f, 124.0f,  1 },
        { 290, 37.5f, 189.0f,  2 },
        { 290, 68.5f, 189.0f,  2 },    // radius 31 at half size
        { 290, 69.0f, 189.0f, -1 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("height " + juce::String (row.height) + " at " + juce::String (row.x) + ", " + juce::String (row.y));
        auto p = makeProcessorWithStoredHeight (row.height);
        auto editor = openEditor (*p);
        EXPECT_EQ (editor->knobIndexAt ({ row.x, row.y }), row.expected);
    }
}

TEST (Glow, PointerEventsSetHoveredAndPressedKnobs)
{
    TuvrenAudioProcessor p;
    auto editor = openEditor (p);
    auto& amount = editor->getKnob (1);

    // A move reported by the amount knob, in its own coordinates (its centre).
    editor->mouseMove (eventAt (amount, { 62.0f, 62.0f }));
    EXPECT_EQ (editor->getHoveredKnob(), 1);

    editor->mouseDown (eventAt (amount, { 62.0f, 62.0f }));
    EXPECT_EQ (editor->getPressedKnob(), 1);

    // Leaving while pressed keeps the press until the release.
    editor->mouseExit (eventAt (amount, { 62.0f, 62.0f }));
    EXPECT_EQ (editor->getHoveredKnob(), -1);
    EXPECT_EQ (editor->getPressedKnob(), 1);

    editor->mouseUp (eventAt (amount, { 62.0f, 62.0f }));
    EXPECT_EQ (editor->getPressedKnob(), -1);

    // Events on the editor's own surface use editor coordinates.
    editor->mouseMove (eventAt (*editor, { 75.0f, 378.0f }));
    EXPECT_EQ (editor->getHoveredKnob(), 2);
    editor->mouseDown (eventAt (*editor, { 200.0f, 20.0f }));
    EXPECT_EQ (editor->getPressedKnob(), -1);
}

TEST (Glow, LevelsEaseTowardTheirTargets)
{
    TuvrenAudioProcessor p;
    auto editor = openEditor (p);
    EXPECT_TRUE (editor->isTimerRunning());
    EXPECT_EQ (editor->getTimerInterval(), 33);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (glowProperty (*editor, i), -1.0) << "absent before the first tick";

    auto& tone = editor->getKnob (0);
    editor->mouseDown (eventAt (tone, { 62.0f, 62.0f }));
    editor->timerCallback();

    EXPECT_EQ (glowProperty (*editor, 0), (double) 0.2f);
    EXPECT_EQ (glowProperty (*editor, 1), 0.0);
    EXPECT_EQ (glowProperty (*editor, 2), 0.0);

    const float towardFull[] = { 0.36f, 0.488f, 0.5904f };
    for (const float expected : towardFull)
    {
        editor->timerCallback();
        EXPECT_NEAR (editor->getGlowLevel (0), expected, 1.0e-6f);
    }

    for (int tick = 0; tick < 60; ++tick)
        editor->timerCallback();
    EXPECT_NEAR (editor->getGlowLevel (0), 1.0f, 1.0e-5f);

    // Released with no move reported inside: the target falls to 0.
    editor->mouseUp (eventAt (tone, { 62.0f, 62.0f }));
    for (const float expected : { 0.8f, 0.64f, 0.512f })
    {
        editor->timerCallback();
        EXPECT_NEAR (editor->getGlowLevel (0), expected, 1.0e-5f);
    }

    // Hover aims at 0.75: the first tick from rest gives 0.15.
    editor->mouseMove (eventAt (*editor, { 75.0f, 248.0f }));
    editor->timerCallback();
    EXPECT_NEAR (editor->getGlowLevel (1), 0.15f, 1.0e-6f);
}

TEST (Glow, MovePressReleaseKeepsTheHoverTarget)
{
    TuvrenAudioProcessor p;
    auto editor = openEditor (p);
    auto& output = editor->getKnob (2);

    editor->mouseMove (eventAt (output, { 62.0f, 62.0f }));
    for (int tick = 0; tick < 80; ++tick)
        editor->timerCallback();
    EXPECT_NEAR (editor->getGlowLevel (2), 0.75f, 1.0e-4f);

    editor->mouseDown (eventAt (output, { 62.0f, 62.0f }));
    for (int tick = 0; tick < 80; ++tick)
        editor->timerCallback();
    EXPECT_NEAR (editor->getGlowLevel (2), 1.0f, 1.0e-4f);

    editor->mouseUp (eventAt (output, { 62.0f, 62.0f }));
    for (int tick = 0; tick < 80; ++tick)
        editor->timerCallback();
    EXPECT_NEAR (editor->getGlowLevel (2), 0.75f, 1.0e-4f);
}


TEST (Glow, TheTimerRestsWhileNothingEasesAndWakesForThePointer)
{
    TuvrenAudioProcessor p;
    auto editor = openEditor (p);
    auto& tone = editor->getKnob (0);

    // Nothing hovered: the first tick finds every level where the easing holds it.
    editor->timerCallback();
    EXPECT_FALSE (editor->isTimerRunning());

    editor->mouseMove (eventAt (tone, { 62.0f, 62.0f }));
    EXPECT_TRUE (editor->isTimerRunning());
    EXPECT_EQ (editor->getTimerInterval(), 33);

    // It keeps ticking while the glow eases and rests once it holds still.
    int ticks = 0;
    while (editor->isTimerRunning() && ticks < 1000)
    {
        editor->timerCallback();
        ++ticks;
    }

    EXPECT_GT (ticks, 20);
    EXPECT_LT (ticks, 1000);
    const auto held = editor->getGlowLevel (0);
    editor->timerCallback();
    EXPECT_EQ (editor->getGlowLevel (0), held);

    // An editor that repaints everything keeps its timer, as every frame did before.
    editor->setRepaintsWholeEditorEachFrame (true);
    editor->mouseExit (eventAt (tone, { 62.0f, 62.0f }));
    for (int i = 0; i < 1000; ++i)
        editor->timerCallback();
    EXPECT_TRUE (editor->isTimerRunning());
}

TEST (Glow, TheTimerStopsOnceNoLevelCanChangeAPixel)
{
    // Eased on, a level would creep toward its target for hundreds of ticks, below anything a
    // pixel shows (and, toward 0, into denormals). The timer stops where the knob already
    // draws as at its target: after about 30 ticks toward the hover, about 20 away from full.
    struct Row { const char* name; bool hover, press; int atMost; float target; };
    const Row rows[] {
        { "hovered", true, false, 40, 0.75f },
        { "pressed", true, true, 40, 1.0f },
        { "left after a press", false, false, 30, 0.0f },
    };

    TuvrenAudioProcessor p;
    auto editor = openEditor (p);
    auto& tone = editor->getKnob (0);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);

        if (row.hover)
            editor->mouseMove (eventAt (tone, { 62.0f, 62.0f }));
        else
            editor->mouseExit (eventAt (tone, { 62.0f, 62.0f }));

        if (row.press)
            editor->mouseDown (eventAt (tone, { 62.0f, 62.0f }));
        else
            editor->mouseUp (eventAt (tone, { 62.0f, 62.0f }));

        int ticks = 0;
        while (editor->isTimerRunning() && ticks < 1000)
        {
            editor->timerCallback();
            ++ticks;
        }

        EXPECT_LE (ticks, row.atMost);
        RecordProperty (std::string ("ticks") + (row.press ? "Pressed" : row.hover ? "Hovered" : "Left"), ticks);
        EXPECT_EQ (editor->getGlowLevel (0), row.target);

        // Where it stopped, the knob draws as at the target.
        auto atTarget = tone.createComponentSnapshot (tone.getLocalBounds());
        EXPECT_TRUE (TuvrenLookAndFeel::drawsTheSameGlow (editor->getGlowLevel (0), row.target));
        tone.getProperties().set ("glowLevel", (double) row.target);
        EXPECT_TRUE (samePixels (atTarget, tone.createComponentSnapshot (tone.getLocalBounds())));
    }
}
