/*
 * Loads a CLAP plug-in, drives it as a host would and records what the plug-in sends back. A
 * Module holds the library between clap_entry's init and deinit; a Plugin makes one instance from
 * it and hands it a Host, whose callbacks count and store in the owning Plugin. Audio travels in a
 * Call, which ties buffers, event lists and clap_process_t together, and ends in the process
 * overload that marks its thread as the audio thread. Calls go activate, startProcessing, process,
 * stopProcessing, deactivate. The editor's timers fire only while pumpTimers runs.
 */
#include "ClapHost.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#if defined (_WIN32)
 #include <windows.h>
#else
 #include <dlfcn.h>
 #include <X11/Xlib.h>
 #include <X11/extensions/XTest.h>
#endif

namespace tuvren::clap
{
namespace
{
    // Process calls under way on the calling thread, which the thread-check counts as the
    // audio thread.
    thread_local int processCallsOnThisThread = 0;
}

std::string defaultModulePath()
{
    // A variable that is set but empty counts as unset, so the path built in at compile time is
    // used then too.
    if (const auto* path = std::getenv ("TUVREN_CLAP"); path != nullptr && *path != 0)
        return path;

    return TUVREN_CLAP_MODULE;
}

//==============================================================================
Module::Module (const std::string& path)
{
   #if defined (_WIN32)
    library = (void*) LoadLibraryA (path.c_str());
    if (library != nullptr)
        entryPoint = reinterpret_cast<const clap_plugin_entry_t*> (GetProcAddress ((HMODULE) library, "clap_entry"));
   #else
    // RTLD_NOW makes an unresolved symbol fail here rather than in a later call, and RTLD_LOCAL
    // keeps the plug-in's symbols from being picked up by libraries loaded afterwards.
    library = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr)
        entryPoint = static_cast<const clap_plugin_entry_t*> (dlsym (library, "clap_entry"));
   #endif

    // One check serves both failures: a library that did not load skips the lookup, and a lookup
    // without a match gives null.
    if (entryPoint == nullptr)
        throw std::runtime_error ("cannot load clap_entry from " + path);

    entered = entryPoint->init (path.c_str());

    if (! entered)
        throw std::runtime_error ("clap_entry.init failed for " + path);
}

Module::~Module()
{
    // The code of deinit lives in the library, so it has to run before the library is unloaded.
    if (entered)
        entryPoint->deinit();

   #if defined (_WIN32)
    FreeLibrary ((HMODULE) library);
   #else
    dlclose (library);
   #endif
}

const clap_plugin_factory_t* Module::factory() const
{
    // Null when the entry point has no plug-in factory; Plugin's constructor checks for that.
    return static_cast<const clap_plugin_factory_t*> (entryPoint->get_factory (CLAP_PLUGIN_FACTORY_ID));
}

std::shared_ptr<Module> Module::shared (const std::string& path)
{
    // Never unloaded: what the libraries it brought in keep for themselves would otherwise
    // show up as leaks from a library that is no longer there to be named.
    static std::mutex lock;
    // Held by a bare pointer, so no destructor runs at exit and the modules stay loaded to the
    // end.
    static auto* loaded = new std::map<std::string, std::shared_ptr<Module>>();

    // Held while the module loads too, so two threads that ask for the same path get one Module.
    const std::scoped_lock scope (lock);
    // The first request for a path creates a null entry. If Module's constructor throws, the entry
    // stays null and the next request tries again.
    auto& entry = (*loaded)[path];

    if (entry == nullptr)
        entry = std::make_shared<Module> (path);

    return entry;
}

//==============================================================================
InputEvents::InputEvents (const std::vector<ParamEvent>& events)
{
    // The order given is kept, not sorted: CLAP expects input events by ascending time, so the
    // caller has to pass them that way.
    for (const auto& e : events)
    {
        Event event {};

        // Both events address their parameter alike; only the last field differs.
        const auto address = [&e] (auto& addressed, uint16_t type)
        {
            // sizeof is taken of the concrete event struct, since the plug-in learns from the
            // header's size and type what it may read behind it.
            addressed.header = { sizeof (addressed), e.time, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
            addressed.param_id = e.id;
            addressed.note_id = e.noteId;
            // -1 is CLAP's wildcard and matches every port; note, channel and key come from the
            // caller, so an event can aim at a single voice.
            addressed.port_index = -1;
            addressed.channel = (int16_t) e.channel;
            addressed.key = (int16_t) e.key;
        };

        if (e.type == ParamEvent::Type::value)
        {
            address (event.value, CLAP_EVENT_PARAM_VALUE);
            event.value.value = e.value;
        }
        else
        {
            address (event.modulation, CLAP_EVENT_PARAM_MOD);
            event.modulation.amount = e.value;
        }

        // The parameter hides the member of the same name, hence the this.
        this->events.push_back (event);
    }

    // The callbacks find the events through this pointer, so the list is good only while this
    // object lives and stays at its address.
    list.ctx = this;
    list.size = [] (const clap_input_events_t* l) { return (uint32_t) static_cast<InputEvents*> (l->ctx)->events.size(); };
    list.get = [] (const clap_input_events_t* l, uint32_t index) -> const clap_event_header_t*
    {
        auto& all = static_cast<InputEvents*> (l->ctx)->events;
        return index < all.size() ? &all[index].header : nullptr;
    };
}

namespace
{
    // The list keeps a pointer to the vector, which must outlive it. Events are appended and the
    // vector is not cleared here, so they gather over several calls until the caller empties it.
    clap_output_events_t outputListFor (std::vector<OutputEvent>& received)
    {
        clap_output_events_t list {};
        list.ctx = &received;
        list.try_push = [] (const clap_output_events_t* l, const clap_event_header_t* event)
        {
            auto& into = *static_cast<std::vector<OutputEvent>*> (l->ctx);

            if (event->type == CLAP_EVENT_PARAM_VALUE)
            {
                const auto& value = *reinterpret_cast<const clap_event_param_value_t*> (event);
                into.push_back ({ event->type, value.param_id, value.value });
            }
            else if (event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END)
            {
                // A gesture has no value of its own, so 0.0 fills the field.
                into.push_back ({ event->type, reinterpret_cast<const clap_event_param_gesture_t*> (event)->param_id, 0.0 });
            }

            // True also for event types that are not recorded, so that the plug-in does not take
            // the list for full.
            return true;
        };
        return list;
    }

    // The memory behind the state streams, used for saving and loading alike. Position counts the
    // bytes moved so far, and the faults make the stream deliver in small pieces or break off at a
    // chosen byte.
    struct Stream
    {
        std::vector<uint8_t> bytes;
        size_t position = 0;
        StreamFaults faults;

        // How many bytes this call may move, or the failure to report. With maxBytesPerCall 16 and
        // failAfterBytes 40, a request for 100 bytes at position 32 gets min (16, 40 - 32) = 8;
        // the next, at position 40, gets 0 or -1. A negative failAfterBytes means no fail point.
        int64_t allowed (uint64_t size) const
        {
            auto n = (int64_t) std::min<uint64_t> (size, (uint64_t) faults.maxBytesPerCall);

            if (faults.failAfterBytes >= 0 && (int64_t) position >= faults.failAfterBytes)
                return faults.zeroAfterFailPoint ? 0 : -1;

            if (faults.failAfterBytes >= 0)
                n = std::min<int64_t> (n, faults.failAfterBytes - (int64_t) position);

            return n;
        }
    };
}

//==============================================================================
struct Plugin::Host
{
    explicit Host (Plugin& p, HostOptions o) : owner (p), options (o)
    {
        host.clap_version = CLAP_VERSION;
        // The way back from the C callbacks to this object, which of() follows; the Host must
        // therefore not move while the plug-in holds its pointer.
        host.host_data = this;
        host.name = "tuvren-clap-host";
        host.vendor = "Studio Quarn";
        host.url = "";
        host.version = "1";
        // Can leave the function pointer itself null, which is a different case from a function
        // that answers null to every id.
        host.get_extension = options.nullGetExtension ? nullptr : getExtension;
        host.request_restart = [] (const clap_host_t*) {};
        host.request_process = [] (const clap_host_t*) {};
        host.request_callback = [] (const clap_host_t*) {};
    }

    static Host& of (const clap_host_t* h) { return *static_cast<Host*> (h->host_data); }

    // An extension that is switched off looks to the plug-in just like an id the host does not
    // know.
    static const void* getExtension (const clap_host_t* h, const char* id)
    {
        auto& self = of (h);
        const auto& o = self.options;

        if (o.params && std::strcmp (id, CLAP_EXT_PARAMS) == 0)              return &self.params;
        if (o.state && std::strcmp (id, CLAP_EXT_STATE) == 0)                return &self.state;
        if (o.gui && std::strcmp (id, CLAP_EXT_GUI) == 0)                    return &self.gui;
        if (o.timerSupport && std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0) return &self.timers;
        if (o.threadCheck && std::strcmp (id, CLAP_EXT_THREAD_CHECK) == 0)   return &self.threadCheck;
        if (o.latency && std::strcmp (id, CLAP_EXT_LATENCY) == 0)            return &self.latency;
        return nullptr;
    }

    Plugin& owner;
    HostOptions options;
    clap_host_t host {};

    struct Timer { clap_id id; uint32_t period; std::chrono::steady_clock::time_point next; };
    std::vector<Timer> timerList;
    clap_id nextTimerId = 1;

    // A flush request is only counted. Nothing is flushed until the caller calls Plugin::flush.
    const clap_host_params_t params {
        [] (const clap_host_t* h, clap_param_rescan_flags) { ++of (h).owner.rescans; },
        [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
        [] (const clap_host_t* h) { ++of (h).owner.flushRequests; }
    };
    const clap_host_state_t state { [] (const clap_host_t* h) { ++of (h).owner.stateMarkedDirty; } };
    const clap_host_gui_t gui {
        [] (const clap_host_t*) {},
        [] (const clap_host_t* h, uint32_t width, uint32_t height)
        {
            auto& owner = of (h).owner;
            // The request is noted and answered, but the window keeps its size; the caller has to
            // follow up with setEditorSize if it wants the change.
            owner.resizeRequests.emplace_back (width, height);
            return owner.acceptsResizeRequests;
        },
        [] (const clap_host_t*) { return true; },
        [] (const clap_host_t*) { return true; },
        [] (const clap_host_t*, bool) {}
    };
    const clap_host_timer_support_t timers {
        [] (const clap_host_t* h, uint32_t period, clap_id* id)
        {
            auto& self = of (h);
            *id = self.nextTimerId++;
            // Due at once, so the first call comes with the next turn of pumpTimers rather than a
            // period later. A period of 0 is raised to 1 ms.
            self.timerList.push_back ({ *id, std::max (1u, period), std::chrono::steady_clock::now() });
            ++self.owner.timersRegistered;
            return true;
        },
        [] (const clap_host_t* h, clap_id id)
        {
            auto& list = of (h).timerList;

            for (auto it = list.begin(); it != list.end(); ++it)
                if (it->id == id)
                {
                    list.erase (it);
                    // Lowered only for an id that was found, so the count matches the length of
                    // timerList.
                    --of (h).owner.timersRegistered;
                    return true;
                }

            return false;
        }
    };
    // The thread that made the plug-in is the main thread, but inside a process call; any
    // thread inside one is the audio thread. A test may still say otherwise.
    const clap_host_thread_check_t threadCheck {
        [] (const clap_host_t* h)
        {
            const auto& owner = of (h).owner;
            return owner.onMainThread && processCallsOnThisThread == 0 && std::this_thread::get_id() == owner.mainThread;
        },
        [] (const clap_host_t* h) { return processCallsOnThisThread > 0 || of (h).owner.onAudioThread; }
    };
    const clap_host_latency_t latency { [] (const clap_host_t*) {} };
};

//==============================================================================
Plugin::Plugin (const std::string& modulePath, HostOptions options, ModuleUse use)
    : module (use == ModuleUse::shared ? Module::shared (modulePath) : std::make_shared<Module> (modulePath)),
      host (std::make_unique<Host> (*this, options))
{
    // Call does not compare its frame count with this length, so a block must not be longer than
    // the buffers.
    for (auto& channel : inputs)  channel.assign (65536, 0.0f);
    for (auto& channel : outputs) channel.assign (65536, 0.0f);

    const auto* factory = module->factory();

    // The plug-in pointer stays null when there is no factory, or when creating or initialising
    // fails. Nearly all other methods use it unchecked, so callers must test it first.
    if (factory == nullptr)
        return;

    plugin = factory->create_plugin (factory, &host->host, pluginId);

    // An instance whose init failed still has to be destroyed; clearing the pointer then leaves
    // the destructor nothing to do.
    if (plugin != nullptr && ! plugin->init (plugin))
    {
        plugin->destroy (plugin);
        plugin = nullptr;
    }
}

Plugin::~Plugin()
{
    if (plugin == nullptr)
        return;

    // Here the plug-in is destroyed with its editor still open. Forgetting the editor keeps the
    // closeEditor below from calling gui->destroy on an instance that is gone.
    if (! destroyEditorBeforeDestroy)
        editorCreated = false;
    else
        closeEditor();

    // The reverse of starting: processing stops before deactivation, and both come before destroy.
    // Without stopBeforeDestroy the plug-in is destroyed in whatever state it is in.
    if (processing && stopBeforeDestroy)
        stopProcessing();

    if (active && stopBeforeDestroy)
        deactivate();

    plugin->destroy (plugin);
    // Takes down the window and display that are left if the editor was skipped above; after a
    // regular close both are already null and this does nothing.
    closeEditor();
}

bool Plugin::activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames)
{
    const auto result = plugin->activate (plugin, sampleRate, minFrames, maxFrames);
    // A refused second activation must not hide that the first one still holds, or the destructor
    // would leave out deactivate.
    active = active || result;
    return result;
}

void Plugin::deactivate()
{
    plugin->deactivate (plugin);
    active = false;
    // A sleep reported before must not carry over, or the first silent block after the next
    // activation could be skipped.
    sleeping = false;
}

bool Plugin::startProcessing()
{
    // Set before the call because the plug-in may ask the thread-check from inside
    // start_processing, which CLAP places on the audio thread.
    onAudioThread = true;
    processing = plugin->start_processing (plugin);
    return processing;
}

void Plugin::stopProcessing()
{
    plugin->stop_processing (plugin);
    processing = false;
    onAudioThread = false;
}

bool Plugin::start (double sampleRate, uint32_t maxFrames)
{
    // A minimum of 1 allows each block length up to maxFrames. If activation fails, processing is
    // not started.
    return activate (sampleRate, 1, maxFrames) && startProcessing();
}

// The process data points into this very object and into the plug-in's buffers. A Call must
// therefore stay at its address, which is why prepare returns it on the heap, and the buffers must
// not be reallocated while it is in use.
Plugin::Call::Call (Plugin& plugin, uint32_t frames, const std::vector<ParamEvent>& events, bool inPlace)
    : in (events), out (outputListFor (plugin.outputEvents))
{
    inputPointers[0] = plugin.inputs[0].data();
    inputPointers[1] = plugin.inputs[1].data();
    outputPointers[0] = plugin.outputs[0].data();
    outputPointers[1] = plugin.outputs[1].data();

    // The plug-in gets the same pointers for input and output. The signal is copied to the output
    // buffers first, so the inputs keep the original for comparison.
    if (inPlace)
    {
        for (int c = 0; c < 2; ++c)
            std::copy (plugin.inputs[c].begin(), plugin.inputs[c].begin() + frames, plugin.outputs[c].begin());

        inputPointers[0] = outputPointers[0];
        inputPointers[1] = outputPointers[1];
    }

    input.data32 = inputPointers;
    input.channel_count = 2;
    output.data32 = outputPointers;
    output.channel_count = 2;

    // -1 tells the plug-in that the host has no steady clock to offer.
    data.steady_time = -1;
    data.frames_count = frames;
    data.audio_inputs = &input;
    data.audio_outputs = &output;
    data.audio_inputs_count = 1;
    data.audio_outputs_count = 1;
    data.in_events = &in.list;
    data.out_events = &out;
}

std::unique_ptr<Plugin::Call> Plugin::prepare (uint32_t frames, const std::vector<ParamEvent>& events, bool inPlace)
{
    return std::make_unique<Call> (*this, frames, events, inPlace);
}

clap_process_status Plugin::process (Call& call)
{
    // A host may leave out calls once the plug-in has asked for sleep, until there is an event or
    // sound at the input. Silence means exactly 0.0 in each sample; one tiny value is enough to
    // wake the plug-in.
    if (honoursSleep && sleeping && call.in.events.empty())
    {
        const auto& input = call.input;
        auto silent = true;

        for (uint32_t c = 0; c < input.channel_count && silent; ++c)
            for (uint32_t i = 0; i < call.data.frames_count && silent; ++i)
                silent = input.data32[c][i] == 0.0f;

        if (silent)
        {
            // The plug-in does not run, so the output would otherwise still hold the previous
            // block.
            for (uint32_t c = 0; c < call.output.channel_count; ++c)
                std::fill (call.output.data32[c], call.output.data32[c] + call.data.frames_count, 0.0f);

            ++callsSkipped;
            return CLAP_PROCESS_SLEEP;
        }
    }

    const auto status = process (call.data);
    // Any other status ends the sleep, so the next block goes to the plug-in even if it is silent.
    sleeping = status == CLAP_PROCESS_SLEEP;
    return status;
}

clap_process_status Plugin::process (uint32_t frames, const std::vector<ParamEvent>& events, bool inPlace)
{
    // Builds the lists and allocates on each call; to measure or repeat the same block, prepare
    // one Call and reuse it.
    auto call = prepare (frames, events, inPlace);
    return process (*call);
}

clap_process_status Plugin::process (const clap_process_t& data)
{
    // A count per thread rather than a flag: several plug-ins can process on different threads at
    // once, and a nested call does not end the outer one's mark.
    ++processCallsOnThisThread;
    const auto status = plugin->process (plugin, &data);
    --processCallsOnThisThread;
    return status;
}

void Plugin::flush (const std::vector<ParamEvent>& events)
{
    InputEvents in (events);
    auto out = outputListFor (outputEvents);

    if (const auto* params = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS))
        params->flush (plugin, &in.list, &out);
}

double Plugin::value (clap_id id) const
{
    // Stays NaN when the extension is missing or the plug-in leaves the result untouched, so a
    // failed lookup cannot pass for a real value.
    double result = std::numeric_limits<double>::quiet_NaN();

    if (const auto* params = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS))
        params->get_value (plugin, id, &result);

    return result;
}

std::optional<std::vector<uint8_t>> Plugin::saveState (StreamFaults faults)
{
    const auto* state = extension<clap_plugin_state_t> (CLAP_EXT_STATE);

    if (state == nullptr)
        return {};

    Stream stream;
    stream.faults = faults;
    clap_ostream_t out {};
    out.ctx = &stream;
    out.write = [] (const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t
    {
        auto& self = *static_cast<Stream*> (s->ctx);
        const auto n = self.allowed (size);

        if (n > 0)
        {
            self.bytes.insert (self.bytes.end(), static_cast<const uint8_t*> (buffer), static_cast<const uint8_t*> (buffer) + n);
            self.position += (size_t) n;
        }

        // May be less than size, and the plug-in then has to call again with the rest, as CLAP's
        // streams require.
        return n;
    };

    // A failed save gives no value at all, even if some bytes had already arrived.
    if (! state->save (plugin, &out))
        return {};

    return stream.bytes;
}

bool Plugin::loadState (const std::vector<uint8_t>& bytes, StreamFaults faults)
{
    const auto* state = extension<clap_plugin_state_t> (CLAP_EXT_STATE);

    if (state == nullptr)
        return false;

    Stream stream;
    stream.bytes = bytes;
    stream.faults = faults;
    clap_istream_t in {};
    in.ctx = &stream;
    in.read = [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t
    {
        auto& self = *static_cast<Stream*> (s->ctx);
        auto n = self.allowed (size);

        if (n <= 0)
            return n;

        // Capped again by what is left. With 100 bytes stored and 96 read, a request for 16 gets
        // 4, and the next gets 0, the end of the stream.
        n = std::min<int64_t> (n, (int64_t) (self.bytes.size() - self.position));

        if (n == 0)
            return 0;

        std::memcpy (buffer, self.bytes.data() + self.position, (size_t) n);
        self.position += (size_t) n;
        return n;
    };

    return state->load (plugin, &in);
}

//==============================================================================
bool Plugin::openEditor (double scale)
{
    const auto* gui = extension<clap_plugin_gui_t> (CLAP_EXT_GUI);

   #if defined (_WIN32)
    const char* api = CLAP_WINDOW_API_WIN32;
   #else
    const char* api = CLAP_WINDOW_API_X11;
   #endif

    // A second open is refused while a window exists. The last argument asks for an embedded
    // editor, not a floating one.
    if (gui == nullptr || window != 0 || ! gui->is_api_supported (plugin, api, false))
        return false;

   #if ! defined (_WIN32)
    auto* x = XOpenDisplay (nullptr);

    if (x == nullptr)
        return false;

    // Hosts keep X errors from ending the process.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    // Stored before the editor is created, so that closeEditor can close the connection if a later
    // step fails.
    display = x;
   #endif

    if (! gui->create (plugin, api, false))
    {
        closeEditor();
        return false;
    }

    editorCreated = true;

    // Set before the size is read, so that the window is made for the scaled editor. Zero or a
    // negative scale leaves the plug-in's own choice.
    if (scale > 0.0)
        gui->set_scale (plugin, scale);

    uint32_t width = 0, height = 0;
    gui->get_size (plugin, &width, &height);

    clap_window_t parent {};
    parent.api = api;

   #if defined (_WIN32)
    // A window class can be registered only once under its name in a process, so the static runs
    // this for the first editor alone.
    static const auto windowClass = []
    {
        WNDCLASSW description {};
        description.lpfnWndProc = DefWindowProcW;
        description.hInstance = GetModuleHandleW (nullptr);
        description.lpszClassName = L"TuvrenClapHostWindow";
        RegisterClassW (&description);
        return description.lpszClassName;
    }();

    auto* hwnd = CreateWindowExW (0, windowClass, L"XR Tuvren", WS_POPUP | WS_VISIBLE, 0, 0,
                                  (int) std::max (1u, width), (int) std::max (1u, height), nullptr, nullptr,
                                  GetModuleHandleW (nullptr), nullptr);
    window = reinterpret_cast<uintptr_t> (hwnd);
    parent.win32 = hwnd;
   #else
    auto* x11 = static_cast<Display*> (display);
    // At least 1 by 1, since X refuses a window without width or height.
    window = XCreateSimpleWindow (x11, DefaultRootWindow (x11), 0, 0, std::max (1u, width), std::max (1u, height), 0, 0, 0);
    XMapWindow (x11, window);
    // Waits until the server has made the window; a request from another connection could
    // otherwise arrive before it exists.
    XSync (x11, False);
    parent.x11 = window;
   #endif

    if (window == 0 || ! gui->set_parent (plugin, &parent) || ! gui->show (plugin))
    {
        closeEditor();
        return false;
    }

    // Gives the editor's timers a first 100 ms to run before the caller goes on.
    pumpTimers (100);
    return true;
}

bool Plugin::setEditorScale (double scale)
{
    const auto* gui = extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    return gui != nullptr && gui->set_scale (plugin, scale);
}

bool Plugin::setEditorSize (uint32_t width, uint32_t height)
{
    const auto* gui = extension<clap_plugin_gui_t> (CLAP_EXT_GUI);

    if (gui == nullptr || ! gui->set_size (plugin, width, height))
        return false;

    // The host's window follows only after the plug-in has accepted the size, so a refusal leaves
    // both as they were.
    if (window != 0)
    {
       #if defined (_WIN32)
        SetWindowPos (reinterpret_cast<HWND> (window), nullptr, 0, 0, (int) width, (int) height, SWP_NOMOVE | SWP_NOZORDER);
       #else
        XResizeWindow (static_cast<Display*> (display), window, width, height);
        XSync (static_cast<Display*> (display), False);
       #endif
    }

    return true;
}

std::optional<std::pair<uint32_t, uint32_t>> Plugin::adjustEditorSize (uint32_t width, uint32_t height) const
{
    const auto* gui = extension<clap_plugin_gui_t> (CLAP_EXT_GUI);

    // The plug-in writes the size it would accept into these two parameters, which are copies; the
    // editor itself is not resized.
    if (gui == nullptr || ! gui->adjust_size (plugin, &width, &height))
        return {};

    return std::pair { width, height };
}

std::optional<std::pair<uint32_t, uint32_t>> Plugin::editorSize() const
{
    const auto* gui = extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    uint32_t width = 0, height = 0;

    if (gui == nullptr || ! gui->get_size (plugin, &width, &height))
        return {};

    return std::pair { width, height };
}

void Plugin::closeEditor()
{
    // The editor goes before its parent window, and the window before the connection it was made
    // on. Also used to clean up after a half-finished open, when some of these do not exist yet.
    if (editorCreated)
        if (const auto* gui = extension<clap_plugin_gui_t> (CLAP_EXT_GUI))
            gui->destroy (plugin);

    editorCreated = false;

   #if defined (_WIN32)
    if (window != 0)
        DestroyWindow (reinterpret_cast<HWND> (window));
   #else
    if (auto* x = static_cast<Display*> (display))
    {
        if (window != 0)
            XDestroyWindow (x, window);

        XCloseDisplay (x);
    }
   #endif

    // With both cleared a further call finds nothing to do, and openEditor may be used again.
    window = 0;
    display = nullptr;
}

void Plugin::click (int x, int y)
{
   #if defined (_WIN32)
    (void) x; (void) y;
   #else
    if (window == 0)
        return;

    auto* x11 = static_cast<Display*> (display);
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    // XTest takes positions on the screen, while x and y are relative to the editor's window.
    XTranslateCoordinates (x11, window, DefaultRootWindow (x11), x, y, &rootX, &rootY, &child);

    // Step 0 moves the pointer, 1 presses the button and 2 releases it. The timers are pumped
    // after each, so the plug-in can handle one step before the next arrives.
    for (const auto step : { 0, 1, 2 })
    {
        if (step == 0)
            XTestFakeMotionEvent (x11, -1, rootX, rootY, CurrentTime);
        else
            XTestFakeButtonEvent (x11, 1, step == 1, CurrentTime);

        XSync (x11, False);
        pumpTimers (100);
    }

    // The pointer out of the way of the windows that later tests open.
    XTestFakeMotionEvent (x11, -1, DisplayWidth (x11, DefaultScreen (x11)) - 1, DisplayHeight (x11, DefaultScreen (x11)) - 1, CurrentTime);
    XSync (x11, False);
   #endif
}

void Plugin::pumpTimers (int milliseconds)
{
    const auto* timerExtension = extension<clap_plugin_timer_support_t> (CLAP_EXT_TIMER_SUPPORT);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);

    // The check comes last, so even 0 ms gives each timer that is due one call.
    do
    {
       #if defined (_WIN32)
        for (MSG message; PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE);)
        {
            TranslateMessage (&message);
            DispatchMessageW (&message);
        }
       #endif

        const auto now = std::chrono::steady_clock::now();

        // A copy: the plug-in may unregister a timer from its callback.
        for (auto timer : std::vector<Host::Timer> (host->timerList))
            if (now >= timer.next && timerExtension != nullptr)
            {
                timerExtension->on_timer (plugin, timer.id);

                // Looked up again by id, because the callback may have added or removed timers and
                // so moved the list's elements. The next time counts from now, so missed ticks are
                // not made up: a 16 ms timer due at 100 but served at 130 is next due at 146.
                for (auto& t : host->timerList)
                    if (t.id == timer.id)
                        t.next = now + std::chrono::milliseconds (t.period);
            }

        // Keeps the loop from using a whole core; timers can therefore fire some 2 ms late or
        // more.
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    while (std::chrono::steady_clock::now() < end);
}
} // namespace tuvren::clap
