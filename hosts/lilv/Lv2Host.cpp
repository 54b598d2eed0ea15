/*
 * Hosts an LV2 plug-in and its X11 editor through lilv, one call at a time, with the features a
 * test chooses to offer. A Plugin is found in a process-wide lilv world, is instantiated with the
 * feature list built for it, and keeps the audio, control and event buffers; connectPorts has to
 * hand these over before a run. The ports point straight at the control values, and lilv states
 * and presets write to those same values. State travels as raw properties, as JUCE's base64 text
 * or as Turtle. An Editor borrows its Plugin and needs the instance alive, since its features
 * carry the instance handle. One shared URID map keeps the numbers the same for plug-in, editor
 * and saved properties.
 */
#include "Lv2Host.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tuvren::lv2
{
namespace
{
    // Held by both map and unmap, so that threads calling either see the two tables in step: a
    // number in ids has its text in uris.
    std::mutex uridLock;

    /** One world per process, with the bundle loaded once, as hosts keep it. */
    LilvWorld* world()
    {
        // The initialiser of a local static runs once, on the first call, even if threads race for
        // it. What the world hands out, such as the plug-in found below, can therefore be kept as
        // a plain pointer.
        static LilvWorld* instance = []
        {
            auto* w = lilv_world_new();
            // The slash at the end matters: lilv takes a bundle's URI as that of a directory, and
            // relative names in its Turtle resolve against it. Just this bundle is loaded, so
            // plug-ins installed on the machine do not come into it.
            auto* bundle = lilv_new_file_uri (w, nullptr, (bundlePath() + "/").c_str());
            lilv_world_load_bundle (w, bundle);
            lilv_node_free (bundle);
            return w;
        }();

        return instance;
    }

    const LilvPlugin* findPlugin()
    {
        auto* uri = lilv_new_uri (world(), pluginUri);
        // The plug-in belongs to the world, not to the URI node, so the node can go at once.
        const auto* found = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world()), uri);
        lilv_node_free (uri);

        // Thrown from the Plugin constructor's initialiser list, so a wrong bundle path shows up
        // as this message and not as a null plug-in later.
        if (found == nullptr)
            throw std::runtime_error ("the bundle " + bundlePath() + " holds no plug-in " + pluginUri);

        return found;
    }

    uint32_t portIndex (const LilvPlugin* plugin, const char* symbol)
    {
        auto* node = lilv_new_string (world(), symbol);
        // Looked up by symbol, which LV2 keeps stable, so the ports may change their order in the
        // Turtle without a change here.
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, node);
        lilv_node_free (node);

        if (port == nullptr)
            throw std::runtime_error (std::string ("the plug-in has no port ") + symbol);

        return lilv_port_get_index (plugin, port);
    }

    // The size of each event buffer, input and output: 65536 bytes, or 8192 elements of 8 bytes.
    constexpr size_t sequenceBytes = 65536;
    // A character's place in the table is its six-bit value: '.' is 0, 'A' is 1, 'a' is 27 and '+'
    // is 63. Both directions of the conversion below use it.
    constexpr const char* base64Table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
}

//==============================================================================
UridMap::UridMap()
{
    // The features carry this object's address, so the map must stay where it is while a plug-in
    // holds them. Lambdas without captures turn into the plain C function pointers LV2 wants, and
    // the handle brings them back to the object.
    mapFeature.handle = this;
    mapFeature.map = [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); };
    unmapFeature.handle = this;
    unmapFeature.unmap = [] (LV2_URID_Unmap_Handle h, LV2_URID urid) { return static_cast<UridMap*> (h)->unmap (urid); };
}

LV2_URID UridMap::map (const char* uri)
{
    const std::scoped_lock scope (uridLock);
    // The number is the count so far plus one, so numbering starts at 1 and 0 stays free for LV2's
    // "no URID". emplace leaves a known URI alone: the first URI gets 1, the second 2, and the
    // first asked again gives 1.
    const auto [it, inserted] = ids.emplace (uri, (LV2_URID) uris.size() + 1);

    if (inserted)
        uris.push_back (uri);

    return it->second;
}

const char* UridMap::unmap (LV2_URID urid) const
{
    const std::scoped_lock scope (uridLock);
    // The reverse of map: URID 1 is uris[0]. Zero and numbers not given out yet give null.
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

static UridMap& sharedUrids()
{
    // Shared by all instances, so a type number saved from one instance means the same when
    // restored into another.
    static UridMap map;
    return map;
}

//==============================================================================
Plugin::Plugin (double sampleRate, HostFeatures host, int capacity)
    : plugin (findPlugin())
{
    auto& urids = sharedUrids();
    // The block length is kept in both widths, because a test chooses the option's size. These are
    // members, not locals, since the options hold pointers to them.
    maxBlockLength32 = (int32_t) host.maxBlockLength;
    maxBlockLength64 = host.maxBlockLength;
    sequenceSizeValue = (int32_t) sequenceBytes;
    sampleRateValue = (float) sampleRate;

    const auto intType = urids.map (LV2_ATOM__Int);

    // Type and size come from the test separately, so they can disagree. The size alone picks the
    // value: 8 bytes point at the 64-bit copy, any other size at the 32-bit one.
    if (host.maxBlockLengthOption)
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), host.maxBlockLengthSize,
                             urids.map (host.maxBlockLengthType),
                             host.maxBlockLengthSize == sizeof (int64_t) ? (const void*) &maxBlockLength64 : &maxBlockLength32 });

    options.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &sequenceSizeValue });
    options.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), urids.map (LV2_ATOM__Float), &sampleRateValue });
    // A zeroed entry ends an LV2 options array, which has no count. It has to go in before
    // options.data() is taken below, as a later push_back could move the array.
    options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

    if (host.map)
    {
        features.push_back ({ LV2_URID__map, &urids.mapFeature });
        features.push_back ({ LV2_URID__unmap, &urids.unmapFeature });
    }

    if (host.options)
        features.push_back ({ LV2_OPTIONS__options, options.data() });

    if (host.boundedBlockLength)
        features.push_back ({ LV2_BUF_SIZE__boundedBlockLength, nullptr });

    // Pointers to the features are taken once the vector is complete; another push_back could move
    // its elements and leave the list pointing at freed memory. The null after them ends the list.
    for (auto& f : features)
        featureList.push_back (&f);

    featureList.push_back (nullptr);

    // The instance is null if the plug-in refuses these features. The constructor still completes,
    // with its buffers ready, so the refusal itself can be tested.
    instance = lilv_plugin_instantiate (plugin, sampleRate, host.nullFeatureArray ? nullptr : featureList.data());

    // Capacity is the most frames a run may ask for: the plug-in gets bare pointers to these
    // buffers and cannot see where they end.
    for (auto& channel : inputs)
        channel.assign ((size_t) capacity, 0.0f);

    for (auto& channel : outputs)
        channel.assign ((size_t) capacity, 0.0f);

    // Controls start at the Turtle's defaults, as in a host that has just inserted the plug-in.
    // The entries must exist before connectPorts passes on their addresses.
    for (const auto* symbol : parameterSymbols)
        controls[symbol] = portDefault (symbol);

    // Counted in 8-byte elements because LV2 atoms have to start on an 8-byte boundary, which a
    // buffer of bytes would not promise.
    inputSequence.assign (sequenceBytes / sizeof (uint64_t), 0);
    outputSequence.assign (sequenceBytes / sizeof (uint64_t), 0);
    lv2_atom_forge_init (&forge, &urids.mapFeature);
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (inputSequence.data()), sequenceBytes);
    // The sequence is left open: events forged before the next run are appended after this head,
    // and the forge raises the size in the header with each one, so it is valid without being
    // closed.
    lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
}

Plugin::~Plugin()
{
    freeInstance();
}

// Can be called ahead of the destructor, to end the instance while the buffers live on; clearing
// the pointer keeps the destructor from freeing it twice.
void Plugin::freeInstance()
{
    if (instance != nullptr)
        lilv_instance_free (instance);

    instance = nullptr;
}

UridMap& Plugin::urids() const { return sharedUrids(); }

void Plugin::connect (const char* symbol, void* data)
{
    lilv_instance_connect_port (instance, portIndex (plugin, symbol), data);
}

void Plugin::connectPorts()
{
    // The plug-in keeps these addresses between runs, so the buffers must not be reallocated
    // afterwards without connecting again.
    connect ("audio_in_1", inputs[0].data());
    connect ("audio_in_2", inputs[1].data());
    connect ("audio_out_1", outputs[0].data());
    connect ("audio_out_2", outputs[1].data());
    connect ("in", inputSequence.data());
    connect ("out", outputSequence.data());
    connect ("latency", &latency);
    connect ("freeWheeling", &freeWheeling);
    connect ("enabled", &enabled);

    // Bound by reference, so the plug-in gets the address of the map's own value and not of a
    // copy. A value changed later, for instance by restoreLilvState, is seen in the next run
    // without reconnecting.
    for (auto& [symbol, value] : controls)
        connect (symbol.c_str(), &value);
}

uint32_t Plugin::portIndexOf (const std::string& symbol) const
{
    return portIndex (plugin, symbol.c_str());
}

float Plugin::portDefault (const std::string& symbol) const
{
    // lilv fills in one float per port of any kind, so the array covers all ports although one
    // entry is wanted. Ports without a default get NaN. The two nulls skip minimum and maximum.
    std::vector<float> defaults (lilv_plugin_get_num_ports (plugin));
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
    return defaults[portIndexOf (symbol)];
}

std::map<std::string, double> Plugin::parameterValues()
{
    // The saved block holds the parameter tree as XML: <PARAM id="tone" value="4"/>.
    std::map<std::string, double> values;
    // Reads what the plug-in itself would save, not the host's port values, so the two can be
    // compared. A state that is missing or has no byte count in front gives an empty map.
    const auto block = fromJuceBase64 (saveStateString());

    if (! block.has_value())
        return values;

    const std::string text (block->begin(), block->end());

    for (const auto* symbol : parameterSymbols)
    {
        // Matches only where value directly follows id. For tone the search text is id="tone"
        // value=", and stod then reads from 4"/> and stops at the quote, giving 4. A parameter not
        // found is left out of the result.
        const auto key = std::string ("id=\"") + symbol + "\" value=\"";
        const auto at = text.find (key);

        if (at != std::string::npos)
            values[symbol] = std::stod (text.substr (at + key.size()));
    }

    return values;
}

void Plugin::activate()   { lilv_instance_activate (instance); }
void Plugin::deactivate() { lilv_instance_deactivate (instance); }

void Plugin::run (uint32_t numFrames)
{
    // The two halves can also be called apart. Without finishRun the input sequence stays as it
    // was, so another runPluginOnly hands the same events over again.
    runPluginOnly (numFrames);
    finishRun();
}

void Plugin::runPluginOnly (uint32_t numFrames)
{
    // The output sequence tells the plug-in how much room it has.
    auto* out = reinterpret_cast<LV2_Atom_Sequence*> (outputSequence.data());
    // Set before every run, because the plug-in overwrites this header with the size of what it
    // wrote. The size counts the body without the 8-byte atom header: 65536 - 8 = 65528.
    out->atom.type = 0;
    out->atom.size = (uint32_t) (sequenceBytes - sizeof (LV2_Atom));

    lilv_instance_run (instance, numFrames);
}

void Plugin::finishRun()
{
    // Setting the buffer rewinds the forge and drops the sequence left open, and a new head makes
    // the input empty. Otherwise the events just played would come again in the next block.
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (inputSequence.data()), sequenceBytes);
    lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
}

//==============================================================================
namespace
{
    const LV2_State_Interface* stateInterface (LilvInstance* instance)
    {
        // Null when the plug-in has no state extension; save then returns an empty list and
        // restore an error status.
        return static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    }
}

std::vector<StoredProperty> Plugin::save()
{
    std::vector<StoredProperty> stored;
    const auto* iface = stateInterface (instance);

    if (iface == nullptr)
        return stored;

    // The plug-in calls the store function once for each property while save runs. The bytes are
    // copied because the value need not outlive that call. The key is kept as its URI, the type as
    // its number in the shared map.
    iface->save (lilv_instance_get_handle (instance),
                 [] (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t flags) -> LV2_State_Status
                 {
                     const auto* begin = static_cast<const char*> (value);
                     static_cast<std::vector<StoredProperty>*> (h)->push_back ({ sharedUrids().unmap (key), type,
                                                                                 std::vector<char> (begin, begin + size), flags });
                     return LV2_STATE_SUCCESS;
                 },
                 &stored, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, featureList.data());
    return stored;
}

LV2_State_Status Plugin::restore (const std::vector<StoredProperty>& properties)
{
    const auto* iface = stateInterface (instance);

    if (iface == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;

    // The plug-in asks for properties by key, and the first match answers. The pointer returned
    // leads into the caller's list, so it holds for the length of this call. The const_cast merely
    // fits the handle's type: the callback reads the list as const.
    return iface->restore (lilv_instance_get_handle (instance),
                           [] (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
                           {
                               for (const auto& p : *static_cast<const std::vector<StoredProperty>*> (h))
                               {
                                   if (sharedUrids().map (p.key.c_str()) == key)
                                   {
                                       *size = p.value.size();
                                       *type = p.type;
                                       *flags = p.flags;
                                       // A value of no bytes is still there: not the null of a key not found.
                                       static const char nothing = 0;
                                       return p.value.empty() ? &nothing : p.value.data();
                                   }
                               }

                               return nullptr;
                           },
                           const_cast<std::vector<StoredProperty>*> (&properties), 0, featureList.data());
}

std::string Plugin::saveStateString()
{
    // strnlen drops the terminating zero that a string property carries, and stops at the
    // property's end if there is none. A missing or empty property gives an empty string.
    for (const auto& p : save())
        if (p.key == stateKey && ! p.value.empty())
            return std::string (p.value.data(), strnlen (p.value.data(), p.value.size()));

    return {};
}

LV2_State_Status Plugin::restoreStateString (const std::string& text)
{
    std::vector<char> value (text.begin(), text.end());
    // The size of an LV2 string counts its terminating zero: "abc" is stored as 4 bytes.
    value.push_back (0);
    return restore ({ { stateKey, sharedUrids().map (LV2_ATOM__String), value, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE } });
}

std::string Plugin::saveWithLilv()
{
    auto& urids = sharedUrids();
    // lilv collects the plug-in's own properties through the state extension and asks the callback
    // for the port values, which come from controls and not from the instance.
    auto* state = lilv_state_new_from_instance (plugin, instance, &urids.mapFeature, nullptr, nullptr, nullptr, nullptr,
                                                [] (const char* symbol, void* self, uint32_t* size, uint32_t* type) -> const void*
                                                {
                                                    auto& controls = static_cast<Plugin*> (self)->controls;
                                                    const auto it = controls.find (symbol);

                                                    if (it == controls.end())
                                                    {
                                                        *size = 0;
                                                        *type = 0;
                                                        // Null tells lilv that there is no value for this
                                                        // port, and it leaves the port out of the state.
                                                        return nullptr;
                                                    }

                                                    *size = sizeof (float);
                                                    *type = sharedUrids().map (LV2_ATOM__Float);
                                                    return &it->second;
                                                },
                                                this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, featureList.data());

    if (state == nullptr)
        return {};

    auto* text = lilv_state_to_string (world(), &urids.mapFeature, &urids.unmapFeature, state, "urn:tuvren:test:state", nullptr);
    // The text belongs to the caller and is freed next, so it is copied first; a failed conversion
    // gives an empty string.
    std::string result = text != nullptr ? text : "";
    lilv_free (text);
    lilv_state_free (state);
    return result;
}

bool Plugin::restoreLilvState (LilvState* state)
{
    // Null comes from Turtle that did not parse or a preset label that was not found. Otherwise
    // this function owns the state and frees it. True means that a state was handed to the
    // plug-in, not that the plug-in accepted it.
    if (state == nullptr)
        return false;

    // As lilv-based hosts do: the plug-in's state, then each saved port value written to its port.
    lilv_state_restore (state, instance,
                        [] (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
                        {
                            // The types a saved value may have, as hosts read them.
                            auto& controls = static_cast<Plugin*> (self)->controls;
                            const auto it = controls.find (symbol);
                            auto& urids = sharedUrids();

                            if (it == controls.end())
                                return;

                            // Type and size must both match before the bytes are read, so a float
                            // type with 8 bytes changes nothing. Other numbers are converted: an
                            // int 4 becomes 4.0f. The plug-in sees the result at its next run,
                            // through the connected port.
                            if (type == urids.map (LV2_ATOM__Float) && size == sizeof (float))
                                std::memcpy (&it->second, value, sizeof (float));
                            else if (type == urids.map (LV2_ATOM__Double) && size == sizeof (double))
                                it->second = (float) *static_cast<const double*> (value);
                            else if ((type == urids.map (LV2_ATOM__Int) || type == urids.map (LV2_ATOM__Bool)) && size == sizeof (int32_t))
                                it->second = (float) *static_cast<const int32_t*> (value);
                            else if (type == urids.map (LV2_ATOM__Long) && size == sizeof (int64_t))
                                it->second = (float) *static_cast<const int64_t*> (value);
                        },
                        this, 0, featureList.data());
    lilv_state_free (state);
    return true;
}

bool Plugin::restoreWithLilv (const std::string& turtle)
{
    return restoreLilvState (lilv_state_new_from_string (world(), &sharedUrids().mapFeature, turtle.c_str()));
}

bool Plugin::applyPreset (const std::string& label)
{
    auto* labelPredicate = lilv_new_uri (world(), "http://www.w3.org/2000/01/rdf-schema#label");
    auto* presetClass = lilv_new_uri (world(), "http://lv2plug.in/ns/ext/presets#Preset");
    auto* presets = lilv_plugin_get_related (plugin, presetClass);
    LilvState* found = nullptr;

    LILV_FOREACH (nodes, i, presets)
    {
        const auto* preset = lilv_nodes_get (presets, i);
        // The bundle's manifest may do no more than point to the file with a preset's contents;
        // loading the resource brings its label and values into the world, so this has to come
        // before the search for the label.
        lilv_world_load_resource (world(), preset);
        auto* labels = lilv_world_find_nodes (world(), preset, labelPredicate, nullptr);

        if (labels != nullptr && lilv_nodes_size (labels) > 0 && label == lilv_node_as_string (lilv_nodes_get_first (labels)))
            found = lilv_state_new_from_world (world(), &sharedUrids().mapFeature, preset);

        // The label compared above is text inside these nodes, so they are freed only after the
        // comparison.
        lilv_nodes_free (labels);
    }

    lilv_nodes_free (presets);
    lilv_node_free (presetClass);
    lilv_node_free (labelPredicate);
    return restoreLilvState (found);
}

//==============================================================================
struct Editor::Window
{
    // The UI's callbacks get this struct as their handle and reach the Editor and the Plugin
    // through it. The features and options below point at its members, so it sits on the heap at a
    // fixed address for as long as the UI lives.
    Editor* owner = nullptr;
    Plugin* plugin = nullptr;
    LV2UI_Touch touchFeature {};
    Display* display = nullptr;
    ::Window window = 0;
    LV2UI_Resize resizeFeature {};
    std::vector<LV2_Options_Option> options;
    // A copy of the scale factor's bytes for the option to point at, as the caller's Option may be
    // gone by the time the UI reads it.
    std::vector<uint8_t> scaleFactorBytes;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featureList;
};

Editor::Option Editor::Option::ofFloat (float value)
{
    // The value is kept as raw bytes beside its type's URI, so an Option can equally hold another
    // type or a size that does not fit the type.
    Option option { LV2_ATOM__Float, std::vector<uint8_t> (sizeof (float)) };
    std::memcpy (option.bytes.data(), &value, sizeof (float));
    return option;
}

// Where a step fails, the constructor returns early and leaves handle null. idleOnce, resize,
// portEvent and changeScaleFactor check for that, so an editor that did not open does nothing
// instead of throwing.
Editor::Editor (Plugin& plugin, bool offerTouch, std::optional<Option> scaleFactor, bool xErrorsAreFatal)
    : window (std::make_unique<Window>()),
      offersTouch (offerTouch)
{
    auto& w = *window;
    w.owner = this;
    w.plugin = &plugin;
    w.display = XOpenDisplay (nullptr);

    // As hosts do: without a window manager some atoms the editor's windowing names do not
    // exist, and Xlib's default handler would end the process.
    if (! xErrorsAreFatal)
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    if (w.display == nullptr)
        return;

    w.window = XCreateSimpleWindow (w.display, DefaultRootWindow (w.display), 0, 0, 100, 100, 0, 0, 0);
    XMapRaised (w.display, w.window);
    // Waits until the server has made the window, so that its ID is also valid on another
    // connection, such as one the UI may open for itself.
    XSync (w.display, False);

    // The plug-in's X11 UI, from the binary the Turtle names.
    auto* uis = lilv_plugin_get_uis (plugin.lilvPlugin());
    auto* x11Class = lilv_new_uri (world(), LV2_UI__X11UI);
    const LilvUI* ui = nullptr;

    LILV_FOREACH (uis, i, uis)
        if (lilv_ui_is_a (lilv_uis_get (uis, i), x11Class))
            ui = lilv_uis_get (uis, i);

    lilv_node_free (x11Class);

    if (ui == nullptr)
    {
        lilv_uis_free (uis);
        return;
    }

    // The chosen UI belongs to uis, so its paths and URI are read out before that collection is
    // freed. The local bundlePath hides the function of the same name from here on.
    auto* binaryPath = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
    auto* bundlePath = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (ui)), nullptr);
    const std::string uiUri = lilv_node_as_uri (lilv_ui_get_uri (ui));
    // RTLD_NOW makes a missing symbol fail here, not in the middle of a later call; RTLD_LOCAL
    // keeps the UI's symbols from being used by libraries loaded after it.
    library = dlopen (binaryPath, RTLD_NOW | RTLD_LOCAL);
    lilv_free (binaryPath);
    lilv_uis_free (uis);

    if (library == nullptr)
    {
        lilv_free (bundlePath);
        return;
    }

    const auto entry = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));

    // A UI binary may hold several descriptors, numbered from 0 and ended by null, so the one with
    // the Turtle's URI is searched for. Without the entry function the loop does not start, and
    // the check below ends the constructor.
    for (uint32_t index = 0; entry != nullptr; ++index)
    {
        const auto* candidate = entry (index);

        if (candidate == nullptr)
            break;

        if (uiUri == candidate->URI)
            descriptor = candidate;
    }

    if (descriptor == nullptr)
    {
        lilv_free (bundlePath);
        return;
    }

    // The host's side of resizing: the window follows what the editor asks for.
    w.resizeFeature.handle = &w;
    // Called from within the plug-in's own code. The request is recorded and the window resized on
    // the server before it returns, and 0 reports success.
    w.resizeFeature.ui_resize = [] (LV2UI_Feature_Handle h, int width, int height)
    {
        auto* self = static_cast<Window*> (h);
        self->owner->sizesAsked.emplace_back (width, height);
        XResizeWindow (self->display, self->window, (unsigned) width, (unsigned) height);
        XSync (self->display, False);
        return 0;
    };

    // The host's side of gestures: each touch, in order with the values.
    w.touchFeature.handle = &w;
    // Goes into the same list as the writes, so a test can check that a value change lies between
    // its grab and its release. The 0.0f merely fills the value field.
    w.touchFeature.touch = [] (LV2UI_Feature_Handle h, uint32_t port, bool grabbed)
    {
        static_cast<Window*> (h)->owner->messages.push_back ({ grabbed ? Message::grab : Message::release, port, 0.0f });
    };

    if (scaleFactor)
    {
        // Without a scale factor the option is not offered at all, which is not the same as
        // offering 1.0.
        w.scaleFactorBytes = scaleFactor->bytes;
        w.options.push_back ({ LV2_OPTIONS_INSTANCE, 0, plugin.urids().map (LV2_UI__scaleFactor), (uint32_t) w.scaleFactorBytes.size(),
                               plugin.urids().map (scaleFactor->type.c_str()), w.scaleFactorBytes.data() });
    }

    w.options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
    // The parent's data is the window ID itself put into a pointer, not the address of one.
    // Instance access gives the UI the plug-in's own handle, so both have to run in this process.
    w.features = { { LV2_URID__map, &plugin.urids().mapFeature },
                   { LV2_UI__parent, reinterpret_cast<void*> (w.window) },
                   { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (plugin.lilvInstance()) },
                   { LV2_UI__idleInterface, nullptr },
                   { LV2_UI__resize, &w.resizeFeature },
                   { LV2_OPTIONS__options, w.options.data() } };

    if (offersTouch)
        w.features.push_back ({ LV2_UI__touch, &w.touchFeature });

    // As in the Plugin constructor, pointers are taken after the last push_back, here the optional
    // touch feature.
    for (auto& f : w.features)
        w.featureList.push_back (&f);

    w.featureList.push_back (nullptr);

    // The host's side of the write function: a float written to a parameter's port sets
    // that port, as hosts do; anything else is recorded only.
    const auto write = [] (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* data)
    {
        auto* self = static_cast<Window*> (controller);
        // Protocol 0 is LV2's plain float for a control port. NaN marks any other write in the
        // list, so it cannot pass for a real value.
        const auto value = size == sizeof (float) && protocol == 0 && data != nullptr ? *static_cast<const float*> (data)
                                                                                        : std::numeric_limits<float>::quiet_NaN();
        // Recorded before takesWrites is looked at, so a host that ignores the editor's changes
        // still shows what was sent.
        self->owner->messages.push_back ({ Message::write, port, value });

        if (! self->owner->takesWrites)
            return;

        for (const auto* symbol : parameterSymbols)
            if (protocol == 0 && size == sizeof (float) && self->plugin->portIndexOf (symbol) == port)
                self->plugin->setPort (symbol, value);
    };

    // The UI stores its X11 window ID in widget, again as a pointer value; size, pixels and click
    // use it. Callbacks may already arrive during this call, so the Window is filled in completely
    // first.
    handle = descriptor->instantiate (descriptor, pluginUri, bundlePath, write, &w, &widget, w.featureList.data());
    lilv_free (bundlePath);
}

Editor::~Editor()
{
    closeNow();
}

void Editor::closeNow()
{
    // The UI goes first, while the window it lives in still exists, then that window, then the
    // connection. Each is cleared afterwards, so the destructor can follow an explicit closeNow
    // without doing it twice.
    if (handle != nullptr)
        descriptor->cleanup (handle);

    handle = nullptr;

    if (window->display != nullptr)
    {
        if (window->window != 0)
            XDestroyWindow (window->display, window->window);

        XCloseDisplay (window->display);
    }

    window->display = nullptr;
    window->window = 0;
}

bool Editor::changeScaleFactor (const Option& scaleFactor)
{
    if (handle == nullptr)
        return false;

    const auto* options = static_cast<const LV2_Options_Interface*> (descriptor->extension_data (LV2_OPTIONS__interface));

    if (options == nullptr || options->set == nullptr)
        return false;

    auto& urids = window->plugin->urids();
    // Lives for this call only, so the plug-in has to take the value within set. The zeroed entry
    // ends the list, as in the constructor.
    const LV2_Options_Option list[] {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_UI__scaleFactor), (uint32_t) scaleFactor.bytes.size(),
          urids.map (scaleFactor.type.c_str()), scaleFactor.bytes.data() },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr }
    };
    return options->set (handle, list) == LV2_OPTIONS_SUCCESS;
}

void Editor::idle (int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);

    // About one round every 5 ms plus the time the UI takes, so 100 ms gives at most some 20 idle
    // calls; 0 gives none.
    while (std::chrono::steady_clock::now() < end)
    {
        idleOnce();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

void Editor::idleOnce()
{
    if (handle == nullptr)
        return;

    if (const auto* idleInterface = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface)))
        idleInterface->idle (handle);

    // Events on the host's own connection are read and thrown away, so that the queue does not
    // grow.
    while (XPending (window->display) > 0)
    {
        XEvent event;
        XNextEvent (window->display, &event);
    }
}

void Editor::resize (int width, int height)
{
    if (handle == nullptr)
        return;

    // The host sizes its own window, then tells the editor.
    XResizeWindow (window->display, window->window, (unsigned) width, (unsigned) height);
    XSync (window->display, False);

    // The UI's own resize function, called with the UI's handle; the resize feature from the
    // constructor goes the other way. A size set here is therefore not added to sizesAsked by the
    // host.
    if (const auto* resizeInterface = static_cast<const LV2UI_Resize*> (descriptor->extension_data (LV2_UI__resize)))
        resizeInterface->ui_resize (handle, width, height);
}

std::pair<int, int> Editor::size() const
{
    XWindowAttributes attributes {};

    // The pointer is turned back into the window ID it carries. Without a widget, or if the server
    // gives no attributes, the size is 0 by 0, which pixels takes as nothing to read.
    if (widget == nullptr || XGetWindowAttributes (window->display, (::Window) reinterpret_cast<uintptr_t> (widget), &attributes) == 0)
        return { 0, 0 };

    return { attributes.width, attributes.height };
}

std::vector<uint32_t> Editor::pixels() const
{
    std::vector<uint32_t> result;
    const auto [width, height] = size();

    if (width == 0 || height == 0)
        return result;

    // The X server refuses this for a window that is not mapped or lies partly off the screen;
    // with the error handler that ignores errors, the image is then null and the result empty.
    auto* image = XGetImage (window->display, (::Window) reinterpret_cast<uintptr_t> (widget), 0, 0,
                             (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);

    if (image == nullptr)
        return result;

    result.reserve ((size_t) width * (size_t) height);

    // Row by row from the top, so the pixel at x, y is element y * width + x. The mask keeps the
    // low 24 bits, so 0xff102030 is stored as 0x102030.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            result.push_back ((uint32_t) XGetPixel (image, x, y) & 0xffffffu);

    XDestroyImage (image);
    return result;
}

unsigned long Editor::hostWindow() const
{
    return window != nullptr ? (unsigned long) window->window : 0;
}

void Editor::click (int x, int y)
{
    if (widget == nullptr)
        return;

    auto* display = window->display;
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    // XTest moves the pointer in screen coordinates, so the point in the editor is translated to
    // the root window first.
    XTranslateCoordinates (display, (::Window) reinterpret_cast<uintptr_t> (widget), DefaultRootWindow (display),
                           x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent (display, -1, rootX, rootY, CurrentTime);
    XSync (display, False);
    // The editor handles its events only when it is idled, so it gets time after the move, the
    // press and the release; otherwise they could reach it all at once.
    idle (100);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XSync (display, False);
    idle (100);
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XSync (display, False);
    idle (100);

    // The pointer out of the way of the windows that later tests open.
    XTestFakeMotionEvent (display, -1, DisplayWidth (display, DefaultScreen (display)) - 1,
                          DisplayHeight (display, DefaultScreen (display)) - 1, CurrentTime);
    XSync (display, False);
}

void Editor::portEvent (uint32_t port, uint32_t size, uint32_t format, const void* data)
{
    // port_event is optional in a UI descriptor, so an editor without it is passed over.
    if (handle != nullptr && descriptor->port_event != nullptr)
        descriptor->port_event (handle, port, size, format, data);
}

//==============================================================================
std::string bundlePath()
{
    // Looked at on each call, but world() loads its bundle just once, so the variable has to be
    // set before the first use of the world.
    if (const auto* overridden = std::getenv ("TUVREN_LV2_BUNDLE"))
        return overridden;

    return TUVREN_LV2_BUNDLE_DIR;
}

std::string toJuceBase64 (const std::vector<uint8_t>& bytes)
{
    // JUCE's own form: the byte count, a dot, then six bits per character, least significant
    // bits first.
    const auto numChars = (bytes.size() * 8 + 5) / 6;
    // The character count above rounds up: 1 byte needs (8 + 5) / 6 = 2 characters. The byte 0x41
    // has bits 0 and 6 set, which gives the values 1 and 1 and the text "1.AA".
    std::string text = std::to_string (bytes.size()) + ".";

    for (size_t i = 0; i < numChars; ++i)
    {
        int value = 0;

        for (int bit = 0; bit < 6; ++bit)
        {
            const auto position = i * 6 + (size_t) bit;

            // Positions past the last byte count as zero bits, which fill up the last character.
            if (position / 8 < bytes.size() && ((bytes[position / 8] >> (position % 8)) & 1) != 0)
                value |= 1 << bit;
        }

        text += base64Table[value];
    }

    return text;
}

std::optional<std::vector<uint8_t>> fromJuceBase64 (const std::string& text)
{
    // The first dot is the separator; later ones are data, as '.' is also the character for 0.
    // Text without a dot, or with no count in front of it, is refused.
    const auto dot = text.find ('.');

    if (dot == std::string::npos || dot == 0)
        return std::nullopt;

    // Starts as zeros, since the loop only sets bits. Text that is too short leaves the remaining
    // bytes 0, and "0." gives an empty vector, not nullopt.
    std::vector<uint8_t> bytes (std::stoul (text.substr (0, dot)), 0);

    for (size_t i = dot + 1; i < text.size(); ++i)
    {
        const auto* found = std::strchr (base64Table, text[i]);

        // strchr also finds the table's terminating zero, so a zero character in the text needs
        // its own test to be refused.
        if (found == nullptr || text[i] == 0)
            return std::nullopt;

        const auto value = (int) (found - base64Table);

        for (int bit = 0; bit < 6; ++bit)
        {
            const auto position = (i - dot - 1) * 6 + (size_t) bit;

            // Undoes toJuceBase64: in "1.AA" the first 'A' sets bit 0 and the second bit 6, giving
            // 0x41. Bits beyond the announced byte count are dropped, so the filling of the last
            // character does no harm.
            if (position / 8 < bytes.size() && ((value >> bit) & 1) != 0)
                bytes[position / 8] = (uint8_t) (bytes[position / 8] | (1 << (position % 8)));
        }
    }

    return bytes;
}
} // namespace tuvren::lv2
