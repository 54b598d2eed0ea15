#include "Lv2EditorInstance.h"
#include "Lv2PortLayout.h"

Lv2EditorInstance::Lv2EditorInstance (Lv2PluginInstance& p, void* parentWindow, LV2UI_Write_Function writeFunction,
                                      LV2UI_Controller c, const LV2UI_Resize* resize, const LV2UI_Touch* touch)
    : plugin (p), write (writeFunction), controller (c), hostResize (resize), hostTouch (touch),
      editor (plugin.getProcessor().createEditorIfNeeded())
{
    jassert (editor != nullptr);

    if (editor == nullptr)
        return;

    setSize (editor->getWidth(), editor->getHeight());
    addAndMakeVisible (*editor);
    setOpaque (true);
    setVisible (false);
    addToDesktop (0, parentWindow);
    editor->addComponentListener (this);
    setVisible (true);
    askHostForEditorSize();
}

Lv2EditorInstance::~Lv2EditorInstance()
{
    if (editor != nullptr)
    {
        editor->removeComponentListener (this);
        plugin.getProcessor().editorBeingDeleted (editor.get());
    }
}

void Lv2EditorInstance::idle()
{
   #if JUCE_LINUX || JUCE_BSD
    eventLoop->processPendingEvents();
   #endif

    // The editor follows the ports the host changed, and the host the knobs the user moved.
    plugin.getParameterPorts().notifyHostChanges();
    tellHostOfChangesInside();
}

void Lv2EditorInstance::tellHostOfChangesInside()
{
    auto& ports = plugin.getParameterPorts();

    const auto touch = [this] (uint32_t port, bool grabbed)
    {
        if (hostTouch != nullptr && hostTouch->touch != nullptr)
            hostTouch->touch (hostTouch->handle, port, grabbed);
    };

    ports.forEachChangeInside ([&] (size_t index, Lv2ParameterPorts::Change change)
    {
        const auto port = Lv2PortLayout::portForParameter ((int) index);

        if (change.gestureBegan)
            touch (port, true);

        if (change.value && write != nullptr)
        {
            const auto value = ports.getPortValue (index);
            write (controller, port, sizeof (value), 0, &value);
        }

        if (change.gestureEnded)
            touch (port, false);
    });
}

int Lv2EditorInstance::resizeFromHost (int width, int height)
{
    const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);
    setSize (width, height);
    return 0;
}

void Lv2EditorInstance::resized()
{
    const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);

    // The editor keeps its own limits; it takes the size nearest to the window's.
    if (editor != nullptr)
        editor->setBoundsConstrained (getLocalBounds());
}

void Lv2EditorInstance::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized && ! resizingForHost)
        askHostForEditorSize();
}

void Lv2EditorInstance::askHostForEditorSize()
{
    if (editor == nullptr)
        return;

    if (hostResize != nullptr && hostResize->ui_resize != nullptr)
        hostResize->ui_resize (hostResize->handle, editor->getWidth(), editor->getHeight());

    setSize (editor->getWidth(), editor->getHeight());
    repaint();
}
