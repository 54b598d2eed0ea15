#include "PluginEditor.h"
#include "DragRelease.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
    // The property that carries a knob's glow level from timerCallback() to drawRotarySlider().
    // Setting it does not repaint the slider, so the timer does that itself.
    const juce::Identifier glowLevelId { "glowLevel" };

    // Knob centres in design units, for hit testing. They must agree with the bounds set in
    // resized(): tops at 53, 186 and 316 plus half the 124-unit side give 115, 248 and 378.
    constexpr float knobCentresY[3] = { 115.0f, 248.0f, 378.0f };

    juce::Colour whiteWithAlpha (float alpha)
    {
        return juce::Colour (0xffffffff).withAlpha (alpha);
    }

    /** The halo a knob draws at a glow level: its layers (four at full glow), their colours
        and the ring's. The level reaches the pixels only through these.
    */
    struct Halo
    {
        bool full;
        int layers;
        std::array<juce::Colour, 4> layerColours;
        juce::Colour ringColour;
    };

    Halo haloAt (float level)
    {
        Halo halo { level >= 0.8f, level >= 0.8f ? 4 : 3, {}, whiteWithAlpha (0.95f * level) };

        for (int i = 0; i < halo.layers; ++i)
            halo.layerColours[(size_t) i] = whiteWithAlpha (((float) i * 0.08f + 0.2f) * level);

        return halo;
    }
}

//==============================================================================
const juce::Colour TuvrenLookAndFeel::bgPanel       { 0xffc8c4b0 };
const juce::Colour TuvrenLookAndFeel::knobBody      { 0xff1a1a1a };
const juce::Colour TuvrenLookAndFeel::knobIndicator { 0xffe8e0cc };
const juce::Colour TuvrenLookAndFeel::tickMark      { 0xff333333 };
const juce::Colour TuvrenLookAndFeel::labelText     { 0xff2a2a2a };
const juce::Colour TuvrenLookAndFeel::separatorLine { 0xffa0998a };

TuvrenLookAndFeel::TuvrenLookAndFeel()
{
    shareTechTypeface = juce::Typeface::createSystemTypefaceFor (BinaryData::ShareTechMonoRegular_ttf,
                                                                 (size_t) BinaryData::ShareTechMonoRegular_ttfSize);

    setColour (juce::Slider::rotarySliderFillColourId, knobBody);
    setColour (juce::Slider::rotarySliderOutlineColourId, knobBody);
    setColour (juce::Label::textColourId, labelText);
}

juce::Font TuvrenLookAndFeel::getShareTechFont (float height) const
{
    // Options made from the typeface carry its name and style; without one, JUCE's default.
    return juce::Font (shareTechTypeface != nullptr ? juce::FontOptions (shareTechTypeface).withHeight (height)
                                                    : juce::FontOptions (height));
}

bool TuvrenLookAndFeel::drawsTheSameGlow (float level, float other) noexcept
{
    if (! isGlowVisible (level) || ! isGlowVisible (other))
        return isGlowVisible (level) == isGlowVisible (other);

    const auto a = haloAt (level), b = haloAt (other);
    return a.full == b.full && a.layerColours == b.layerColours && a.ringColour == b.ringColour;
}

//==============================================================================
void TuvrenLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const float u = (float) juce::jmin (width, height) * 0.5f / 62.0f;
    const float bodyRadius = 46.0f * u;

    if (bodyRadius < 4.0f)
        return;

    const float cx = (float) x + (float) width * 0.5f;
    const float cy = (float) y + (float) height * 0.5f;
    const bool isNoteKnob = slider.getInterval() >= 1.0 && slider.getMaximum() - slider.getMinimum() <= 11.0;

    auto angleAt = [&] (float t) { return rotaryStartAngle + t * (rotaryEndAngle - rotaryStartAngle); };
    auto dot = [&] (float radius, float angle, float dotRadius)
    {
        const float px = cx + radius * std::sin (angle);
        const float py = cy - radius * std::cos (angle);
        g.fillEllipse (px - dotRadius, py - dotRadius, dotRadius * 2.0f, dotRadius * 2.0f);
    };
    auto circle = [&] (float radius) { return juce::Rectangle<float> (cx - radius, cy - radius, radius * 2.0f, radius * 2.0f); };

    // Twelve scale dots; on the tone knob they mark the notes.
    g.setColour (tickMark);
    for (int k = 0; k < 12; ++k)
        dot (57.0f * u, angleAt ((float) k / 11.0f), 2.5f * u);

    g.setColour (knobBody);
    g.fillEllipse (circle (bodyRadius));
    g.setColour (juce::Colour (0xff111111));
    g.drawEllipse (circle (bodyRadius), 0.8f * u);

    // Knurled rim: a dashed ring just outside the body.
    juce::Path rim;
    rim.addEllipse (circle (48.0f * u));
    juce::Path dashedRim;
    const float dashes[] = { 2.5f * u, 2.8f * u };
    juce::PathStrokeType (2.8f * u, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createDashedStroke (dashedRim, rim, dashes, 2, juce::AffineTransform(), 1.0f);
    g.setColour (juce::Colour (0xff2a2a2a));
    g.fillPath (dashedRim);

    g.setColour (knobIndicator);
    dot (37.0f * u, angleAt (sliderPos), 3.5f * u);

    const auto level = (float) (double) slider.getProperties().getWithDefault (glowLevelId, 0.0);

    if (isGlowVisible (level))
    {
        const auto halo = haloAt (level);
        const float spread = (halo.full ? 9.0f : 7.0f) * u;

        for (int i = halo.layers - 1; i >= 0; --i)
        {
            const float radius = bodyRadius + (float) (i + 1) * spread;
            g.setGradientFill (juce::ColourGradient (halo.layerColours[(size_t) i], cx, cy,
                                                     juce::Colour (0x00ffffff), cx + radius, cy, true));
            g.fillEllipse (circle (radius));
        }

        g.setColour (halo.ringColour);
        g.drawEllipse (circle (48.0f * u), 2.0f * u);
    }

    if (isNoteKnob)
    {
        const auto index = juce::jlimit (0, 11, juce::roundToInt (slider.getValue()));
        g.setColour (juce::Colour (0xffe8e0cc));
        g.setFont (getShareTechFont (juce::jmax (0.36f * bodyRadius, 6.0f)));
        g.drawText (TuvrenAudioProcessor::noteNames[(size_t) index],
                    juce::Rectangle<float> ((float) (int) (cx - bodyRadius), (float) (int) (cy - 0.25f * bodyRadius),
                                            (float) (int) (2.0f * bodyRadius), (float) (int) (0.5f * bodyRadius)),
                    juce::Justification::centred, false);
    }
}

// The dark thumb covers the half whose word applies: left for ON, right for OFF. That word gets
// the light colour and the other one grey. The highlighted and pressed states are not drawn.
void TuvrenLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    const bool on = button.getToggleState();
    const float half = w * 0.5f;

    g.setColour (juce::Colour (0xff999999));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);

    g.setColour (separatorLine);
    // Insetting by half a pixel keeps the outline within the button; the lower limit of 0 stops a
    // very small button from giving a negative size.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 4.0f, 0.8f);

    g.setColour (juce::Colour (0xff2e2e2c));
    // Either way the thumb keeps 2 pixels from the outer edge: it spans 2 to half when on, and
    // half to w - 2 when off.
    g.fillRoundedRectangle (on ? 2.0f : half, 2.0f, half - 2.0f, h - 4.0f, 3.0f);

    const juce::Colour active = knobIndicator, inactive { 0xffcccccc };
    const auto textWidth = (float) (int) half;
    g.setFont (getShareTechFont (juce::jmax (0.4f * h, 7.0f)));

    g.setColour (on ? active : inactive);
    g.drawText ("ON", juce::Rectangle<float> (0.0f, 0.0f, textWidth, h), juce::Justification::centred, true);

    g.setColour (on ? inactive : active);
    g.drawText ("OFF", juce::Rectangle<float> (textWidth, 0.0f, textWidth, h), juce::Justification::centred, true);

    g.setColour (separatorLine);
    g.drawLine (half, 4.0f, half, h - 4.0f, 0.8f);
}

// Takes the font, text and justification from the label but the colour from the palette, so a text
// colour set on a label has no effect here. The text uses the full bounds, without the label's
// border.
void TuvrenLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.setColour (labelText);
    g.setFont (label.getFont());
    g.drawText (label.getText(), label.getLocalBounds().toFloat(), label.getJustificationType(), true);
}

//==============================================================================
namespace
{
    /** A partial repaint must give exactly the pixels of a whole one, and JUCE's software
        renderer needs help for that in two ways. A path cut by the side of a clip region
        comes out a shade different from the same path drawn whole, so a repaint of a knob's
        own bounds would leave a seam in the panel beneath it: every repaint is widened to
        full rows, whose ends lie outside the panel. And the window draws each repaint into
        an image that starts at the top left of the area it repaints; anti-aliased edges
        drawn at another offset differ in the last bit: every repaint also covers the
        editor's top-left pixel (black margin), so that its area always starts there.
    */
    class FullWidthRepaints final : public juce::CachedComponentImage
    {
    public:
        explicit FullWidthRepaints (juce::Component& c) : editor (c) {}

        // Keeps no image: the editor and its children are drawn afresh into the given context. The
        // class is here for invalidate().
        void paint (juce::Graphics& g) override     { editor.paintEntireComponent (g, false); }
        bool invalidateAll() override                { return true; }
        void releaseResources() override             {}

        // Returning true lets JUCE carry on with the repaint as asked; false drops it because
        // wider ones were issued instead. Those two calls come back through this method, and the
        // comparison with rows and anchor is what ends the recursion. In a window 220 wide, a
        // knob's area of x 13, width 124 becomes x 0, width 220 at the same height.
        bool invalidate (const juce::Rectangle<int>& area) override
        {
            const auto rows = area.withX (0).withWidth (editor.getWidth());

            if (area == rows || area == anchor)
                return true;

            editor.repaint (rows);
            editor.repaint (anchor);
            return false;
        }

    private:
        juce::Component& editor;
        const juce::Rectangle<int> anchor { 0, 0, 1, 1 };
    };
}

TuvrenAudioProcessorEditor::TuvrenAudioProcessorEditor (TuvrenAudioProcessor& p)
    : AudioProcessorEditor (p), audioProcessor (p)
{
    setCachedComponentImage (new FullWidthRepaints (*this));
    setLookAndFeel (&lookAndFeel);
    setResizable (true, true);
    getConstrainer()->setFixedAspectRatio (220.0 / 580.0);
    getConstrainer()->setSizeLimits (110, 290, 880, 2320);

    // The stored height comes from a project file: keep a damaged one within the limits.
    const auto storedHeight = audioProcessor.editorHeight.load (std::memory_order_relaxed);
    const auto h = storedHeight < 1 ? 754 : juce::jlimit (290, 2320, storedHeight);
    setSize ((int) std::round ((double) h * 220.0 / 580.0), h);

    auto addKnob = [this] (juce::Slider& knob, const char* parameterId)
    {
        knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);

        if (&knob == &toneSlider)
            knob.setRange (0.0, 11.0, 1.0);

        addAndMakeVisible (knob);

        // The glow follows the pointer over the knobs while they keep their own dragging.
        knob.addMouseListener (this, false);

        return std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (audioProcessor.parameterState,
                                                                                       parameterId, knob);
    };

    toneAttachment = addKnob (toneSlider, "tone");
    amountAttachment = addKnob (amountSlider, "amount");
    outputAttachment = addKnob (outputSlider, "output");

    // What a screen reader says of each control: its name, and its value as a person says it
    // (the note's name, decibels). These texts are the knobs' own, which nothing draws (they
    // have no text box); the parameters keep the texts that hosts show.
    toneSlider.setTitle ("Tone");
    amountSlider.setTitle ("Amount");
    outputSlider.setTitle ("Output");
    toneSlider.textFromValueFunction = [] (double value)
    {
        return juce::String (TuvrenAudioProcessor::noteNames[(size_t) juce::jlimit (0, 11, juce::roundToInt (value))]);
    };
    toneSlider.valueFromTextFunction = [] (const juce::String& text)
    {
        for (size_t note = 0; note < TuvrenAudioProcessor::noteNames.size(); ++note)
            if (text.trim().equalsIgnoreCase (TuvrenAudioProcessor::noteNames[note]))
                return (double) note;

        return text.getDoubleValue();
    };

    for (auto* knob : { &amountSlider, &outputSlider })
    {
        knob->textFromValueFunction = [] (double value) { return juce::String (value, 1); };
        knob->valueFromTextFunction = [] (const juce::String& text) { return text.retainCharacters ("+-.0123456789").getDoubleValue(); };
        knob->setTextValueSuffix (" dB");
    }

    // The switch shows the parameter as it is: opening the editor must not change it. It turns
    // the effect on and off, which is what a screen reader says of it ("Effect", "On").
    bypassButton.setButtonText ({});
    bypassButton.setTitle ("Effect");
    // The host keeps its keyboard: a click must not take its shortcuts, nor Return or space
    // meant for the host turn the effect on or off.
    bypassButton.setWantsKeyboardFocus (false);
    addAndMakeVisible (bypassButton);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        audioProcessor.parameterState, "bypass", bypassButton);

    const std::pair<juce::Label*, const char*> captions[] = { { &toneLabel, "TONE" },
                                                              { &amountLabel, "AMOUNT" },
                                                              { &outputLabel, "OUTPUT" } };

    for (const auto& [label, text] : captions)
    {
        label->setText (text, juce::dontSendNotification);
        label->setJustificationType (juce::Justification::centredRight);
        label->setColour (juce::Label::textColourId, TuvrenLookAndFeel::labelText);
        addAndMakeVisible (*label);
    }

    startTimer (glowFrameIntervalMs);
}

TuvrenAudioProcessorEditor::~TuvrenAudioProcessorEditor()
{
    // Closed in the middle of a drag, the knob ends its gesture as a release would, while it
    // and its attachment still exist.
    releaseDragsInWindowOf (*this);
    stopTimer();

    for (auto* knob : { &toneSlider, &amountSlider, &outputSlider })
        knob->removeMouseListener (this);

    setLookAndFeel (nullptr);
}

juce::Slider& TuvrenAudioProcessorEditor::getKnob (int index)
{
    // An index other than 0 or 1 gives the output knob; getCaption() works the same way.
    return index == 0 ? toneSlider : index == 1 ? amountSlider : outputSlider;
}

juce::Label& TuvrenAudioProcessorEditor::getCaption (int index)
{
    return index == 0 ? toneLabel : index == 1 ? amountLabel : outputLabel;
}

//==============================================================================
int TuvrenAudioProcessorEditor::knobIndexAt (juce::Point<float> position) const
{
    // Tests the circle that fills the slider's square, wider than the drawn body, so the square's
    // corners give -1. The centres are at least 130 units apart and the radius is 62, so the
    // circles never overlap and the order of the loop does not matter.
    const float s = (float) getHeight() / 580.0f;
    const float radius = 62.0f * s;
    const float dx = position.x - 75.0f * s;

    for (int i = 0; i < 3; ++i)
        if (radius >= std::hypot (dx, position.y - knobCentresY[i] * s))
            return i;

    return -1;
}

void TuvrenAudioProcessorEditor::mouseMove (const juce::MouseEvent& e)
{
    // The event may come from a knob, with coordinates relative to that knob, so it is converted
    // to the editor's before the test.
    hoveredKnob = knobIndexAt (e.getEventRelativeTo (this).position);
    glowTargetsMayHaveChanged();
}

void TuvrenAudioProcessorEditor::mouseExit (const juce::MouseEvent&)
{
    hoveredKnob = -1;
    glowTargetsMayHaveChanged();
}

void TuvrenAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    // Stays set until the button is released, so a knob remains lit while a drag takes the pointer
    // outside its circle.
    pressedKnob = knobIndexAt (e.getEventRelativeTo (this).position);
    glowTargetsMayHaveChanged();
}

void TuvrenAudioProcessorEditor::mouseUp (const juce::MouseEvent&)
{
    pressedKnob = -1;
    glowTargetsMayHaveChanged();
}

void TuvrenAudioProcessorEditor::timerCallback()
{
    bool settled = true;

    for (int i = 0; i < 3; ++i)
    {
        const float target = pressedKnob == i ? 1.0f : hoveredKnob == i ? 0.75f : 0.0f;
        auto& level = glowLevels[(size_t) i];
        const auto previous = level;
        level = (target - level) * 0.2f + level;

        // A level that draws as its target does is the target: the rest of the easing would
        // change no pixel, and the timer need not run for it.
        if (TuvrenLookAndFeel::drawsTheSameGlow (level, target))
            level = target;
        getKnob (i).getProperties().set (glowLevelId, (double) level);

        const auto changed = ! juce::exactlyEqual (level, previous);
        settled = settled && ! changed;

        // Only a knob whose drawing changes is repainted: the rows it covers, halo included.
        // Parameter changes repaint their controls through JUCE, resizing repaints all.
        if (changed && (TuvrenLookAndFeel::isGlowVisible (level) || TuvrenLookAndFeel::isGlowVisible (previous)))
            getKnob (i).repaint();
    }

    if (repaintsWholeEditor)
    {
        repaint();
        return;
    }

    // Every level has reached the value the easing holds it at: further ticks would change
    // nothing until the pointer changes a target, and the pointer handlers start them again.
    if (settled)
        stopTimer();
}

void TuvrenAudioProcessorEditor::glowTargetsMayHaveChanged()
{
    // Starting a running timer would restart its interval, so a steady stream of mouse moves could
    // keep putting off the next tick.
    if (! isTimerRunning())
        startTimer (glowFrameIntervalMs);
}

//==============================================================================
void TuvrenAudioProcessorEditor::paint (juce::Graphics& g)
{
    const float s = (float) getHeight() / 580.0f;
    const auto w = (float) getWidth();
    // Drops the fraction so that text boxes start on whole pixels.
    auto whole = [] (float v) { return (float) (int) v; };

    const juce::Rectangle<float> panel (10.0f * s, 10.0f * s, 200.0f * s, 560.0f * s);
    g.setColour (TuvrenLookAndFeel::bgPanel);
    g.fillRoundedRectangle (panel, 3.0f * s);
    g.setColour (TuvrenLookAndFeel::separatorLine);
    g.drawRoundedRectangle (panel, 3.0f * s, 0.8f * s);

    g.setColour (TuvrenLookAndFeel::labelText.withAlpha (0.6f));
    g.setFont (lookAndFeel.getShareTechFont (9.0f * s));
    g.drawText ("STUDIO QUARN", juce::Rectangle<float> (whole (18.0f * s), whole (20.0f * s), whole (0.6f * w), whole (16.0f * s)),
                juce::Justification::centredLeft, false);

    g.setColour (TuvrenLookAndFeel::labelText);
    g.setFont (lookAndFeel.getShareTechFont (17.0f * s));
    g.drawText ("TUVREN", juce::Rectangle<float> (0.0f, whole (18.0f * s), whole (202.0f * s), whole (22.0f * s)),
                juce::Justification::centredRight, false);

    g.setColour (TuvrenLookAndFeel::separatorLine);
    // The first three lines run above the knobs and the last above the switch. Each is one pixel
    // thick at any window size, unlike the panel's outline, which scales.
    for (const float y : { 44.0f, 178.0f, 308.0f, 438.0f })
        g.drawHorizontalLine ((int) (y * s), 18.0f * s, 202.0f * s);

    g.setFont (lookAndFeel.getShareTechFont (8.0f * s));
    g.setColour (juce::Colour (0xff888888));
    // The literal is split because a hex escape takes in as many hex digits as follow: joined, the
    // zeros and the one would become part of the last escape.
    g.drawText (juce::String::fromUTF8 ("XR\xe2\x80\x94" "001"), juce::Rectangle<float> (0.0f, whole (556.0f * s), w, whole (16.0f * s)),
                juce::Justification::centred, false);
}

void TuvrenAudioProcessorEditor::resized()
{
    // Runs on every size change, including the one in the constructor, so the processor holds the
    // latest size for the next editor to open with. The constructor reads only the height and
    // derives the width from it.
    audioProcessor.editorWidth.store (getWidth(), std::memory_order_relaxed);
    audioProcessor.editorHeight.store (getHeight(), std::memory_order_relaxed);

    const float s = (float) getHeight() / 580.0f;
    auto scaled = [s] (float v) { return (int) (v * s); };

    const int knobX = scaled (13.0f), knobSide = scaled (124.0f);
    const int labelX = scaled (122.0f), labelWidth = scaled (80.0f), labelHeight = scaled (16.0f);
    // Tops of the knobs in design units; moving one means changing knobCentresY, and moving knobX
    // means changing the 75 in knobIndexAt() (13 + 62).
    const float knobY[] = { 53.0f, 186.0f, 316.0f };
    const float labelY[] = { 110.0f, 240.0f, 370.0f };

    for (int i = 0; i < 3; ++i)
    {
        getKnob (i).setBounds (knobX, scaled (knobY[i]), knobSide, knobSide);
        // A label keeps the font it was given, so the size has to be set again for each new scale.
        getCaption (i).setFont (lookAndFeel.getShareTechFont (12.0f * s));
        getCaption (i).setBounds (labelX, scaled (labelY[i]), labelWidth, labelHeight);
    }

    // Centred across the design's width: 55 + 110 / 2 = 110, half of 220.
    bypassButton.setBounds (scaled (55.0f), scaled (458.0f), scaled (110.0f), scaled (36.0f));
}
