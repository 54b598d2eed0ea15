#pragma once

#include "Lv2PluginInstance.h"

#include <lv2/ui/ui.h>

/** The plug-in's editor as an LV2 X11 UI: embedded in the host's parent window, driven by the
    host's idle calls, sized with ui:resize both ways. Knob gestures reach the host as
    ui:touch and port writes; ports the host changes reach the editor through the processor.
*/
class Lv2EditorInstance final : private juce::Component,
                                private juce::ComponentListener
{
public:
    Lv2EditorInstance (Lv2PluginInstance&, void* parentWindow, LV2UI_Write_Function, LV2UI_Controller,
                       const LV2UI_Resize* hostResize, const LV2UI_Touch* hostTouch);
    ~Lv2EditorInstance() override;

    LV2UI_Widget getWidget()                             { return getWindowHandle(); }

    /** The host's idle call: the editor's messages and timers, then what changed inside. */
    void idle();

    /** The host asks for a size. */
    int resizeFromHost (int width, int height);

private:
    void resized() override;
    void paint (juce::Graphics& g) override              { g.fillAll (juce::Colours::black); }
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override;

    void tellHostOfChangesInside();
    void askHostForEditorSize();

   #if JUCE_LINUX || JUCE_BSD
    juce::SharedResourcePointer<juce::detail::HostDrivenEventLoop> eventLoop;
   #endif

    Lv2PluginInstance& plugin;
    const LV2UI_Write_Function write;
    const LV2UI_Controller controller;
    const LV2UI_Resize* const hostResize;
    const LV2UI_Touch* const hostTouch;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool resizingForHost = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lv2EditorInstance)
};
