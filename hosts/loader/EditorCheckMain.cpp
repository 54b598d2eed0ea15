// tuvren-editor-check: asks each format's module for its editor as a host does, where no
// window can be made (no X server to reach, or no X libraries), and says what each answered.
// It links no window system library itself, so that it runs where they are missing. Each
// format must refuse its editor in its own words (CLAP's gui.create false, the LV2 UI's
// instantiate NULL, the VST3 view's attached an error) rather than claim one that shows
// nothing.
//
//   tuvren-editor-check --vst3 MODULE.so --lv2 BUNDLE --clap MODULE
//
// It exits 0 when every format refused, 1 otherwise, and prints one line a format.

#include <clap/entry.h>
#include <clap/ext/gui.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace
{
    using namespace Steinberg;

    // A window that the module would be embedded in: no window exists where none can be made,
    // and a module that answers correctly never uses it.
    constexpr uintptr_t someParentWindow = 1;

    // Modules stay loaded until the check exits, as many hosts keep them: unloading is not
    // what is checked, and the libraries they bring in (fontconfig) keep allocations that
    // would read as leaks under the sanitizers once they were unmapped.
    void* openModule (const std::string& path)
    {
        auto* library = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

        if (library == nullptr)
            std::fprintf (stderr, "tuvren-editor-check: cannot load %s: %s\n", path.c_str(), dlerror());

        return library;
    }

    /** Whether the VST3 view attached to a window. */
    bool vst3EditorShown (const std::string& path)
    {
        auto* library = openModule (path);

        if (library == nullptr)
            return false;

        auto* entry = reinterpret_cast<bool (*) (void*)> (dlsym (library, "ModuleEntry"));
        auto* getFactory = reinterpret_cast<IPluginFactory* (*)()> (dlsym (library, "GetPluginFactory"));

        if (entry == nullptr || getFactory == nullptr || ! entry (library))
            return false;

        auto* factory = getFactory();
        Vst::IComponent* component = nullptr;

        for (int32 i = 0; factory != nullptr && i < factory->countClasses(); ++i)
        {
            PClassInfo info {};

            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory->createInstance (info.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&component));
        }

        bool attached = false;
        TUID controllerClass {};
        Vst::IEditController* controller = nullptr;

        if (component != nullptr && component->initialize (nullptr) == kResultOk
            && component->getControllerClassId (controllerClass) == kResultOk
            && factory->createInstance (controllerClass, Vst::IEditController_iid, reinterpret_cast<void**> (&controller)) == kResultOk
            && controller->initialize (nullptr) == kResultOk)
        {
            // The controller reaches the processor through the connection a host makes.
            Vst::IConnectionPoint* componentPoint = nullptr;
            Vst::IConnectionPoint* controllerPoint = nullptr;
            component->queryInterface (Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&componentPoint));
            controller->queryInterface (Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&controllerPoint));

            if (componentPoint != nullptr && controllerPoint != nullptr)
            {
                componentPoint->connect (controllerPoint);
                controllerPoint->connect (componentPoint);
            }

            if (auto* view = controller->createView (Vst::ViewType::kEditor))
            {
                attached = view->attached (reinterpret_cast<void*> (someParentWindow), kPlatformTypeX11EmbedWindowID) == kResultOk;

                if (attached)
                    view->removed();

                view->release();
            }

            if (componentPoint != nullptr && controllerPoint != nullptr)
            {
                componentPoint->disconnect (controllerPoint);
                controllerPoint->disconnect (componentPoint);
            }

            if (componentPoint != nullptr) componentPoint->release();
            if (controllerPoint != nullptr) controllerPoint->release();
            controller->terminate();
        }

        if (controller != nullptr) controller->release();
        if (component != nullptr) { component->terminate(); component->release(); }
        if (factory != nullptr) factory->release();

        if (auto* exitFn = reinterpret_cast<bool (*)()> (dlsym (library, "ModuleExit")))
            exitFn();

        return attached;
    }

    /** Whether the LV2 UI instantiated, for an instance of the plug-in. */
    bool lv2EditorShown (const std::string& bundle)
    {
        auto* library = openModule (bundle + "/libXR Tuvren.so");

        if (library == nullptr)
            return false;

        auto* pluginDescriptors = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"));
        auto* uiDescriptors = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
        const auto* plugin = pluginDescriptors != nullptr ? pluginDescriptors (0) : nullptr;
        const auto* ui = uiDescriptors != nullptr ? uiDescriptors (0) : nullptr;
        bool shown = false;

        if (plugin != nullptr && ui != nullptr)
        {
            const LV2_Feature* noFeatures[] { nullptr };
            auto* instance = plugin->instantiate (plugin, 48000.0, bundle.c_str(), noFeatures);

            if (instance != nullptr)
            {
                const LV2_Feature parent { LV2_UI__parent, reinterpret_cast<void*> (someParentWindow) };
                const LV2_Feature access { LV2_INSTANCE_ACCESS_URI, instance };
                const LV2_Feature* features[] { &parent, &access, nullptr };
                LV2UI_Widget widget = nullptr;
                const auto write = [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {};
                auto* handle = ui->instantiate (ui, plugin->URI, bundle.c_str(), write, nullptr, &widget, features);
                shown = handle != nullptr;

                if (handle != nullptr)
                    ui->cleanup (handle);

                plugin->cleanup (instance);
            }
        }

        return shown;
    }

    /** Whether the CLAP's gui.create made an editor, for a host with a timer to drive it. */
    bool clapEditorShown (const std::string& path)
    {
        auto* library = openModule (path);

        if (library == nullptr)
            return false;

        const auto* entry = static_cast<const clap_plugin_entry_t*> (dlsym (library, "clap_entry"));

        if (entry == nullptr || ! entry->init (path.c_str()))
            return false;

        static const clap_host_timer_support_t timers {
            [] (const clap_host_t*, uint32_t, clap_id* id) { *id = 1; return true; },
            [] (const clap_host_t*, clap_id) { return true; }
        };

        clap_host_t host { CLAP_VERSION_INIT, nullptr, "tuvren-editor-check", "", "", "1",
                           [] (const clap_host_t*, const char* id) -> const void*
                           {
                               return std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0 ? &timers : nullptr;
                           },
                           [] (const clap_host_t*) {}, [] (const clap_host_t*) {}, [] (const clap_host_t*) {} };

        const auto* factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
        const auto* plugin = factory != nullptr ? factory->create_plugin (factory, &host, "com.studioquarn.xrtuvren") : nullptr;
        bool shown = false;

        if (plugin != nullptr && plugin->init (plugin))
        {
            if (const auto* gui = static_cast<const clap_plugin_gui_t*> (plugin->get_extension (plugin, CLAP_EXT_GUI)))
            {
                shown = gui->create (plugin, CLAP_WINDOW_API_X11, false);

                if (shown)
                    gui->destroy (plugin);
            }
        }

        if (plugin != nullptr)
            plugin->destroy (plugin);

        entry->deinit();
        return shown;
    }
}

int main (int argc, char** argv)
{
    std::string vst3, lv2, clap;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i];

        for (auto& [name, value] : { std::pair<const char*, std::string*> { "--vst3", &vst3 }, { "--lv2", &lv2 },
                                     { "--clap", &clap } })
            if (option == name)
                *value = argv[i + 1];
    }

    if (vst3.empty() || lv2.empty() || clap.empty())
    {
        std::fprintf (stderr, "usage: tuvren-editor-check --vst3 MODULE.so --lv2 BUNDLE --clap MODULE\n");
        return 2;
    }

    const struct { const char* format; bool shown; } answers[] {
        { "VST3 view attached", vst3EditorShown (vst3) },
        { "LV2 UI instantiated", lv2EditorShown (lv2) },
        { "CLAP gui.create made an editor", clapEditorShown (clap) },
    };

    bool allRefused = true;

    for (const auto& answer : answers)
    {
        std::printf ("%s: %s\n", answer.format, answer.shown ? "yes" : "no");
        allRefused = allRefused && ! answer.shown;
    }

    return allRefused ? 0 : 1;
}
