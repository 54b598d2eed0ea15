#pragma once

#include "PluginProcessor.h"

#include <array>

//==============================================================================
/** The plug-in's palette, its embedded monospaced font and the drawing of its knobs,
    switch and captions.
*/
class TuvrenLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    TuvrenLookAndFeel();
    ~TuvrenLookAndFeel() override = default;

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    /** The embedded typeface at the given pixel height (JUCE's default if it failed to load). */
    juce::Font getShareTechFont (float height) const;

    /** Whether a knob with this glow level draws its halo; below that it looks unlit. */
    static bool isGlowVisible (float level) noexcept    { return level > 0.01f; }

    /** Whether a knob draws the same halo at these two glow levels, to the pixel: the same
        layers in colours of the same alphas, or none at either.
    */
    static bool drawsTheSameGlow (float level, float other) noexcept;

    static const juce::Colour bgPanel, knobBody, knobIndicator, tickMark, labelText, separatorLine;

private:
    juce::Typeface::Ptr shareTechTypeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TuvrenLookAndFeel)
};

//==============================================================================
class TuvrenAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                         public juce::Timer
{
public:
    explicit TuvrenAudioProcessorEditor (TuvrenAudioProcessor&);
    ~TuvrenAudioProcessorEditor() override;

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void timerCallback() override;

    //==============================================================================
    /** Index of the knob whose circle contains this point in editor coordinates, or -1. */
    int knobIndexAt (juce::Point<float> position) const;

    int getHoveredKnob() const noexcept   { return hoveredKnob; }
    int getPressedKnob() const noexcept   { return pressedKnob; }
    float getGlowLevel (int knob) const   { return glowLevels[(size_t) knob]; }

    juce::Slider& getKnob (int index);
    juce::ToggleButton& getSwitch() noexcept            { return bypassButton; }
    juce::Label& getCaption (int index);
    const TuvrenLookAndFeel& getTuvrenLookAndFeel() const noexcept { return lookAndFeel; }

    /** Repaints the whole editor on every frame, as a reference for the incremental repaints
        that tests and benchmarks compare it with. Off by default.
    */
    void setRepaintsWholeEditorEachFrame (bool shouldRepaintEverything) noexcept { repaintsWholeEditor = shouldRepaintEverything; }

private:
    //==============================================================================
    void glowTargetsMayHaveChanged();

    // The glow eases by one step per frame of this length (about 30 frames a second).
    static constexpr int glowFrameIntervalMs = 33;

    // Destroyed in reverse: attachments before their controls, the look-and-feel after
    // every component that draws with it.
    TuvrenAudioProcessor& audioProcessor;
    TuvrenLookAndFeel lookAndFeel;

    juce::Slider toneSlider, amountSlider, outputSlider;
    juce::ToggleButton bypassButton;
    juce::Label toneLabel, amountLabel, outputLabel;

    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> toneAttachment, amountAttachment, outputAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;

    std::array<float, 3> glowLevels { 0.0f, 0.0f, 0.0f };
    int hoveredKnob = -1;
    int pressedKnob = -1;
    bool repaintsWholeEditor = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TuvrenAudioProcessorEditor)
};
