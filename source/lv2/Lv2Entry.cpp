// The module's two entry points: the plug-in and its UI, as LV2 hosts find them.

#include "Lv2EditorInstance.h"
#include "Lv2Features.h"
#include "Lv2PortLayout.h"

#include <lv2/instance-access/instance-access.h>

#include <cstring>

namespace
{
    // The handle is the pointer that instantiate returned, so the cast must name exactly that
    // type. It is not checked for null.
    Lv2PluginInstance& pluginOf (LV2_Handle handle)         { return *static_cast<Lv2PluginInstance*> (handle); }
    // Lv2EditorInstance has several base classes, so a handle made from a base pointer could hold
    // another address and this cast would go wrong.
    Lv2EditorInstance& editorOf (LV2UI_Handle handle)       { return *static_cast<Lv2EditorInstance*> (handle); }

    const void* pluginExtension (const char* uri)
    {
        // Static, because the host keeps the pointer after this call returns. The lambdas capture
        // nothing, so they convert to plain C function pointers and the instance comes in through
        // the handle.
        static const LV2_State_Interface state {
            [] (LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
            {
                return pluginOf (h).save (store, handle);
            },
            [] (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
            {
                return pluginOf (h).restore (retrieve, handle);
            }
        };

        return uri != nullptr && std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : nullptr;
    }

    const void* editorExtension (const char* uri)
    {
        static const LV2UI_Idle_Interface idle { [] (LV2UI_Handle h) { return editorOf (h).idle(); } };
        static const LV2UI_Resize resize { nullptr, [] (LV2UI_Feature_Handle h, int width, int height)
        {
            return editorOf (h).resizeFromHost (width, height);
        } };

        if (uri == nullptr)
            return nullptr;

        if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
            return &idle;

        if (std::strcmp (uri, LV2_UI__resize) == 0)
            return &resize;

        // The host's later changes of ui:scaleFactor.
        static const LV2_Options_Interface options {
            [] (LV2UI_Handle h, LV2_Options_Option* o) -> uint32_t { return editorOf (h).getOptions (o); },
            [] (LV2UI_Handle h, const LV2_Options_Option* o) -> uint32_t { return editorOf (h).setOptions (o); }
        };

        if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
            return &options;

        return nullptr;
    }
}

// Hosts look the two functions up by their plain names, which C++ name mangling would change.
extern "C"
{

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    static const LV2_Descriptor descriptor {
        Lv2PortLayout::pluginUri,
        [] (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features) -> LV2_Handle
        {
            return new Lv2PluginInstance (sampleRate, features);
        },
        [] (LV2_Handle h, uint32_t port, void* data) { pluginOf (h).connect (port, data); },
        [] (LV2_Handle h) { pluginOf (h).activate(); },
        [] (LV2_Handle h, uint32_t numSamples) { pluginOf (h).run (numSamples); },
        [] (LV2_Handle) {},
        [] (LV2_Handle h) { Lv2PluginInstance::free (static_cast<Lv2PluginInstance*> (h)); },
        pluginExtension
    };

    return index == 0 ? &descriptor : nullptr;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    static const LV2UI_Descriptor descriptor {
        Lv2PortLayout::uiUri,
        [] (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write, LV2UI_Controller controller,
            LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
        {
            // The editor shows the processor of the instance it belongs to, in the host's window.
            auto* plugin = static_cast<Lv2PluginInstance*> (const_cast<void*> (findLv2Feature (features, LV2_INSTANCE_ACCESS_URI)));
            auto* parent = const_cast<void*> (findLv2Feature (features, LV2_UI__parent));

            // One editor per instance: a second UI while one is open is refused, as the two would
            // share, and both delete, the processor's one editor.
            if (plugin == nullptr || parent == nullptr || widget == nullptr || plugin->getProcessor().getActiveEditor() != nullptr)
                return nullptr;

           #if JUCE_LINUX || JUCE_BSD
            // The host's thread becomes the message thread while the editor exists.
            const juce::SharedResourcePointer<juce::detail::HostDrivenEventLoop> eventLoop;
           #endif

            // No window can be made: no UI, and the host may offer its own controls.
            if (! EmbeddedEditor::windowsCanBeMade())
                return nullptr;

            auto* editor = new Lv2EditorInstance (*plugin, parent, write, controller,
                                                  static_cast<const LV2UI_Resize*> (findLv2Feature (features, LV2_UI__resize)),
                                                  static_cast<const LV2UI_Touch*> (findLv2Feature (features, LV2_UI__touch)),
                                                  static_cast<const LV2_URID_Map*> (findLv2Feature (features, LV2_URID__map)),
                                                  static_cast<const LV2_Options_Option*> (findLv2Feature (features, LV2_OPTIONS__options)));
            *widget = editor->getWidget();
            return editor;
        },
        [] (LV2UI_Handle h)
        {
            // The host may have freed the instance first: JUCE stays up until the event loop
            // has handed the message thread back, which needs it.
            const juce::ScopedJuceInitialiser_GUI juce;
           #if JUCE_LINUX || JUCE_BSD
            const juce::SharedResourcePointer<juce::detail::HostDrivenEventLoop> eventLoop;
           #endif
            delete static_cast<Lv2EditorInstance*> (h);
        },
        // The editor follows the processor, which takes a port's value in its next run.
        [] (LV2UI_Handle, uint32_t, uint32_t, uint32_t, const void*) {},
        editorExtension
    };

    return index == 0 ? &descriptor : nullptr;
}

}
