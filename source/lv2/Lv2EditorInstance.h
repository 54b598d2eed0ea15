#pragma once

#include "EmbeddedEditor.h"
#include "Lv2PluginInstance.h"

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

/** The plug-in's editor as an LV2 X11 UI: embedded in the host's parent window, driven by the
    host's idle calls, sized with ui:resize both ways. Knob gestures reach the host as
    ui:touch and port writes; ports the host changes reach the editor through the processor.

    The editor keeps its size in its own units (the size the saved state holds). It is drawn
    scaled by the host's ui:scaleFactor when the host gives one, and asks the host for that
    many pixels. A host that gives none but whose toolkit scales the socket by itself (GTK's
    and Qt's logical pixels) makes the parent window a whole scale larger than asked: the
    editor then fills it at that scale, and keeps asking in its own units. Qt does that also
    where the host gives its scale: in a Qt socket the editor leaves the host's scale aside
    and takes the socket's.
*/
class Lv2EditorInstance final : public Lv2InstanceUi
{
public:
    Lv2EditorInstance (Lv2PluginInstance&, void* parentWindow, LV2UI_Write_Function, LV2UI_Controller,
                       const LV2UI_Resize* hostResize, const LV2UI_Touch* hostTouch,
                       const LV2_URID_Map* map, const LV2_Options_Option* options);
    /** Host's UI thread: the host's cleanup. */
    ~Lv2EditorInstance() override;

    /** Host's UI thread: the instance this UI shows is going before the UI: the editor goes
        with it, and the UI shows nothing from then on.
    */
    void instanceIsGone() override;

    LV2UI_Widget getWidget() const                       { return embedded.getWindowHandle(); }

    /** Host's UI thread: the host's idle call, the editor's messages and timers, then what
        changed inside. Non-zero once the instance has gone: the UI has closed.
    */
    int idle();

    /** Host's UI thread: the host asks for a size, in its pixels. */
    int resizeFromHost (int width, int height);

    /** Host's UI thread: the host's options, at instantiation or changed later through the
        options interface. Of them the UI takes ui:scaleFactor, an atom:Float; a value that is
        no usable scale, or of another type or size, changes nothing (at instantiation: 1).
    */
    LV2_Options_Status setOptions (const LV2_Options_Option* options);
    /** Host's UI thread: the options interface's get, for ui:scaleFactor. */
    LV2_Options_Status getOptions (LV2_Options_Option* options) const;

    float getScale() const                               { return embedded.getScale(); }

private:
    void tellHostOfChangesInside();
    /** The host's window to the editor's size; false when the host refuses it. */
    bool askHostForEditorSize();
    void followParentWindow();
    void setScaleFromHost (float newScale);

    // JUCE stays up while the UI lives, also where the host frees its instance first.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    Lv2PluginInstance* plugin;   // null once the instance has gone
    const LV2UI_Write_Function write;
    const LV2UI_Controller controller;
    const LV2UI_Resize* const hostResize;
    const LV2UI_Touch* const hostTouch;
    EmbeddedEditor embedded;

    const unsigned long parentWindow;
    LV2_URID scaleFactorKey = 0, floatType = 0;   // 0 without the host's urid:map
    mutable float scaleAnswered = 1.0f;  // where getOptions answers from
    bool hostGivesScale = false;         // ui:scaleFactor came: sizes asked of the host are scaled
    // suil embeds the UI in a Qt socket: Qt takes every size in its logical pixels and scales
    // the socket itself, also when the host gives its scale (jalv.qt5 1.6.8).
    const bool inQtSocket;
    juce::Point<int> askedOfHost;        // the size last asked with ui:resize
    int idlesUntilParentCheck = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lv2EditorInstance)
};
