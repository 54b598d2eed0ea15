// The module's one entry point, clap_entry: its factory, the plug-in's descriptor and the
// functions a CLAP host calls, each checked against the order and the thread that CLAP
// allows before the instance is called.

#include "ClapEditor.h"
#include "ClapParameters.h"
#include "ClapPluginInstance.h"

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>
#include <clap/plugin-features.h>

#include <cmath>
#include <cstring>

namespace
{
    // The host reads this list up to the null entry, so nullptr must stay last.
    const char* features[] { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_STEREO, nullptr };

    // The initialisers are positional and follow the order of CLAP's struct. The factory hands out
    // this one object's address and pluginFunctions points to it too, so it has to live as long as
    // the module; its id is also the text that the factory compares when a host asks for an
    // instance.
    const clap_plugin_descriptor_t descriptor {
        CLAP_VERSION_INIT,
        "com.studioquarn.xrtuvren",
        "XR Tuvren",
        "Studio Quarn",
        "",
        "",
        "",
        TUVREN_CLAP_VERSION,
        "Note-tuned all-pass filters on the mid and side signals",
        features
    };

    // Checks no thread, so this is the way in for calls that may come on the audio thread, such as
    // process and flush. A null plugin gives null, which callers must test.
    ClapPluginInstance* instanceOf (const clap_plugin_t* plugin) { return ClapPluginInstance::from (plugin); }

    /** Whether a call that CLAP keeps to the main thread came on it; true where the host
        cannot tell (no thread-check).
    */
    bool onMainThread (const ClapPluginInstance& instance)
    {
        // Asked of the host on each call, not kept; a host without get_extension gives null here
        // as well.
        const auto* check = static_cast<const clap_host_thread_check_t*> (instance.getHostExtension (CLAP_EXT_THREAD_CHECK));
        return check == nullptr || check->is_main_thread == nullptr || check->is_main_thread (instance.getHost());
    }

    /** The instance for a main-thread call, or null for a call on another thread. */
    ClapPluginInstance* onMain (const clap_plugin_t* plugin)
    {
        // Callers treat null as a refusal and don't learn whether the plug-in pointer was null or
        // the thread was wrong.
        auto* instance = instanceOf (plugin);
        return instance != nullptr && onMainThread (*instance) ? instance : nullptr;
    }

    //==============================================================================
    const clap_plugin_audio_ports_t audioPorts {
        [] (const clap_plugin_t*, bool) -> uint32_t { return 1; },
        [] (const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info)
        {
            // One port in each direction, matching the count above, so index 0 is the only valid
            // one.
            if (index != 0 || info == nullptr)
                return false;

            *info = {};
            info->id = 0;
            // strncpy writes no terminator when the text fills its limit. The limit leaves out the
            // last byte, which the zeroing above has already set to 0.
            std::strncpy (info->name, isInput ? "Input" : "Output", CLAP_NAME_SIZE - 1);
            info->flags = CLAP_AUDIO_PORT_IS_MAIN;
            info->channel_count = 2;
            info->port_type = CLAP_PORT_STEREO;
            // This is the ID of the port on the other side, 0 in both directions: the host may
            // give input and output the same buffer.
            info->in_place_pair = 0;
            return true;
        }
    };

    const clap_plugin_note_ports_t notePorts {
        [] (const clap_plugin_t*, bool) -> uint32_t { return 0; },
        [] (const clap_plugin_t*, uint32_t, bool, clap_note_port_info_t*) { return false; }
    };

    const clap_plugin_latency_t latency { [] (const clap_plugin_t*) -> uint32_t { return 0; } };

    const clap_plugin_params_t params {
        [] (const clap_plugin_t* p) -> uint32_t
        {
            auto* instance = instanceOf (p);
            return instance != nullptr ? (uint32_t) instance->getParameters().size() : 0;
        },
        [] (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info)
        {
            auto* instance = instanceOf (p);
            // getInfo itself refuses an index past the last parameter, so no range check is needed
            // here.
            return instance != nullptr && info != nullptr && ClapParameters::getInfo (instance->getParameters(), index, *info);
        },
        [] (const clap_plugin_t* p, clap_id id, double* value)
        {
            auto* instance = instanceOf (p);
            // An empty index stands for both a missing instance and an ID that no parameter has,
            // so the one test below covers the two.
            const auto index = instance != nullptr ? instance->getParameterIds().indexOf (id) : std::nullopt;

            if (! index || value == nullptr)
                return false;

            *value = instance->getParameters().getPlainValue (*index);
            return true;
        },
        [] (const clap_plugin_t* p, clap_id id, double value, char* display, uint32_t size)
        {
            auto* instance = instanceOf (p);
            const auto index = instance != nullptr ? instance->getParameterIds().indexOf (id) : std::nullopt;

            // A finite value outside the range is clamped by toText, but NaN would pass through
            // that clamp and reach the rounding that picks a note name. A size of 0 leaves no room
            // even for the terminator.
            if (! index || display == nullptr || size == 0 || ! std::isfinite (value))
                return false;

            // The text is of the value the parameter would take, not of the number passed in: 3.7
            // for a stepped parameter reads as 3. The copy is cut to fit size, terminator
            // included, so "-18.0 dB" needs 9 bytes.
            ClapParameters::toText (instance->getParameters(), *index, value).copyToUTF8 (display, size);
            return true;
        },
        [] (const clap_plugin_t* p, clap_id id, const char* display, double* value)
        {
            auto* instance = instanceOf (p);
            const auto index = instance != nullptr ? instance->getParameterIds().indexOf (id) : std::nullopt;
            // fromText accepts a null display and returns nothing for it. Names are tried first,
            // then numbers: "3.7" for a stepped parameter gives 3, while "12 apples" gives
            // nothing. A typed number is clamped to the parameter's range.
            const auto parsed = index && value != nullptr ? ClapParameters::fromText (instance->getParameters(), *index, display)
                                                          : std::nullopt;
            // On failure the host's value is left unwritten.
            if (! parsed)
                return false;

            *value = *parsed;
            return true;
        },
        [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
        {
            // CLAP calls this on the audio thread while the plug-in is active and on the main
            // thread otherwise, so a main-thread check would drop valid calls. It applies the
            // events in order, whatever their times, then sends out the changes made inside the
            // plug-in.
            if (auto* instance = instanceOf (p))
                instance->flush (in, out);
        }
    };

    const clap_plugin_state_t state {
        [] (const clap_plugin_t* p, const clap_ostream_t* stream)
        {
            // Saving first passes the host's latest values on to listeners and then allocates a
            // block, so it is kept off the audio thread; a call from another thread fails without
            // writing anything.
            auto* instance = onMain (p);
            return instance != nullptr && stream != nullptr && instance->saveState (*stream);
        },
        [] (const clap_plugin_t* p, const clap_istream_t* stream)
        {
            auto* instance = onMain (p);
            // False also covers an empty stream, a failed read and bytes the processor doesn't
            // recognise; in none of these cases is the host asked to rescan its values.
            return instance != nullptr && stream != nullptr && instance->loadState (*stream);
        }
    };

    //==============================================================================
    ClapEditor* editorOf (const clap_plugin_t* p)
    {
        // Null before gui.create, after gui.destroy and off the main thread, so each GUI call that
        // goes through here fails or does nothing at those times.
        auto* instance = onMain (p);
        return instance != nullptr ? instance->editorSlot().get() : nullptr;
    }

    bool isOurApi (const char* api, bool isFloating)
    {
        // The host's string lies at an address of its own, so the text is compared, not the
        // pointer. The null test has to come before strcmp.
        return api != nullptr && ! isFloating && std::strcmp (api, ClapEditor::windowApi()) == 0;
    }

    const clap_plugin_gui_t gui {
        [] (const clap_plugin_t*, const char* api, bool isFloating) { return isOurApi (api, isFloating); },
        [] (const clap_plugin_t*, const char** api, bool* isFloating)
        {
            if (api == nullptr || isFloating == nullptr)
                return false;

            *api = ClapEditor::windowApi();
            *isFloating = false;
            return true;
        },
        [] (const clap_plugin_t* p, const char* api, bool isFloating)
        {
            auto* instance = onMain (p);

            // One editor per instance, embedded only.
            if (instance == nullptr || ! isOurApi (api, isFloating) || instance->editorSlot() != nullptr)
                return false;

           #if JUCE_LINUX || JUCE_BSD
            // The host's thread becomes the message thread while the editor exists.
            const juce::SharedResourcePointer<juce::detail::HostDrivenEventLoop> eventLoop;
           #endif
            // If creation fails the slot stays empty, so the host may try again. The event loop
            // reference above lasts to the end of this function and so covers the whole creation.
            instance->editorSlot() = ClapEditor::create (*instance);
            return instance->editorSlot() != nullptr;
        },
        [] (const clap_plugin_t* p)
        {
            if (auto* instance = onMain (p))
            {
               #if JUCE_LINUX || JUCE_BSD
                // Taken before the editor goes and released after it, at the end of this block, so
                // the loop is still there while the editor is torn down.
                const juce::SharedResourcePointer<juce::detail::HostDrivenEventLoop> eventLoop;
               #endif
                // Not just a reset of the slot: closing may end a gesture in the middle of a drag,
                // and destroyEditor then asks the host for a flush to collect that change.
                instance->destroyEditor();
            }
        },
        [] (const clap_plugin_t* p, double scale)
        {
            auto* editor = editorOf (p);
            return editor != nullptr && editor->setScale (scale);
        },
        [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height)
        {
            auto* editor = editorOf (p);

            if (editor == nullptr || width == nullptr || height == nullptr)
                return false;

            // Both sizes are written through references, so the pointers must be tested before
            // this line.
            editor->getSize (*width, *height);
            return true;
        },
        [] (const clap_plugin_t*) { return true; },
        [] (const clap_plugin_t* p, clap_gui_resize_hints_t* hints)
        {
            auto* editor = editorOf (p);

            if (editor == nullptr || hints == nullptr)
                return false;

            *hints = editor->getResizeHints();
            return true;
        },
        [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height)
        {
            auto* editor = editorOf (p);

            if (editor == nullptr || width == nullptr || height == nullptr)
                return false;

            // Changes the host's proposed size in place; it doesn't resize the editor, which is
            // left to set_size below.
            editor->adjustSize (*width, *height);
            return true;
        },
        [] (const clap_plugin_t* p, uint32_t width, uint32_t height)
        {
            auto* editor = editorOf (p);
            return editor != nullptr && editor->setSize (width, height);
        },
        [] (const clap_plugin_t* p, const clap_window_t* window)
        {
            auto* editor = editorOf (p);
            return editor != nullptr && window != nullptr && editor->setParent (*window);
        },
        [] (const clap_plugin_t*, const clap_window_t*) { return false; },
        [] (const clap_plugin_t*, const char*) {},
        [] (const clap_plugin_t* p)
        {
            auto* editor = editorOf (p);
            return editor != nullptr && editor->show (true);
        },
        [] (const clap_plugin_t* p)
        {
            auto* editor = editorOf (p);
            return editor != nullptr && editor->show (false);
        }
    };

    const clap_plugin_timer_support_t timerSupport {
        [] (const clap_plugin_t* p, clap_id timer)
        {
            // A timer that fires when no editor exists is dropped here.
            if (auto* editor = editorOf (p))
                editor->onTimer (timer);
        }
    };

    // The answer doesn't depend on the instance: the tables are constants shared by all of them,
    // and each function finds its instance from the plug-in pointer it is given.
    const void* getExtension (const clap_plugin_t*, const char* id)
    {
        if (id == nullptr)
            return nullptr;

        // The list is built anew on each call, but the pointers in it lead to constants of the
        // module, so what is returned stays valid afterwards. A new extension needs its table
        // above and a row here.
        const std::pair<const char*, const void*> extensions[] {
            { CLAP_EXT_AUDIO_PORTS, &audioPorts },
            { CLAP_EXT_NOTE_PORTS, &notePorts },
            { CLAP_EXT_LATENCY, &latency },
            { CLAP_EXT_PARAMS, &params },
            { CLAP_EXT_STATE, &state },
            { CLAP_EXT_GUI, &gui },
            { CLAP_EXT_TIMER_SUPPORT, &timerSupport },
        };

        for (const auto& [name, extension] : extensions)
            if (std::strcmp (id, name) == 0)
                return extension;

        // Null tells the host that the extension isn't supported.
        return nullptr;
    }

    //==============================================================================
    const clap_plugin_t pluginFunctions {
        &descriptor,
        nullptr,
        [] (const clap_plugin_t* p)
        {
            auto* instance = onMain (p);
            return instance != nullptr && instance->init();
        },
        [] (const clap_plugin_t* p)
        {
            // Destroyed while active, the instance is deactivated first; with its editor still
            // made, the editor goes as gui.destroy takes it, while the host's thread is the
            // message thread.
            if (auto* instance = instanceOf (p))
            {
                // Editor first, then deactivation, then deletion: the editor was created from the
                // instance, so it goes while the processor's resources are still in place.
                if (instance->editorSlot() != nullptr)
                {
                   #if JUCE_LINUX || JUCE_BSD
                    const juce::SharedResourcePointer<juce::detail::HostDrivenEventLoop> eventLoop;
                   #endif
                    // The slot is reset directly, without destroyEditor's request for a flush, as
                    // the instance is about to go.
                    instance->editorSlot().reset();
                }

                // The destructor doesn't deactivate, so the processor's resources are released
                // here.
                if (instance->isActive())
                    instance->deactivate();

                // Pairs with the new in the factory. The host's plug-in struct is a member of the
                // instance, so p is dangling from here on.
                delete instance;
            }
        },
        [] (const clap_plugin_t* p, double sampleRate, uint32_t minFrames, uint32_t maxFrames)
        {
            auto* instance = onMain (p);
            // An active instance refuses a second activation, so a new sample rate or block length
            // needs deactivate first. The maximum block length is clamped by activate, and the
            // minimum isn't used.
            return instance != nullptr && ! instance->isActive() && instance->activate (sampleRate, minFrames, maxFrames);
        },
        [] (const clap_plugin_t* p)
        {
            if (auto* instance = onMain (p); instance != nullptr && instance->isActive())
                instance->deactivate();
        },
        [] (const clap_plugin_t* p)
        {
            // CLAP calls this on the audio thread, so only the active flag is checked.
            auto* instance = instanceOf (p);

            if (instance == nullptr || ! instance->isActive())
                return false;

            instance->setProcessing (true);
            return true;
        },
        [] (const clap_plugin_t* p)
        {
            if (auto* instance = instanceOf (p))
                instance->setProcessing (false);
        },
        [] (const clap_plugin_t* p)
        {
            // A reset prepares the processor again with its current rate and the runner's piece
            // length, which activate has set; hence the test for active.
            if (auto* instance = instanceOf (p); instance != nullptr && instance->isActive())
                instance->reset();
        },
        [] (const clap_plugin_t* p, const clap_process_t* data) -> clap_process_status
        {
            // Before activation nothing is prepared for audio.
            auto* instance = instanceOf (p);

            if (instance == nullptr || data == nullptr || ! instance->isActive())
                return CLAP_PROCESS_ERROR;

            // Returns sleep or continue: sleep when further calls on silent input would change
            // nothing, so that the host may stop calling until sound or an event arrives.
            return instance->process (*data);
        },
        getExtension,
        [] (const clap_plugin_t*) {}
    };

    //==============================================================================
    const clap_plugin_factory_t factory {
        [] (const clap_plugin_factory_t*) -> uint32_t { return 1; },
        [] (const clap_plugin_factory_t*, uint32_t index) -> const clap_plugin_descriptor_t*
        {
            return index == 0 ? &descriptor : nullptr;
        },
        [] (const clap_plugin_factory_t*, const clap_host_t* host, const char* id) -> const clap_plugin_t*
        {
            // host is tested before its version is read, as || stops at the first true condition.
            if (host == nullptr || id == nullptr || std::strcmp (id, descriptor.id) != 0
                || ! clap_version_is_compatible (host->clap_version))
                return nullptr;

            // The instance copies pluginFunctions and puts its own address in the copy's
            // plugin_data, which is null in the shared table; instanceOf reads it back from there.
            // The host owns the result and frees it through the plug-in's destroy.
            return (new ClapPluginInstance (pluginFunctions, *host))->getClapPlugin();
        }
    };
}

// extern, or the constant would have internal linkage.
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry {
    CLAP_VERSION_INIT,
    [] (const char*) { return true; },
    [] {},
    [] (const char* id) -> const void*
    {
        // The factory is the only thing on offer here; any other ID, or none, gives null.
        return id != nullptr && std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr;
    }
};
