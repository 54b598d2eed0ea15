#pragma once

// A small CLAP host written on the CLAP headers alone: it loads the built module through
// clap_entry as CLAP hosts do, and makes exactly the calls a test asks for, in any order,
// with any data, the way real hosts sometimes do.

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

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tuvren::clap
{
/** The plug-in's CLAP id. */
inline constexpr const char* pluginId = "com.studioquarn.xrtuvren";

/** The built module beside the tests, or the one the TUVREN_CLAP environment variable names. */
std::string defaultModulePath();

/** The module, loaded and entered (clap_entry's init), and left and unloaded on destruction. */
class Module
{
public:
    explicit Module (const std::string& path);
    ~Module();

    const clap_plugin_entry_t* entry() const            { return entryPoint; }
    const clap_plugin_factory_t* factory() const;

    /** One module per process and path, loaded until the process ends, as hosts keep it. */
    static std::shared_ptr<Module> shared (const std::string& path);

private:
    void* library = nullptr;
    const clap_plugin_entry_t* entryPoint = nullptr;
    bool entered = false;
};

/** What the host offers the plug-in; a test can leave out what a careless host forgets. */
struct HostOptions
{
    bool params = true, state = true, gui = true, timerSupport = true, threadCheck = true, latency = true;
    bool nullGetExtension = false;
};

/** The faults of real hosts' streams. */
struct StreamFaults
{
    int64_t maxBytesPerCall = INT_MAX;   // short reads and writes
    int64_t failAfterBytes = -1;         // the call after this many bytes fails (-1); -1: never
    bool zeroAfterFailPoint = false;     // ... or returns 0 instead of failing
};

/** A parameter's new value, or its modulation: an offset the plug-in adds to the value.
    Global (note ID, key and channel -1) unless a test says otherwise.
*/
struct ParamEvent
{
    enum class Type { value, modulation };

    uint32_t time;
    clap_id id;
    double value;
    Type type = Type::value;
    int32_t noteId = -1, key = -1, channel = -1;
};

inline ParamEvent modulation (uint32_t time, clap_id id, double amount)   { return { time, id, amount, ParamEvent::Type::modulation }; }

/** Parameter events handed over as a host's input list, in the order given. */
struct InputEvents
{
    explicit InputEvents (const std::vector<ParamEvent>&);
    InputEvents (const InputEvents&) = delete;

    // The two events are laid out alike; the header says which one it is.
    union Event
    {
        clap_event_header_t header;
        clap_event_param_value_t value;
        clap_event_param_mod_t modulation;
    };

    std::vector<Event> events;
    clap_input_events_t list {};
};

/** What the plug-in pushed to the host's output events. */
struct OutputEvent
{
    uint16_t type;
    clap_id id;
    double value;
};

/** One instance of the plug-in as a host holds it: created from the factory and
    initialised; deactivated if active and destroyed again on destruction.
*/
class Plugin
{
public:
    enum class ModuleUse { shared, own };

    explicit Plugin (const std::string& modulePath = defaultModulePath(), HostOptions = {}, ModuleUse = ModuleUse::shared);
    ~Plugin();

    /** Destroys the plug-in without stopping it first, as a host that tears down in the
        middle of playback: processing and active.
    */
    bool stopBeforeDestroy = true;
    /** Destroys the plug-in with its editor still made (no gui.destroy), as CLAP allows; the
        host's window goes after it.
    */
    bool destroyEditorBeforeDestroy = true;

    /** False when the factory made no plug-in (then nothing else may be called). */
    bool isCreated() const                               { return plugin != nullptr; }
    const clap_plugin_t& raw() const                     { return *plugin; }
    const clap_plugin_descriptor_t* descriptor() const   { return plugin->desc; }

    template <typename Extension>
    const Extension* extension (const char* id) const    { return static_cast<const Extension*> (plugin->get_extension (plugin, id)); }

    bool activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    /** activate, then start_processing, as a host starts playback. */
    bool start (double sampleRate, uint32_t maxFrames);

    /** Everything one process call hands over, made before the call so that the call itself
        allocates nothing on the host's side: `frames` of the inputs into the outputs, with
        these events in the order given. Output events land in outputEvents.
    */
    struct Call
    {
        Call (Plugin&, uint32_t frames, const std::vector<ParamEvent>& events, bool inPlace);
        Call (const Call&) = delete;

        InputEvents in;
        clap_output_events_t out {};
        float* inputPointers[2] {};
        float* outputPointers[2] {};
        clap_audio_buffer_t input {}, output {};
        clap_process_t data {};
    };

    std::unique_ptr<Call> prepare (uint32_t frames, const std::vector<ParamEvent>& events = {}, bool inPlace = false);
    clap_process_status process (Call&);

    clap_process_status process (uint32_t frames, const std::vector<ParamEvent>& events = {}, bool inPlace = false);
    clap_process_status process (const clap_process_t&);
    void flush (const std::vector<ParamEvent>& events);

    double value (clap_id id) const;

    /** The state through the plug-in's state extension; nothing when the save failed. */
    std::optional<std::vector<uint8_t>> saveState (StreamFaults = {});
    bool loadState (const std::vector<uint8_t>& bytes, StreamFaults = {});

    /** The editor in a top-level window of the host's (X11, or Win32 on Windows), at the
        host's scale when above 0.
    */
    bool openEditor (double scale = 0.0);
    bool setEditorScale (double scale);
    bool setEditorSize (uint32_t width, uint32_t height);
    std::optional<std::pair<uint32_t, uint32_t>> editorSize() const;
    /** The size the editor makes of a size the host proposes (adjust_size). */
    std::optional<std::pair<uint32_t, uint32_t>> adjustEditorSize (uint32_t width, uint32_t height) const;
    void closeEditor();
    /** The host's window: an X11 Window id or an HWND. */
    uintptr_t editorWindow() const                       { return window; }
    /** A click of the first button at this point of the host's window (XTest). */
    void click (int x, int y);
    /** Serves the plug-in's timers (and on Windows the thread's messages) for about this
        long, as the host's main loop.
    */
    void pumpTimers (int milliseconds);

    std::vector<float> inputs[2], outputs[2];
    std::vector<OutputEvent> outputEvents;

    // What the plug-in asked of the host.
    int flushRequests = 0, rescans = 0, stateMarkedDirty = 0;
    std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;
    /** How the host answers request_resize. */
    bool acceptsResizeRequests = true;
    int timersRegistered = 0;

    /** Where the host says the calling thread is (thread-check): the thread that made the
        plug-in is the main thread unless onMainThread is false; a thread inside a process
        call, or any while onAudioThread is true, the audio thread.
    */
    std::atomic<bool> onMainThread { true }, onAudioThread { false };
    const std::thread::id mainThread = std::this_thread::get_id();

    /** A host that honours CLAP_PROCESS_SLEEP: after the plug-in asked to sleep, a call with
        silent inputs and no events is not made, and the host writes silence itself, until
        input or an event comes. callsSkipped counts the calls not made.
    */
    bool honoursSleep = false;
    bool isSleeping() const                              { return sleeping; }
    int callsSkipped = 0;

    struct Host;

private:
    std::shared_ptr<Module> module;
    std::unique_ptr<Host> host;
    const clap_plugin_t* plugin = nullptr;
    bool active = false, processing = false, sleeping = false;
    uintptr_t window = 0;
    bool editorCreated = false;
    void* display = nullptr;
};
} // namespace tuvren::clap
