#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

#include "LinuxMessageThread.h"

/** The processor's editor inside a window of the host's (an X11 window on Linux), driven by
    the host's idle or timer calls on its UI thread, which is the message thread while the
    editor exists.

    The editor keeps its size in its own units, the size the saved state holds, and is drawn
    at a scale: the window is that many pixels. Sizes the host gives are its pixels, which
    the editor takes at its own aspect ratio and limits.
*/
class EmbeddedEditor final : private juce::Component,
                             private juce::ComponentListener
{
public:
    explicit EmbeddedEditor (juce::AudioProcessor&);
    ~EmbeddedEditor() override;

    /** False when the processor made no editor: nothing else here does anything then. */
    bool hasEditor() const noexcept                      { return editor != nullptr; }

    /** Message thread: whether windows can be made here at all, on a display this process
        reaches, with the window system's libraries. Where not, a client refuses its editor in
        its format's words rather than claim one that shows nothing.
    */
    static bool windowsCanBeMade();

    /** Puts the window into the host's window and shows it. */
    void embedIn (void* parentWindow);
    bool isEmbedded()                                    { return isOnDesktop(); }
    void* getWindowHandle() const                        { return juce::Component::getWindowHandle(); }
    /** Shows or hides the window; a drag in it ends as it hides. */
    void setShown (bool shouldBeShown);

    /** Deletes the editor now rather than with this, so that a client can tell the host what
        closing it ended (a gesture in the middle of a drag).
    */
    void deleteEditor();

    /** The host's idle or timer call: the editor's messages, timers and window events. */
    void processPendingEvents();

    /** A scale a display can mean: finite, from a quarter to eight. */
    static bool isUsableScale (float scale);

    float getScale() const noexcept                      { return scale; }
    /** Draws the editor at this scale; its size in its own units stays. */
    void setScale (float newScale);

    juce::Point<int> getEditorSizeInPixels() const;
    juce::Point<int> getEditorSizeInUnits() const;
    juce::Point<int> getWindowSize() const               { return { getWidth(), getHeight() }; }

    /** The host sizes the window, in its pixels; the editor takes the largest size that fits. */
    void setWindowSizeFromHost (int width, int height);
    /** The window's size again the editor's, in pixels. */
    void fitWindowToEditor();

    /** The size in pixels that the editor takes for a window of this many: the largest at its
        aspect ratio that fits inside, within its limits (the smallest where none fits).
    */
    juce::Point<int> getNearestEditorSizeInPixels (int width, int height) const;

    /** Width over height that the editor keeps, or 0 if it keeps none. */
    double getFixedAspectRatio() const;

    /** Called when the editor changed its own size (the user dragged its corner): the host's
        window should follow. False when the host refused the size: the editor goes back to
        the size it had.
    */
    std::function<bool()> onEditorResizedItself;

private:
    /** A size in the editor's units in pixels at the scale: each side rounded. */
    juce::Point<int> pixelsOf (juce::Point<int> units) const;
    /** The editor's size in units for a window of this many pixels (getNearestEditorSizeInPixels). */
    juce::Point<int> unitsFittingPixels (int width, int height) const;

    void resized() override;
    void paint (juce::Graphics& g) override              { g.fillAll (juce::Colours::black); }
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override;

   #if JUCE_LINUX || JUCE_BSD
    juce::SharedResourcePointer<juce::detail::HostDrivenEventLoop> eventLoop;
   #endif

    juce::AudioProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    float scale = 1.0f;
    bool resizingForHost = false;
    // The editor's size in units as the host last had it: where a refused size goes back to.
    juce::Point<int> settledUnits;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbeddedEditor)
};
