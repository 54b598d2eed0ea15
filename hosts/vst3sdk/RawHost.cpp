/*
 * Loads a VST3 module and drives its plug-in through the SDK's raw interfaces, with the host's
 * side supplied by small classes. PluginInstance creates the component and its controller,
 * connects them and hands the component's state across; start has to come before process, and stop
 * after it. AudioBuses and ParameterChanges carry a block's data, while TestStream carries state
 * and can be told to misbehave. HostContext and PlugFrame are single shared objects: on Linux the
 * frame passes handler and timer registrations to the context, and pumpEvents has to be called for
 * their callbacks to run.
 */
#include "RawHost.h"

#include <public.sdk/source/vst/hosting/module.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

#if SMTG_OS_LINUX
 #include <X11/Xlib.h>
 #include <X11/extensions/XTest.h>
 #include <sys/select.h>
#elif SMTG_OS_WINDOWS
 #include <windows.h>
#endif

// The editor's interfaces are not among the SDK's VST interface definitions.
namespace Steinberg
{
    // These define the iid constants that the queryInterface code below compares against or asks
    // for; without them the program does not link.
    DEF_CLASS_IID (IPlugFrame)
    DEF_CLASS_IID (IPlugViewContentScaleSupport)
   #if SMTG_OS_LINUX
    namespace Linux
    {
        DEF_CLASS_IID (IRunLoop)
    }
   #endif
}

namespace tuvren::raw
{
namespace
{
    // TUID is an array type, so as parameters a and b are pointers and == would compare addresses,
    // not the 16 bytes.
    bool isIid (const TUID a, const TUID b) { return std::memcmp (a, b, sizeof (TUID)) == 0; }

    // Uses the steady clock, so that a change of the system time cannot stretch or cut short the
    // waits and timers built on it.
    int64_t nowMs()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
    }
}

//==============================================================================
TestStream::TestStream (std::vector<uint8_t> initialBytes, Faults faultsToUse)
    : bytes (std::move (initialBytes)), faults (faultsToUse)
{
}

// The casts choose between the two interface bases, whose addresses differ within the object. A
// successful query adds a reference that the caller has to release.
tresult PLUGIN_API TestStream::queryInterface (const TUID iid, void** obj)
{
    if (isIid (iid, FUnknown::iid) || isIid (iid, IBStream::iid))
    {
        *obj = static_cast<IBStream*> (this);
        addRef();
        return kResultOk;
    }

    // The size interface is offered on request of the faults, so that a plug-in can also be run
    // against a stream without it.
    if (faults.sizeable && isIid (iid, ISizeableStream::iid))
    {
        *obj = static_cast<ISizeableStream*> (this);
        addRef();
        return kResultOk;
    }

    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API TestStream::release()
{
    // Streams live on the test's stack; the count only has to stay balanced.
    return --refCount;
}

// Copies the smallest of the requested count, the per-read limit and what is left. With 10 bytes
// held and position 8, a request for 4 gives 2. At the end of the data it returns kResultOk with a
// count of 0, and failing calls report 0 too.
tresult PLUGIN_API TestStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytesRead != nullptr)
        *numBytesRead = 0;

    if (buffer == nullptr || numBytes < 0)
        return kInvalidArgument;

    // Simulates a stream that breaks partway: once readableBytes have been passed, reads fail
    // instead of coming back short. A negative value turns this off.
    if (faults.readableBytes >= 0 && position >= faults.readableBytes)
        return kResultFalse;

    // Seek accepts positions beyond the end, where the remaining count would be negative, hence
    // the lower bound of 0.
    auto n = std::min<int64> ({ (int64) numBytes, (int64) faults.maxBytesPerRead,
                                std::max<int64> (0, (int64) bytes.size() - position) });

    if (faults.readableBytes >= 0)
        n = std::min<int64> (n, faults.readableBytes - position);

    if (n > 0)
        std::memcpy (buffer, bytes.data() + position, (size_t) n);

    position += n;

    if (numBytesRead != nullptr)
        *numBytesRead = (int32) n;

    return kResultOk;
}

// Overwrites from the current position and grows the buffer when needed; bytes behind the written
// range stay. The count is zeroed first, so a failed write reports 0.
tresult PLUGIN_API TestStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytesWritten != nullptr)
        *numBytesWritten = 0;

    if (faults.failWrite)
        return kResultFalse;

    if (buffer == nullptr || numBytes < 0)
        return kInvalidArgument;

    // After a seek past the end, the resize also fills the gap with zeros: 4 bytes written at
    // position 10 of an 8-byte stream leave 14 bytes, with 8 and 9 zero.
    if ((int64) bytes.size() < position + numBytes)
        bytes.resize ((size_t) (position + numBytes));

    std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);
    position += numBytes;

    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;

    return kResultOk;
}

// Any mode other than set or current counts from the end, so -4 on a 10-byte stream gives position
// 6. A target before the start is refused and leaves the position alone; one past the end is
// accepted, and read and write deal with it.
tresult PLUGIN_API TestStream::seek (int64 pos, int32 mode, int64* result)
{
    if (faults.failSeek)
        return kResultFalse;

    const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) bytes.size();

    if (base + pos < 0)
        return kInvalidArgument;

    position = base + pos;

    if (result != nullptr)
        *result = position;

    return kResultTrue;
}

tresult PLUGIN_API TestStream::tell (int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;

    *pos = position;
    return kResultTrue;
}

// The reported size can be made to disagree with the bytes held, to show how a plug-in copes with
// a stream that misstates its length. A negative reportedSize gives the true one.
tresult PLUGIN_API TestStream::getStreamSize (int64& size)
{
    size = faults.reportedSize >= 0 ? faults.reportedSize : (int64) bytes.size();
    return kResultTrue;
}

// The position is left alone, so after shrinking it may lie past the end; read then returns 0
// bytes.
tresult PLUGIN_API TestStream::setStreamSize (int64 size)
{
    if (size < 0)
        return kInvalidArgument;

    bytes.resize ((size_t) size);
    return kResultTrue;
}

//==============================================================================
tresult PLUGIN_API ParamValueQueue::queryInterface (const TUID iid, void** obj)
{
    if (isIid (iid, FUnknown::iid) || isIid (iid, Vst::IParamValueQueue::iid))
    {
        *obj = this;
        // No reference is added: the queue is owned by the unique_ptr in ParameterChanges and
        // lives as long as that does.
        return kResultOk;
    }

    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API ComponentHandler::queryInterface (const TUID iid, void** obj)
{
    if (isIid (iid, FUnknown::iid) || isIid (iid, Vst::IComponentHandler::iid))
    {
        *obj = this;
        return kResultOk;
    }

    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API ParamValueQueue::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    if (index < 0 || index >= (int32) points.size())
        return kResultFalse;

    sampleOffset = points[(size_t) index].offset;
    value = points[(size_t) index].value;
    return kResultTrue;
}

// Points are appended without sorting, so callers have to add them in ascending sample order, as
// VST3 expects of a queue.
tresult PLUGIN_API ParamValueQueue::addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index)
{
    index = (int32) points.size();
    points.push_back ({ sampleOffset, value });
    return kResultTrue;
}

ParameterChanges::ParameterChanges()
{
    // Spares the list from regrowing for the first 16 parameters. More are allowed, and queue
    // pointers already handed out stay valid then, since the queues are allocated separately.
    queues.reserve (16);
}

tresult PLUGIN_API ParameterChanges::queryInterface (const TUID iid, void** obj)
{
    if (isIid (iid, FUnknown::iid) || isIid (iid, Vst::IParameterChanges::iid))
    {
        *obj = this;
        return kResultOk;
    }

    *obj = nullptr;
    return kNoInterface;
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    return index >= 0 && index < (int32) queues.size() ? queues[(size_t) index].get() : nullptr;
}

// Returns the existing queue for an ID before making a new one, so a parameter has at most one
// queue in a block. The index returned is the queue's, not a point's.
Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Vst::ParamID& id, int32& index)
{
    for (size_t i = 0; i < queues.size(); ++i)
    {
        if (queues[i]->getParameterId() == id)
        {
            index = (int32) i;
            return queues[i].get();
        }
    }

    index = (int32) queues.size();
    queues.push_back (std::make_unique<ParamValueQueue> (id));
    return queues.back().get();
}

// Two calls for the same ID, at offsets 0 and 64, give one queue with two points. The index is
// needed by both calls but its value is not used here.
void ParameterChanges::add (Vst::ParamID id, int32 offset, double value)
{
    int32 index = 0;
    addParameterData (id, index)->addPoint (offset, value, index);
}

//==============================================================================
tresult PLUGIN_API HostContext::queryInterface (const TUID iid, void** obj)
{
   #if SMTG_OS_LINUX
    // The run loop can be had from the host context as well as from PlugFrame, and both lead to
    // the same lists. Other interfaces are left to the SDK's HostApplication.
    if (isIid (iid, Linux::IRunLoop::iid))
    {
        *obj = static_cast<Linux::IRunLoop*> (this);
        return kResultOk;
    }
   #endif

    return Vst::HostApplication::queryInterface (iid, obj);
}

// Built on first use and shared by the plug-in instances, so their handlers and timers sit in the
// same lists.
HostContext& HostContext::get()
{
    static HostContext context;
    return context;
}

#if SMTG_OS_LINUX
tresult PLUGIN_API HostContext::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr)
        return kInvalidArgument;

    fdHandlers.push_back ({ handler, fd });
    return kResultTrue;
}

// Removes the handler with every descriptor it was registered for. An unknown handler is no error.
tresult PLUGIN_API HostContext::unregisterEventHandler (Linux::IEventHandler* handler)
{
    fdHandlers.erase (std::remove_if (fdHandlers.begin(), fdHandlers.end(),
                                      [handler] (const auto& h) { return h.handler == handler; }),
                      fdHandlers.end());
    return kResultTrue;
}

tresult PLUGIN_API HostContext::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval interval)
{
    if (handler == nullptr)
        return kInvalidArgument;

    // The first call is due one full interval after registration, not at once.
    timers.push_back ({ handler, interval, nowMs() + (int64_t) interval });
    return kResultTrue;
}

tresult PLUGIN_API HostContext::unregisterTimer (Linux::ITimerHandler* handler)
{
    timers.erase (std::remove_if (timers.begin(), timers.end(),
                                  [handler] (const auto& t) { return t.handler == handler; }),
                  timers.end());
    return kResultTrue;
}

// Serves descriptors and timers on the calling thread until the time is up. The test comes at the
// end of the loop, so even 0 milliseconds gives one pass.
void HostContext::pumpEvents (int milliseconds)
{
    const auto end = nowMs() + milliseconds;

    do
    {
        // Rebuilt on each pass, because select overwrites the set and callbacks may have changed
        // the registrations.
        fd_set readable;
        FD_ZERO (&readable);
        int highest = -1;

        for (const auto& h : fdHandlers)
        {
            FD_SET (h.fd, &readable);
            highest = std::max (highest, h.fd);
        }

        // Waiting at most 5 ms at a time lets timers be checked while the descriptors are quiet.
        // The lower bound of 0 matters when the deadline has just passed, as select rejects a
        // negative timeout.
        const auto remainingMs = std::max<int64_t> (0, std::min<int64_t> (5, end - nowMs()));
        timeval timeout { 0, (suseconds_t) (remainingMs * 1000) };

        if (highest >= 0 && select (highest + 1, &readable, nullptr, nullptr, &timeout) > 0)
        {
            // Copied: a handler may register or unregister others while it runs.
            const auto handlers = fdHandlers;

            for (const auto& h : handlers)
                if (FD_ISSET (h.fd, &readable))
                    h.handler->onFDIsSet (h.fd);
        }

        const auto timersNow = timers;

        for (const auto& t : timersNow)
        {
            if (nowMs() >= t.nextMs)
            {
                // The new due time goes into the live list, as the copy is dropped after this
                // pass, and is set before the callback, which may change that list. It counts from
                // now, so a 20 ms timer that is 95 ms late is called once and not several times in
                // a row.
                for (auto& live : timers)
                    if (live.handler == t.handler)
                        live.nextMs = nowMs() + (int64_t) live.interval;

                t.handler->onTimer();
            }
        }
    }
    while (nowMs() < end);
}
#elif SMTG_OS_WINDOWS
void HostContext::pumpEvents (int milliseconds)
{
    // The plug-in's windows and timers live in this thread's message queue.
    const auto end = nowMs() + milliseconds;

    do
    {
        MSG message;

        // A null window takes the messages of all this thread's windows, and the queue is emptied
        // before the short sleep, so a burst is not spread over several turns.
        while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&message);
            DispatchMessageW (&message);
        }

        Sleep (1);
    }
    while (nowMs() < end);
}
#else
// Elsewhere openEditor returns false, so there are no editor events to serve.
void HostContext::pumpEvents (int) {}
#endif

//==============================================================================
AudioBuses::AudioBuses (int numInputChannels, int numOutputChannels, int numSamples, bool inPlace)
    : inputs ((size_t) numInputChannels, std::vector<float> ((size_t) numSamples)),
      outputs (inPlace ? 0 : (size_t) numOutputChannels, std::vector<float> ((size_t) numSamples))
{
    for (auto& channel : inputs)
        inputPointers.push_back (channel.data());

    // In place, the output pointers are the input buffers themselves and outputs stays empty. The
    // smaller channel count applies: 2 in and 1 out give one output, sharing input channel 0.
    if (inPlace)
        outputPointers.assign (inputPointers.begin(), inputPointers.begin() + std::min (numInputChannels, numOutputChannels));
    else
        for (auto& channel : outputs)
            outputPointers.push_back (channel.data());

    // The buses point into this object's own vectors, so inputs, outputs and the pointer lists
    // must not be resized after this.
    inputBus.numChannels = numInputChannels;
    inputBus.channelBuffers32 = inputPointers.empty() ? nullptr : inputPointers.data();
    outputBus.numChannels = (int32) outputPointers.size();
    outputBus.channelBuffers32 = outputPointers.empty() ? nullptr : outputPointers.data();
}

// The signal depends on the absolute sample number, so blocks join without a jump if startSample
// advances by the block length. Channels differ in their first sine, 0.031 radians per sample for
// channel 0 and 0.048 for channel 1, so mixed-up channels show. The peak stays within 0.75.
void AudioBuses::fillWithSignal (int startSample)
{
    for (size_t ch = 0; ch < inputs.size(); ++ch)
        for (size_t i = 0; i < inputs[ch].size(); ++i)
        {
            const auto n = (double) (startSample + (int) i);
            inputs[ch][i] = (float) (0.5 * std::sin (n * (0.031 + 0.017 * (double) ch)) + 0.25 * std::sin (n * 0.2));
        }
}

bool AudioBuses::outputsAreFinite() const
{
    // The output pointers are checked, not outputs, so that in-place buses are covered. The length
    // comes from the inputs, or from the outputs where there are no inputs.
    for (auto* channel : outputPointers)
        for (size_t i = 0; i < (inputs.empty() ? outputs.front().size() : inputs.front().size()); ++i)
            if (! std::isfinite (channel[i]))
                return false;

    return true;
}

//==============================================================================
struct PluginInstance::Module
{
    VST3::Hosting::Module::Ptr module;
    VST3::UID componentClass;
};

namespace
{
    // One frame serves the views of all instances, which is why the Windows build keeps a map from
    // view to host window.
    class PlugFrame final : public IPlugFrame
                           #if SMTG_OS_LINUX
                            , public Linux::IRunLoop
                           #endif
    {
    public:
        virtual ~PlugFrame() = default;

        tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
        {
            if (isIid (iid, FUnknown::iid) || isIid (iid, IPlugFrame::iid))
            {
                *obj = static_cast<IPlugFrame*> (this);
                return kResultOk;
            }

           #if SMTG_OS_LINUX
            if (isIid (iid, Linux::IRunLoop::iid))
            {
                *obj = static_cast<Linux::IRunLoop*> (this);
                return kResultOk;
            }
           #endif

            *obj = nullptr;
            return kNoInterface;
        }

        // The frame is a static object, so the counts are fixed and release must not delete it.
        uint32 PLUGIN_API addRef() override  { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        // Carries out the resize within the plug-in's own call: onSize has run by the time this
        // returns, and its result is passed back.
        tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
        {
            if (view == nullptr || newSize == nullptr)
                return kInvalidArgument;

           #if SMTG_OS_WINDOWS
            // As Windows hosts do, the host's window takes the size first; then the view.
            if (const auto found = windows.find (view); found != windows.end())
                SetWindowPos (found->second, nullptr, 0, 0, std::max (1, newSize->getWidth()), std::max (1, newSize->getHeight()),
                              SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
           #endif

            return view->onSize (newSize);
        }

       #if SMTG_OS_WINDOWS
        /** The host's window of each open view. */
        std::map<IPlugView*, HWND> windows;
       #endif

       #if SMTG_OS_LINUX
        // Forwarding to the context lets a handler registered through the frame be removed through
        // either object, and puts it where pumpEvents looks.
        tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* h, Linux::FileDescriptor fd) override { return HostContext::get().registerEventHandler (h, fd); }
        tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* h) override                        { return HostContext::get().unregisterEventHandler (h); }
        tresult PLUGIN_API registerTimer (Linux::ITimerHandler* h, Linux::TimerInterval ms) override        { return HostContext::get().registerTimer (h, ms); }
        tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* h) override                               { return HostContext::get().unregisterTimer (h); }
       #endif

        static PlugFrame& get()
        {
            static PlugFrame frame;
            return frame;
        }
    };
}

#if SMTG_OS_LINUX
struct PluginInstance::Window
{
    // The editor's window has its own display connection, which closeEditor closes along with it.
    Display* display = nullptr;
    ::Window window = 0;
};
#elif SMTG_OS_WINDOWS
struct PluginInstance::Window
{
    HWND window = nullptr;
};
#else
struct PluginInstance::Window {};
#endif

namespace
{
    // Loads the module, gives its factory the host context before a class is created from it, and
    // finds the audio effect's class ID. A failed load throws with the SDK's own message.
    std::shared_ptr<PluginInstance::Module> openModule (const std::string& path)
    {
        std::string error;
        auto module = VST3::Hosting::Module::create (path, error);

        if (module == nullptr)
            throw std::runtime_error ("cannot load " + path + ": " + error);

        module->getFactory().setHostContext (static_cast<Vst::IHostApplication*> (&HostContext::get()));

        auto opened = std::make_shared<PluginInstance::Module>();
        opened->module = module;

        // There is no break, so with several audio effects in a module the last one listed is
        // used.
        for (const auto& info : module->getFactory().classInfos())
            if (info.category() == kVstAudioEffectClass)
                opened->componentClass = info.ID();

        return opened;
    }

    std::shared_ptr<PluginInstance::Module> sharedModule (const std::string& path)
    {
        // One module per process, loaded until the process ends, as hosts keep it. Never
        // unloaded: what the libraries it brought in keep for themselves would otherwise show
        // up as leaks from a library that is no longer there to be named.
        static std::mutex lock;
        static auto* loaded = new std::map<std::string, std::shared_ptr<PluginInstance::Module>>();

        // The lock is held while loading, so two threads asking for the same path get one module.
        const std::scoped_lock scope (lock);
        auto& entry = (*loaded)[path];

        // If openModule throws, the entry stays null and the next call tries again. The key is the
        // path as spelled, so two spellings of it load separately.
        if (entry == nullptr)
            entry = openModule (path);

        return entry;
    }
}

// Brings up the component first, then the controller it names, then links the two and hands the
// state over. The instance is left inactive, so start has to be called before process.
// ModuleUse::own opens the module for this instance alone.
PluginInstance::PluginInstance (const std::string& modulePath, ModuleUse use)
    : module (use == ModuleUse::own ? openModule (modulePath) : sharedModule (modulePath))
{
    auto& factory = module->module->getFactory();
    auto component = factory.createInstance<Vst::IComponent> (module->componentClass);

    if (component == nullptr)
        throw std::runtime_error ("the factory created no audio module");

    // take() hands the reference over from the smart pointer, so the destructor has to release it;
    // the same goes for the controller.
    componentPtr = component.take();
    auto* host = static_cast<Vst::IHostApplication*> (&HostContext::get());

    if (componentPtr->initialize (host) != kResultOk)
        throw std::runtime_error ("the audio module did not initialise");

    if (componentPtr->queryInterface (Vst::IAudioProcessor::iid, (void**) &processorPtr) != kResultOk)
        throw std::runtime_error ("the audio module has no IAudioProcessor");

    // Hosts activate the buses they use; the plug-in's main buses ask for it.
    componentPtr->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    componentPtr->activateBus (Vst::kAudio, Vst::kOutput, 0, true);

    TUID controllerClass;

    if (componentPtr->getControllerClassId (controllerClass) != kResultOk)
        throw std::runtime_error ("the audio module names no controller");

    auto controller = factory.createInstance<Vst::IEditController> (VST3::UID::fromTUID (controllerClass));

    if (controller == nullptr)
        throw std::runtime_error ("the factory created no controller");

    controllerPtr = controller.take();

    if (controllerPtr->initialize (host) != kResultOk)
        throw std::runtime_error ("the controller did not initialise");

    controllerPtr->setComponentHandler (&componentHandler);

    // Connection points are optional. The two are joined when both sides have one, and the
    // destructor releases whichever was found.
    componentPtr->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentConnection);
    controllerPtr->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerConnection);

    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->connect (controllerConnection);
        controllerConnection->connect (componentConnection);
    }

    // Hosts hand the controller the component's state right after creation.
    TestStream state;

    if (componentPtr->getState (&state) == kResultOk)
    {
        // getState leaves the position after the last byte written; without the rewind the
        // controller would find nothing to read.
        state.position = 0;
        controllerPtr->setComponentState (&state);
    }
}

// Takes things down in reverse: the editor first, as its view came from the controller, then
// processing, the connection, and last the objects themselves.
PluginInstance::~PluginInstance()
{
    closeEditor();

    // Clearing the flag lets a caller release a plug-in that is still active, as some hosts do.
    if (stopBeforeRelease)
    {
        processorPtr->setProcessing (false);
        componentPtr->setActive (false);
    }

    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->disconnect (controllerConnection);
        controllerConnection->disconnect (componentConnection);
    }

    if (componentConnection != nullptr)  componentConnection->release();
    if (controllerConnection != nullptr) controllerConnection->release();

    // The handler belongs to this object, so the controller has to let go of it before it goes
    // away.
    controllerPtr->setComponentHandler (nullptr);
    controllerPtr->terminate();
    componentPtr->terminate();
    processorPtr->release();
    controllerPtr->release();
    componentPtr->release();
}

// VST3 wants this call while the component is inactive, which is why start makes it before
// setActive.
tresult PluginInstance::setup (double sampleRate, int32 maxSamplesPerBlock, int32 sampleSize)
{
    Vst::ProcessSetup setup { Vst::kRealtime, sampleSize, maxSamplesPerBlock, sampleRate };
    return processorPtr->setupProcessing (setup);
}

void PluginInstance::start (double sampleRate, int32 maxSamplesPerBlock)
{
    setup (sampleRate, maxSamplesPerBlock);
    componentPtr->setActive (true);
    processorPtr->setProcessing (true);
}

// Undoes start in reverse order, since processing has to end before the component is deactivated.
void PluginInstance::stop()
{
    processorPtr->setProcessing (false);
    componentPtr->setActive (false);
}

// Wraps one 32-bit input bus and one output bus for the call. numSamples must not exceed the
// buffers' length or the maximum given to start. Output changes, events and the process context
// stay null, as ProcessData's constructor sets them.
tresult PluginInstance::process (AudioBuses& buses, int32 numSamples, Vst::IParameterChanges* changes)
{
    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &buses.inputBus;
    data.outputs = &buses.outputBus;
    data.inputParameterChanges = changes;
    return process (data);
}

tresult PluginInstance::process (Vst::ProcessData& data)
{
    return processorPtr->process (data);
}

// Saves the component's state, not the controller's. An empty result can mean failure or a state
// with no bytes.
std::vector<uint8_t> PluginInstance::saveState()
{
    TestStream stream;

    if (componentPtr->getState (&stream) != kResultOk)
        return {};

    return stream.bytes;
}

// Gives the same bytes to the component and then, rewound, to the controller, with the same faults
// acting on both reads. The controller gets them whatever the component answered, and the result
// is the component's alone.
tresult PluginInstance::restoreState (const std::vector<uint8_t>& bytes, StreamFaults faults)
{
    TestStream stream (bytes, faults);
    const auto result = componentPtr->setState (&stream);

    stream.position = 0;
    controllerPtr->setComponentState (&stream);
    return result;
}

// Returns false without an open view or when the view does not support scaling. The interface is
// released here because the query added a reference.
bool PluginInstance::setEditorContentScale (float scale)
{
    if (view == nullptr)
        return false;

    IPlugViewContentScaleSupport* support = nullptr;

    if (view->queryInterface (IPlugViewContentScaleSupport::iid, reinterpret_cast<void**> (&support)) != kResultOk || support == nullptr)
        return false;

    const auto result = support->setContentScaleFactor (scale);
    support->release();
    return result == kResultOk;
}

// An editor that is already open counts as success, and the scale argument is then ignored. On
// success the editor has had 100 ms of events by the time this returns.
bool PluginInstance::openEditor (float contentScaleBeforeAttaching)
{
   #if SMTG_OS_LINUX
    if (view != nullptr)
        return true;

    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    // Hosts keep X errors from ending the process. Without a window manager (Xvfb) a few of
    // the atoms the plug-in's windowing asks for do not exist, and Xlib's default handler
    // would exit on the first request that names one.
    if (! xErrorsAreFatal)
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    view = controllerPtr->createView (Vst::ViewType::kEditor);

    if (view == nullptr || view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
    {
        XCloseDisplay (display);
        return false;
    }

    // Applied before getSize, so that the host window is made from the size the view reports at
    // that scale. Zero or less leaves the scale unset.
    if (contentScaleBeforeAttaching > 0.0f)
        setEditorContentScale (contentScaleBeforeAttaching);

    ViewRect size;
    view->getSize (&size);

    window = std::make_unique<Window>();
    window->display = display;
    // X refuses windows with a zero side, hence the minimum of 1.
    window->window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0,
                                          (unsigned) std::max (1, size.getWidth()), (unsigned) std::max (1, size.getHeight()),
                                          0, 0, 0);
    XMapWindow (display, window->window);
    // Waits until the server has the window, as its ID is about to be used by the plug-in,
    // possibly over another connection.
    XSync (display, False);

    // Set before attached, so the view can already ask the frame for the run loop while it
    // attaches.
    view->setFrame (&PlugFrame::get());

    if (view->attached (reinterpret_cast<void*> (window->window), kPlatformTypeX11EmbedWindowID) != kResultOk)
    {
        view->setFrame (nullptr);
        view->release();
        // With view cleared, closeEditor just destroys the window and does not call removed() on a
        // view that was not attached.
        view = nullptr;
        closeEditor();
        return false;
    }

    HostContext::get().pumpEvents (100);
    return true;
   #elif SMTG_OS_WINDOWS
    if (view != nullptr)
        return true;

    view = controllerPtr->createView (Vst::ViewType::kEditor);

    if (view == nullptr || view->isPlatformTypeSupported (kPlatformTypeHWND) != kResultTrue)
    {
        if (view != nullptr)
            view->release();

        view = nullptr;
        return false;
    }

    if (contentScaleBeforeAttaching > 0.0f)
        setEditorContentScale (contentScaleBeforeAttaching);

    ViewRect size;
    view->getSize (&size);

    // A borderless top-level window at the screen's top left, as the host's editor frame.
    window = std::make_unique<Window>();
    window->window = CreateWindowExW (0, L"STATIC", L"XR Tuvren host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                                      0, 0, std::max (1, size.getWidth()), std::max (1, size.getHeight()),
                                      nullptr, nullptr, GetModuleHandleW (nullptr), nullptr);

    if (window->window == nullptr)
    {
        view->release();
        view = nullptr;
        window.reset();
        return false;
    }

    view->setFrame (&PlugFrame::get());
    // Entered before attached, because the view may ask for a resize while it attaches and
    // resizeView looks the window up here.
    PlugFrame::get().windows[view] = window->window;

    if (view->attached (window->window, kPlatformTypeHWND) != kResultOk)
    {
        // closeEditor skips the map once view is null, so the entry has to go here.
        PlugFrame::get().windows.erase (view);
        view->setFrame (nullptr);
        view->release();
        view = nullptr;
        closeEditor();
        return false;
    }

    HostContext::get().pumpEvents (100);
    return true;
   #else
    return false;
   #endif
}

// Takes coordinates relative to the host window and plays a real pointer click through XTest,
// which works in screen coordinates, hence the translation. Motion, press and release are sent and
// pumped one by one, so the plug-in handles them as separate events. On other platforms it does
// nothing.
void PluginInstance::click (int x, int y)
{
   #if SMTG_OS_LINUX
    if (window == nullptr)
        return;

    auto* display = window->display;
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates (display, window->window, DefaultRootWindow (display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent (display, -1, rootX, rootY, CurrentTime);
    XSync (display, False);
    HostContext::get().pumpEvents (50);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XSync (display, False);
    HostContext::get().pumpEvents (50);
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XSync (display, False);
    HostContext::get().pumpEvents (100);
   #else
    (void) x; (void) y;
   #endif
}

// Returns the host's parent window, not the plug-in's own, and null while no editor is open.
void* PluginInstance::editorWindow() const
{
   #if SMTG_OS_LINUX
    return window != nullptr ? reinterpret_cast<void*> (window->window) : nullptr;
   #elif SMTG_OS_WINDOWS
    return window != nullptr ? window->window : nullptr;
   #else
    return nullptr;
   #endif
}

// The view is detached before the window goes, since destroying the parent would take the
// plug-in's child window with it. View and window are tested separately, so this also cleans up
// after a failed attach, and a second call does nothing.
void PluginInstance::closeEditor()
{
    if (view != nullptr)
    {
        view->removed();
        view->setFrame (nullptr);
       #if SMTG_OS_WINDOWS
        PlugFrame::get().windows.erase (view);
       #endif
        view->release();
        view = nullptr;
    }

   #if SMTG_OS_LINUX
    if (window != nullptr)
    {
        XDestroyWindow (window->display, window->window);
        XCloseDisplay (window->display);
        window.reset();
    }
   #elif SMTG_OS_WINDOWS
    if (window != nullptr)
    {
        DestroyWindow (window->window);
        window.reset();
    }
   #endif
}

// TUVREN_BUNDLE, when set, is returned as it stands; otherwise the path is derived from the built
// binary.
std::string defaultModulePath()
{
    if (const auto* path = std::getenv ("TUVREN_BUNDLE"))
        return path;

    // The bundle holds the binary at Contents/<architecture>/<name>.
    std::string path = TUVREN_MODULE_BINARY;

    // Cuts the last three parts: /out/A.vst3/Contents/x86_64-linux/A.so becomes /out/A.vst3.
    for (int level = 0; level < 3; ++level)
        path = path.substr (0, path.find_last_of ('/'));

    return path;
}
} // namespace tuvren::raw
