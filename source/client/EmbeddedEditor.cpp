#include "EmbeddedEditor.h"
#include "DragRelease.h"

#include <cmath>

bool EmbeddedEditor::windowsCanBeMade()
{
   #if JUCE_LINUX || JUCE_BSD
    // Without the X libraries, or with no X server to reach, JUCE's window system has no
    // display and makes windows of nothing.
    return juce::XWindowSystem::getInstance()->getDisplay() != nullptr;
   #else
    return true;
   #endif
}

bool EmbeddedEditor::isUsableScale (float value)
{
    return std::isfinite (value) && value >= 0.25f && value <= 8.0f;
}

EmbeddedEditor::EmbeddedEditor (juce::AudioProcessor& p)
    : processor (p), editor (processor.createEditorIfNeeded())
{
    jassert (editor != nullptr);

    if (editor == nullptr)
        return;

    setSize (editor->getWidth(), editor->getHeight());
    settledUnits = getEditorSizeInUnits();
    addAndMakeVisible (*editor);
    setOpaque (true);
    setVisible (false);
}

EmbeddedEditor::~EmbeddedEditor()
{
    deleteEditor();
}

void EmbeddedEditor::deleteEditor()
{
    if (editor == nullptr)
        return;

    editor->removeComponentListener (this);
    processor.editorBeingDeleted (editor.get());
    editor.reset();
}

void EmbeddedEditor::setShown (bool shouldBeShown)
{
    // A hidden window gets no release: the drag ends now.
    if (! shouldBeShown)
        releaseDragsInWindowOf (*this);

    setVisible (shouldBeShown);
}

void EmbeddedEditor::embedIn (void* parentWindow)
{
    if (editor == nullptr || isOnDesktop())
        return;

    // No control takes keys: the window leaves them, and the keyboard focus, to the host.
    addToDesktop (juce::ComponentPeer::windowIgnoresKeyPresses, parentWindow);
    editor->addComponentListener (this);
    setVisible (true);
}

void EmbeddedEditor::processPendingEvents()
{
   #if JUCE_LINUX || JUCE_BSD
    eventLoop->processPendingEvents();
   #endif
}

void EmbeddedEditor::setScale (float newScale)
{
    if (editor == nullptr || juce::exactlyEqual (newScale, scale))
        return;

    scale = newScale;
    const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);
    editor->setScaleFactor (scale);
    fitWindowToEditor();
}

juce::Point<int> EmbeddedEditor::pixelsOf (juce::Point<int> units) const
{
    return { juce::roundToInt ((double) units.x * scale), juce::roundToInt ((double) units.y * scale) };
}

juce::Point<int> EmbeddedEditor::getEditorSizeInPixels() const
{
    return editor != nullptr ? pixelsOf (getEditorSizeInUnits()) : juce::Point<int>();
}

juce::Point<int> EmbeddedEditor::getEditorSizeInUnits() const
{
    return editor != nullptr ? juce::Point<int> (editor->getWidth(), editor->getHeight()) : juce::Point<int>();
}

juce::Point<int> EmbeddedEditor::unitsFittingPixels (int width, int height) const
{
    auto* constrainer = editor->getConstrainer();
    const auto minW = constrainer != nullptr ? constrainer->getMinimumWidth() : 1;
    const auto maxW = constrainer != nullptr ? constrainer->getMaximumWidth() : 1 << 16;
    const auto minH = constrainer != nullptr ? constrainer->getMinimumHeight() : 1;
    const auto maxH = constrainer != nullptr ? constrainer->getMaximumHeight() : 1 << 16;
    const auto aspect = getFixedAspectRatio();

    const auto pixelsFor = [this] (int units) { return juce::roundToInt ((double) units * scale); };
    // Units just above the most that fit in this many pixels: a search starts there.
    const auto above = [this] (double pixels) { return (int) std::min (std::floor ((pixels + 0.5) / scale) + 1.0, 1.0e6); };

    // The largest whole number of units that fits, within the limits; the smallest where
    // none fits.
    const auto largestFitting = [] (int start, int minimum, int maximum, auto&& fits)
    {
        auto units = juce::jlimit (minimum, maximum, start);

        while (units > minimum && ! fits (units))
            --units;

        return units;
    };

    if (aspect <= 0.0)
        return { largestFitting (above (width), minW, maxW, [&] (int w) { return pixelsFor (w) <= width; }),
                 largestFitting (above (height), minH, maxH, [&] (int h) { return pixelsFor (h) <= height; }) };

    // At its aspect ratio the editor's width follows its height, as its own resizing makes it.
    const auto widthFor = [aspect] (int h) { return juce::roundToInt ((double) h * aspect); };
    const auto fits = [&] (int h)
    {
        const auto w = widthFor (h);
        return pixelsFor (h) <= height && w >= minW && w <= maxW && pixelsFor (w) <= width;
    };

    const auto h = largestFitting (std::min (above (height), (int) std::min (above (width) / aspect + 1.0, 1.0e6)), minH, maxH, fits);
    return { widthFor (h), h };
}

void EmbeddedEditor::setWindowSizeFromHost (int width, int height)
{
    const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);
    setSize (width, height);
}

void EmbeddedEditor::fitWindowToEditor()
{
    const auto pixels = getEditorSizeInPixels();
    const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);
    setSize (pixels.x, pixels.y);
    repaint();
}

juce::Point<int> EmbeddedEditor::getNearestEditorSizeInPixels (int width, int height) const
{
    if (editor == nullptr)
        return {};

    // The size it settles on is the one asked for again, so that a host that sets the
    // adjusted size finds it unchanged, and adjusting it again changes nothing.
    return pixelsOf (unitsFittingPixels (std::max (1, width), std::max (1, height)));
}

double EmbeddedEditor::getFixedAspectRatio() const
{
    auto* constrainer = editor != nullptr ? editor->getConstrainer() : nullptr;
    return constrainer != nullptr ? constrainer->getFixedAspectRatio() : 0.0;
}

void EmbeddedEditor::resized()
{
    const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);

    // The editor keeps its own limits and aspect ratio, in its own units: it takes the
    // largest size that fits the window.
    if (editor != nullptr)
    {
        const auto units = unitsFittingPixels (std::max (1, getWidth()), std::max (1, getHeight()));
        editor->setBounds (0, 0, units.x, units.y);
        settledUnits = units;
    }
}

void EmbeddedEditor::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (! wasResized || resizingForHost)
        return;

    if (onEditorResizedItself == nullptr || onEditorResizedItself())
    {
        settledUnits = getEditorSizeInUnits();
        return;
    }

    // The host keeps its window as it was: so does the editor.
    const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);
    editor->setSize (settledUnits.x, settledUnits.y);
    fitWindowToEditor();
}
