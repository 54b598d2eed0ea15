#pragma once

// A small VST3 host written on the SDK's interfaces and hosting classes alone, with no
// framework in between: it loads the built module and makes exactly the calls a test
// asks for, in any order, with any data, the way real hosts sometimes do.

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <public.sdk/source/vst/hosting/hostclasses.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include "ParameterTable.h"

#include <string>
#include <vector>

namespace tuvren::raw
{
using namespace Steinberg;

/** The VST3 parameter IDs the host sees. */
namespace ParamIds
{
    constexpr Vst::ParamID tone = parameters::tone.vst3Id, amount = parameters::amount.vst3Id,
                           output = parameters::output.vst3Id, bypass = parameters::bypass.vst3Id,
                           hostBypass = parameters::hostBypassVst3Id;
}

//==============================================================================
/** The faults of real hosts' streams that a TestStream can show. */
struct StreamFaults
{
    bool sizeable = true;                    // offers ISizeableStream
    Steinberg::int64 reportedSize = -1;      // what getStreamSize answers; -1: the true size
    Steinberg::int32 maxBytesPerRead = INT_MAX; // short reads
    Steinberg::int64 readableBytes = -1;     // reads fail once this many bytes were read; -1: never
    bool failSeek = false;
    bool failWrite = false;
};

/** Bytes in memory handed over as a host's stream. */
class TestStream final : public IBStream, public ISizeableStream
{
public:
    using Faults = StreamFaults;

    explicit TestStream (std::vector<uint8_t> initialBytes = {}, Faults faultsToUse = {});
    virtual ~TestStream() = default;

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override   { return ++refCount; }
    uint32 PLUGIN_API release() override;

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override;
    tresult PLUGIN_API tell (int64* pos) override;

    tresult PLUGIN_API getStreamSize (int64& size) override;
    tresult PLUGIN_API setStreamSize (int64 size) override;

    std::vector<uint8_t> bytes;
    int64 position = 0;
    Faults faults;

private:
    std::atomic<uint32> refCount { 1 };
};

//==============================================================================
/** One parameter's points for one block. */
class ParamValueQueue final : public Vst::IParamValueQueue
{
public:
    explicit ParamValueQueue (Vst::ParamID idToUse) : id (idToUse) {}
    virtual ~ParamValueQueue() = default;

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override  { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override         { return (int32) points.size(); }
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override;
    tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override;

private:
    struct Point { int32 offset; Vst::ParamValue value; };
    Vst::ParamID id;
    std::vector<Point> points;
};

/** The parameter changes of one block. Storage is reserved up front, so adding points
    on the audio thread does not allocate for the few parameters a plug-in has.
*/
class ParameterChanges final : public Vst::IParameterChanges
{
public:
    ParameterChanges();
    virtual ~ParameterChanges() = default;

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override  { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override;
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override;

    /** Adds one point, in a queue of its own parameter. */
    void add (Vst::ParamID id, int32 offset, double value);
    void clear() { queues.clear(); }

private:
    std::vector<std::unique_ptr<ParamValueQueue>> queues;
};

//==============================================================================
/** The host's application object; on Linux it is also the run loop that the plug-in's
    event handlers and timers attach to, and pumpEvents() plays the host's UI loop.
*/
class HostContext final : public Vst::HostApplication
                         #if SMTG_OS_LINUX
                          , public Linux::IRunLoop
                         #endif
{
public:
    HostContext() = default;
    ~HostContext() noexcept override = default;

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override  { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

   #if SMTG_OS_LINUX
    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler*, Linux::FileDescriptor) override;
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler*) override;
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler*, Linux::TimerInterval) override;
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler*) override;
   #endif

    /** Serves the plug-in's file descriptors and timers for about this long. */
    void pumpEvents (int milliseconds);

    static HostContext& get();

private:
   #if SMTG_OS_LINUX
    struct FdHandler { Linux::IEventHandler* handler; Linux::FileDescriptor fd; };
    struct TimerHandler { Linux::ITimerHandler* handler; Linux::TimerInterval interval; int64_t nextMs; };
    std::vector<FdHandler> fdHandlers;
    std::vector<TimerHandler> timers;
   #endif
};

//==============================================================================
/** Audio buffers of one block: one bus in, one bus out, as many channels as asked. */
struct AudioBuses
{
    AudioBuses (int numInputChannels, int numOutputChannels, int numSamples, bool inPlace = false);

    std::vector<std::vector<float>> inputs, outputs;
    std::vector<float*> inputPointers, outputPointers;
    Vst::AudioBusBuffers inputBus, outputBus;

    /** Fills the inputs (and, when in place, so the outputs) with a deterministic test signal. */
    void fillWithSignal (int startSample);
    bool outputsAreFinite() const;
};

//==============================================================================
/** What the controller told the host of the user's edits (IComponentHandler), in order. */
struct Edit
{
    enum Kind { begin, perform, end } kind;
    Vst::ParamID id;
    double value;
};

/** The host's side of the controller's edits, which it records. */
class ComponentHandler final : public Vst::IComponentHandler
{
public:
    virtual ~ComponentHandler() = default;

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override  { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API beginEdit (Vst::ParamID id) override                          { edits.push_back ({ Edit::begin, id, 0.0 }); return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override { edits.push_back ({ Edit::perform, id, value }); return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID id) override                            { edits.push_back ({ Edit::end, id, 0.0 }); return kResultOk; }
    tresult PLUGIN_API restartComponent (int32) override                             { return kResultOk; }

    std::vector<Edit> edits;
};

//==============================================================================
/** One instance of the plug-in as a host holds it: component and controller created from
    the module's factory, initialised and connected; released again on destruction.
*/
class PluginInstance
{
public:
    /** Whether the instance shares the module that stays loaded for the whole process, as
        hosts keep it, or loads one of its own, entered for it alone and unloaded (ModuleExit,
        then dlclose) right after the instance is released.
    */
    enum class ModuleUse { shared, own };

    explicit PluginInstance (const std::string& modulePath, ModuleUse = ModuleUse::shared);
    ~PluginInstance();

    /** Releases the instance at its destruction without stopping it first: processing on
        and the component active, as a host that tears down in the middle of playback.
    */
    void releaseWithoutStopping()                 { stopBeforeRelease = false; }

    Vst::IComponent& component() const            { return *componentPtr; }
    Vst::IAudioProcessor& processor() const       { return *processorPtr; }
    Vst::IEditController& controller() const      { return *controllerPtr; }

    tresult setup (double sampleRate, int32 maxSamplesPerBlock, int32 sampleSize = Vst::kSample32);
    /** setupProcessing, setActive and setProcessing, as a well-behaved host starts playback. */
    void start (double sampleRate, int32 maxSamplesPerBlock);
    /** setProcessing (false) and setActive (false). */
    void stop();

    tresult process (AudioBuses& buses, int32 numSamples, Vst::IParameterChanges* changes = nullptr);
    tresult process (Vst::ProcessData& data);

    /** The component's state as the host would store it; empty if getState failed. */
    std::vector<uint8_t> saveState();
    /** IComponent::setState, then IEditController::setComponentState, as hosts restore. */
    tresult restoreState (const std::vector<uint8_t>& bytes, StreamFaults faults = {});

    double normalised (Vst::ParamID id) const     { return controllerPtr->getParamNormalized (id); }

    /** The user's edits as the controller reported them to the host. */
    std::vector<Edit>& edits()                    { return componentHandler.edits; }

    /** The editor's view, attached to a window of its own (an X11 window or an HWND);
        false if unavailable. A content scale above 0 is set, as a HiDPI host sets it, after
        the view is made and before it is attached.
    */
    bool openEditor (float contentScaleBeforeAttaching = 0.0f);
    /** The host's display scale, through IPlugViewContentScaleSupport; false where the view
        offers none or refuses it.
    */
    bool setEditorContentScale (float scale);
    void closeEditor();
    IPlugView* editorView() const                 { return view; }
    /** As a host that leaves Xlib's own error handler in place, which ends the process on
        the first X error: set before openEditor().
    */
    bool xErrorsAreFatal = false;
    /** The host window the editor is attached to: an X11 Window id or an HWND. */
    void* editorWindow() const;

    /** A click of the first button at this point of the host's window (XTest on Linux). */
    void click (int x, int y);

    struct Module;

private:
    std::shared_ptr<Module> module;
    ComponentHandler componentHandler;
    Vst::IComponent* componentPtr = nullptr;
    Vst::IAudioProcessor* processorPtr = nullptr;
    Vst::IEditController* controllerPtr = nullptr;
    Vst::IConnectionPoint* componentConnection = nullptr;
    Vst::IConnectionPoint* controllerConnection = nullptr;
    IPlugView* view = nullptr;
    bool stopBeforeRelease = true;
    struct Window;
    std::unique_ptr<Window> window;
};

/** The bundle built beside the tests, or the one the TUVREN_BUNDLE environment variable names. */
std::string defaultModulePath();
} // namespace tuvren::raw
