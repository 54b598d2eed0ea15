#include "EmbeddedEditor.h"
#include "DragRelease.h"

#include <cmath>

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

juce::Point<int> EmbeddedEditor::getEditorSizeInPixels() const
{
    if (editor == nullptr)
        return {};

    return { juce::roundToInt ((float) editor->getWidth() * scale), juce::roundToInt ((float) editor->getHeight() * scale) };
}

juce::Point<int> EmbeddedEditor::getEditorSizeInUnits() const
{
    return editor != nullptr ? juce::Point<int> (editor->getWidth(), editor->getHeight()) : juce::Point<int>();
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

    // What resized() would make of a window of that size, in pixels again: the editor's
    // units are whole numbers, so not every size in pixels is one the editor can take. The
    // size it settles on is the one asked for again, so that a host that sets the adjusted
    // size finds it unchanged.
    const auto taken = [this] (juce::Point<int> pixels)
    {
        auto units = editor->getLocalArea (this, juce::Rectangle<int> (pixels.x, pixels.y));

        if (auto* constrainer = editor->getConstrainer())
            constrainer->checkBounds (units, editor->getBounds(), { 0, 0, pixels.x, pixels.y }, false, false, false, false);

        return juce::Point<int> (juce::roundToInt ((float) units.getWidth() * scale), juce::roundToInt ((float) units.getHeight() * scale));
    };

    auto pixels = taken ({ std::max (1, width), std::max (1, height) });

    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const auto again = taken (pixels);

        if (again == pixels)
            break;

        pixels = again;
    }

    return pixels;
}

double EmbeddedEditor::getFixedAspectRatio() const
{
    auto* constrainer = editor != nullptr ? editor->getConstrainer() : nullptr;
    return constrainer != nullptr ? constrainer->getFixedAspectRatio() : 0.0;
}

void EmbeddedEditor::resized()
{
    const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);

    // The editor keeps its own limits, in its own units; it takes the size nearest to the
    // window's.
    if (editor != nullptr)
        editor->setBoundsConstrained (editor->getLocalArea (this, getLocalBounds()));
}

void EmbeddedEditor::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized && ! resizingForHost && onEditorResizedItself != nullptr)
        onEditorResizedItself();
}
