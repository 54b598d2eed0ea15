#pragma once

// A small LV2 host on lilv, with no JUCE on the host side: it loads the built bundle as Linux
// hosts do and can misbehave the way they and damaged sessions do.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include "ParameterTable.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tuvren::lv2
{
/** The plug-in's URI and the key under which it saves its state. */
inline constexpr const char* pluginUri = "urn:studioquarn:xrtuvren";
inline constexpr const char* stateKey = "urn:studioquarn:xrtuvren:StateString";

/** The host's URID map: the same URI always gets the same number, in any thread. */
class UridMap
{
public:
    UridMap();

    LV2_URID map (const char* uri);
    const char* unmap (LV2_URID urid) const;

    LV2_URID_Map mapFeature;
    LV2_URID_Unmap unmapFeature;

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

/** The parameters' control ports, in the order of their indices. */
inline constexpr const char* parameterSymbols[] { parameters::tone.id.data(), parameters::amount.id.data(),
                                                  parameters::output.id.data(), parameters::bypass.id.data() };

/** What the host offers at instantiation; a row may leave out what a careless host forgets. */
struct HostFeatures
{
    bool map = true, options = true, boundedBlockLength = true, maxBlockLengthOption = true;
    bool nullFeatureArray = false;
    int64_t maxBlockLength = 512;
    /** How the host gives the maximum: as this atom type, in this many bytes (hosts differ). */
    const char* maxBlockLengthType = LV2_ATOM__Int;
    uint32_t maxBlockLengthSize = 4;
};

/** One saved property, as the plug-in handed it to the host's store function. */
struct StoredProperty
{
    std::string key;
    LV2_URID type = 0;
    std::vector<char> value;
    uint32_t flags = 0;
};

/** One instance of the plug-in, with buffers for its ports. Audio buffers hold up to
    `capacity` samples; the host may still ask it to run more.
*/
class Plugin
{
public:
    explicit Plugin (double sampleRate = 48000.0, HostFeatures features = {}, int capacity = 16384);
    ~Plugin();

    /** False when the plug-in refused to instantiate (then nothing else may be called). */
    bool isInstantiated() const                          { return instance != nullptr; }
    /** The host's cleanup of the instance, on the calling thread; its ports stay the host's. */
    void freeInstance();

    void connectPorts();
    void connect (const char* symbol, void* data);
    void activate();
    void deactivate();

    /** Runs numFrames frames with the events queued since the last run, then clears them. */
    void run (uint32_t numFrames);
    /** run() in its two halves: the plug-in's run call alone, then reading what it reported. */
    void runPluginOnly (uint32_t numFrames);
    void finishRun();

    /** Writes a parameter's control port ("tone", "amount", ...), as hosts do between runs. */
    void setPort (const std::string& symbol, float value)        { controls.at (symbol) = value; }
    float portValue (const std::string& symbol) const            { return controls.at (symbol); }
    /** The host's buffer of a parameter's port, for hosts that write it directly. */
    float* portBuffer (const std::string& symbol)                { return &controls.at (symbol); }
    /** The port's default, as the Turtle gives it. */
    float portDefault (const std::string& symbol) const;
    uint32_t portIndexOf (const std::string& symbol) const;

    /** The parameters' values inside the plug-in, read from the state it saves. */
    std::map<std::string, double> parameterValues();

    /** The plug-in's state through its own state interface, as hosts save it. */
    std::vector<StoredProperty> save();
    /** Restores the given properties through the plug-in's state interface. */
    LV2_State_Status restore (const std::vector<StoredProperty>& properties);
    /** The saved state string alone; empty if the plug-in stored none. */
    std::string saveStateString();
    LV2_State_Status restoreStateString (const std::string& text);

    /** Save and restore through lilv's own state code, as lilv-based hosts do: the state
        with the ports' values, which a restore writes back to the ports.
    */
    std::string saveWithLilv();
    bool restoreWithLilv (const std::string& turtle);
    /** Applies a preset of the bundle's manifest, by its label ("Default"). */
    bool applyPreset (const std::string& label);

    std::vector<float> inputs[2], outputs[2];

    LilvInstance* lilvInstance() const                   { return instance; }
    const LilvPlugin* lilvPlugin() const                 { return plugin; }
    UridMap& urids() const;
    const LV2_Feature* const* hostFeatures() const       { return featureList.data(); }

private:
    bool restoreLilvState (LilvState* state);

    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    std::vector<LV2_Options_Option> options;
    int32_t maxBlockLength32 = 0, sequenceSizeValue = 0;
    int64_t maxBlockLength64 = 0;
    float sampleRateValue = 0.0f;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featureList;

    std::vector<uint64_t> inputSequence, outputSequence;
    LV2_Atom_Forge forge;
    LV2_Atom_Forge_Frame sequenceFrame;
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    std::map<std::string, float> controls;
};

/** The plug-in's X11 editor in a top-level window of the host's own, driven by the UI's idle
    interface as LV2 hosts drive it.
*/
class Editor
{
public:
    /** An option as a host hands it to the UI: its type by URI and its bytes, which a test
        may make of any type and size.
    */
    struct Option
    {
        std::string type;
        std::vector<uint8_t> bytes;

        static Option ofFloat (float value);
    };

    /** With scaleFactor set, the host gives the UI ui:scaleFactor among its options. With
        xErrorsAreFatal, the host leaves Xlib's own error handler in place, which ends the
        process on the first X error.
    */
    explicit Editor (Plugin& plugin, bool offerTouch = true, std::optional<Option> scaleFactor = {}, bool xErrorsAreFatal = false);
    ~Editor();

    /** The host changes ui:scaleFactor through the UI's options interface; false when the UI
        has none or refuses the value.
    */
    bool changeScaleFactor (const Option& scaleFactor);
    /** The sizes the UI asked for with ui:resize, in order. */
    std::vector<std::pair<int, int>> sizesAsked;

    bool isOpen() const                                  { return handle != nullptr; }
    /** The host's cleanup of the UI, then its window destroyed, as closing does; what the UI
        tells the host meanwhile is still recorded.
    */
    void closeNow();
    /** Idles the UI for the given time. */
    void idle (int milliseconds);
    /** One turn of the host's UI loop: the UI's idle call. */
    void idleOnce();
    /** Asks the editor to take the given size, as a host's resize does. */
    void resize (int width, int height);
    /** The editor's size as its window has it. */
    std::pair<int, int> size() const;
    /** The host's window the UI is embedded in: an X11 Window id. */
    unsigned long hostWindow() const;
    /** The editor's pixels, read from the screen (0xRRGGBB). */
    std::vector<uint32_t> pixels() const;
    /** A click of the pointer's first button at a point of the editor, as a user makes it. */
    void click (int x, int y);
    /** The host's notice to the UI that a port changed, as the host sends it. */
    void portEvent (uint32_t port, uint32_t size, uint32_t format, const void* data);

    /** What the UI told the host, in order: a value written to a port, or a touch. */
    struct Message
    {
        enum Kind { write, grab, release } kind;
        uint32_t port;
        float value;
        bool operator== (const Message& other) const { return kind == other.kind && port == other.port && value == other.value; }
    };

    std::vector<Message> messages;
    /** Whether the host offers ui:touch. */
    bool offersTouch = true;
    /** Whether the host sets a port from the UI's write, as Ardour does not for a port whose
        automation plays: false records the write and leaves the port as it is.
    */
    bool takesWrites = true;

private:
    struct Window;
    std::unique_ptr<Window> window;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
};

/** The bundle built beside the tests, or the folder the TUVREN_LV2_BUNDLE environment variable names. */
std::string bundlePath();

/** JUCE's textual form of a block of bytes, as the plug-in stores its state. */
std::string toJuceBase64 (const std::vector<uint8_t>& bytes);
std::optional<std::vector<uint8_t>> fromJuceBase64 (const std::string& text);
} // namespace tuvren::lv2
