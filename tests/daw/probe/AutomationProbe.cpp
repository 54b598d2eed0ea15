// A VST3 plug-in that shows what a host delivers: it has XR Tuvren's five parameters (same
// IDs, ranges, step counts, defaults and flags) and writes, for every sample, the normalised
// value one of them has at that sample to its left output, applying each parameter point at
// its own sample offset. The right output passes the left input through. Put on a DAW track
// beside the real plug-in, it records where and with which values the DAW's automation
// arrives, independently of the client code the plug-in is built with.
//
// A sixth parameter of its own, "Trace", picks the parameter it traces: its normalised
// value times four is the index of one of the five (tone, amount, output, on switch, host
// bypass); the default traces output.

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include "ParameterTable.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cmath>
#include <cstring>

using namespace Steinberg;

namespace
{
    // One row of the table below. The row's position is also the index into both value arrays of
    // the probe and into its saved state, so reordering rows changes what an existing state means.
    struct Parameter
    {
        Vst::ParamID id;
        const char* title;
        const char* units;
        // As VST3 counts them: 0 is continuous, 1 a switch, and 4 gives five positions.
        int32 stepCount;
        double defaultValue;
        bool isHostBypass;
    };

    // Takes ID, name and default from the plug-in's own table, so that the two can't drift apart;
    // the default is converted to the normalised range here. The name must end in a zero, because
    // copyString reads up to it.
    constexpr Parameter like (const tuvren::parameters::Parameter& p, const char* units, int32 stepCount)
    {
        return { p.vst3Id, p.name.data(), units, stepCount, p.normalised ((double) p.defaultValue), false };
    }

    // The plug-in's own parameters, then a parameter of the probe's.
    constexpr std::array<Parameter, 6> parameters { {
        like (tuvren::parameters::tone, "", 0),
        like (tuvren::parameters::amount, "dB", 0),
        like (tuvren::parameters::output, "dB", 0),
        like (tuvren::parameters::bypass, "", 1),
        { tuvren::parameters::hostBypassVst3Id, "Bypass", "", 1, 0.0, true },
        { 1, "Trace", "", 4, 0.5, false },
    } };

    // The row of "Trace" in the table. The rows before it, 0 to 4, are the ones it can pick, so a
    // new row has to keep this index and the clamp in process in step.
    constexpr size_t traceIndex = 5;

    // Gives the table row for a host's parameter ID, or -1 for an ID the probe doesn't have;
    // callers must check before they index with it.
    int indexOf (Vst::ParamID id)
    {
        for (size_t i = 0; i < parameters.size(); ++i)
            if (parameters[i].id == id)
                return (int) i;

        return -1;
    }

    // Widens each char to a UTF-16 unit, which is right for ASCII text only. At most 127
    // characters are copied, so that the terminating zero still fits into the 128 units.
    void copyString (Vst::String128 destination, const char* source)
    {
        size_t i = 0;

        for (; source[i] != 0 && i < 127; ++i)
            destination[i] = (Vst::TChar) source[i];

        destination[i] = 0;
    }

    // Hosts find the class again by this ID when they load a project, so it has to stay the same.
    const FUID probeClassId (0x54767250, 0x726f6265, 0x41757461, 0x75746f21);

    //==============================================================================
    /** One class for component, processor and controller, as single-component effects are. */
    class AutomationProbe final : public Vst::IComponent,
                                  public Vst::IAudioProcessor,
                                  public Vst::IEditController
    {
    public:
        // Both sets of values start from the table's defaults, so the probe traces output before
        // the host has sent anything: "Trace" is 0.5, and 0.5 * 4 = 2.
        AutomationProbe()
        {
            for (size_t i = 0; i < parameters.size(); ++i)
                audioValues[i] = controllerValues[i] = parameters[i].defaultValue;
        }

        virtual ~AutomationProbe() = default;

        //==============================================================================
        tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
        {
            // FUnknown and IPluginBase are inherited along more than one path, so the cast names
            // the one through IComponent. Asking for FUnknown through any of the interfaces
            // therefore gives the same pointer. Each match adds a reference for the caller.
            QUERY_INTERFACE (iid, obj, FUnknown::iid, Vst::IComponent)
            QUERY_INTERFACE (iid, obj, IPluginBase::iid, Vst::IComponent)
            QUERY_INTERFACE (iid, obj, Vst::IComponent::iid, Vst::IComponent)
            QUERY_INTERFACE (iid, obj, Vst::IAudioProcessor::iid, Vst::IAudioProcessor)
            QUERY_INTERFACE (iid, obj, Vst::IEditController::iid, Vst::IEditController)
            *obj = nullptr;
            return kNoInterface;
        }

        uint32 PLUGIN_API addRef() override { return ++refCount; }

        uint32 PLUGIN_API release() override
        {
            // The count is kept in a local because the member is gone once the object has deleted
            // itself.
            const auto count = --refCount;

            if (count == 0)
                delete this;

            return count;
        }

        //==============================================================================
        tresult PLUGIN_API initialize (FUnknown*) override { return kResultOk; }
        tresult PLUGIN_API terminate() override { return kResultOk; }

        // There is no separate controller class to create; the host gets the controller by asking
        // this object for IEditController.
        tresult PLUGIN_API getControllerClassId (TUID) override { return kResultFalse; }
        tresult PLUGIN_API setIoMode (Vst::IoMode) override { return kResultOk; }

        int32 PLUGIN_API getBusCount (Vst::MediaType type, Vst::BusDirection) override
        {
            // One audio bus in each direction and no event buses.
            return type == Vst::kAudio ? 1 : 0;
        }

        tresult PLUGIN_API getBusInfo (Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& info) override
        {
            if (type != Vst::kAudio || index != 0)
                return kInvalidArgument;

            info.mediaType = Vst::kAudio;
            info.direction = dir;
            info.channelCount = 2;
            copyString (info.name, dir == Vst::kInput ? "Input" : "Output");
            info.busType = Vst::kMain;
            info.flags = Vst::BusInfo::kDefaultActive;
            return kResultOk;
        }

        tresult PLUGIN_API getRoutingInfo (Vst::RoutingInfo&, Vst::RoutingInfo&) override { return kResultFalse; }
        tresult PLUGIN_API activateBus (Vst::MediaType, Vst::BusDirection, int32, TBool) override { return kResultOk; }
        tresult PLUGIN_API setActive (TBool) override { return kResultOk; }

        // Its values, as a host saves and restores them with a project.
        tresult PLUGIN_API setState (IBStream* state) override
        {
            // Read into a copy first, so that a failed or short read leaves the current values as
            // they were. The state is the bare array of doubles, 6 * 8 = 48 bytes, without a
            // version or IDs: adding a row to the table makes older states too short, and they are
            // refused.
            decltype (audioValues) values {};
            int32 read = 0;

            if (state == nullptr || state->read (values.data(), (int32) sizeof (values), &read) != kResultOk || read != (int32) sizeof (values))
                return kResultFalse;

            audioValues = values;

            // Copied one by one, since an array of atomics can't be assigned as a whole. Updating
            // the controller's side here is what lets setComponentState do nothing.
            for (size_t i = 0; i < values.size(); ++i)
                controllerValues[i] = values[i];

            return kResultOk;
        }

        tresult PLUGIN_API getState (IBStream* state) override
        {
            // Saves what the processor holds. A value that came only through setParamNormalized is
            // not part of the state until process receives it too.
            int32 written = 0;
            return state != nullptr && state->write (audioValues.data(), (int32) sizeof (audioValues), &written) == kResultOk
                       ? kResultOk : kResultFalse;
        }

        //==============================================================================
        tresult PLUGIN_API setBusArrangements (Vst::SpeakerArrangement* inputs, int32 numIns,
                                               Vst::SpeakerArrangement* outputs, int32 numOuts) override
        {
            // The bus counts are tested first, so that inputs[0] and outputs[0] are read only when
            // the host passed one of each.
            return numIns == 1 && numOuts == 1 && inputs[0] == Vst::SpeakerArr::kStereo && outputs[0] == Vst::SpeakerArr::kStereo
                       ? kResultTrue : kResultFalse;
        }

        tresult PLUGIN_API getBusArrangement (Vst::BusDirection, int32 index, Vst::SpeakerArrangement& arr) override
        {
            if (index != 0)
                return kInvalidArgument;

            arr = Vst::SpeakerArr::kStereo;
            return kResultOk;
        }

        // process writes through channelBuffers32 alone, so 64-bit samples have to be declined.
        tresult PLUGIN_API canProcessSampleSize (int32 size) override { return size == Vst::kSample32 ? kResultTrue : kResultFalse; }
        uint32 PLUGIN_API getLatencySamples() override { return 0; }
        tresult PLUGIN_API setupProcessing (Vst::ProcessSetup&) override { return kResultOk; }
        tresult PLUGIN_API setProcessing (TBool) override { return kResultOk; }
        uint32 PLUGIN_API getTailSamples() override { return Vst::kNoTail; }

        tresult PLUGIN_API process (Vst::ProcessData& data) override
        {
            // A place in one parameter's queue: index is the parameter's table row, and next is
            // the first point not applied yet.
            struct Cursor { Vst::IParamValueQueue* queue; int index; int32 next; };
            // A fixed array keeps the audio thread from allocating. With one queue for each
            // parameter, six places are enough; when all 16 are taken, further queues are left
            // out.
            std::array<Cursor, 16> cursors {};
            size_t numCursors = 0;

            if (auto* changes = data.inputParameterChanges)
            {
                for (int32 q = 0; q < changes->getParameterCount() && numCursors < cursors.size(); ++q)
                {
                    auto* queue = changes->getParameterData (q);
                    // Queues that are null or belong to an unknown ID get no cursor, so the loops
                    // below need not check for them.
                    const auto index = queue != nullptr ? indexOf (queue->getParameterId()) : -1;

                    if (index >= 0)
                        cursors[numCursors++] = { queue, index, 0 };
                }
            }

            // Every point takes effect at its own offset; points at or beyond the end of the
            // block are applied after it, so that a flush without samples still lands.
            const auto applyUpTo = [&] (int32 sample)
            {
                for (size_t c = 0; c < numCursors; ++c)
                {
                    auto& cursor = cursors[c];
                    int32 offset = 0;
                    Vst::ParamValue value = 0;

                    // getPoint has to run before the offset is compared, since it fills it in. The
                    // loop stops at the first point that is still ahead and relies on the queue
                    // being in offset order. With 0.2 at offset 0 and 0.8 at offset 10, samples 0
                    // to 9 have 0.2 and sample 10 has 0.8, with no ramp between them. Of several
                    // points at one offset, the last wins.
                    while (cursor.next < cursor.queue->getPointCount()
                           && cursor.queue->getPoint (cursor.next, offset, value) == kResultOk
                           && offset <= sample)
                    {
                        audioValues[(size_t) cursor.index] = value;
                        ++cursor.next;
                    }
                }
            };

            // Checked once for the block. Without usable buffers nothing is written, but the
            // points are still applied, so the values stay current.
            const auto hasBuffers = data.numInputs > 0 && data.numOutputs > 0
                                    && data.inputs[0].numChannels > 0 && data.outputs[0].numChannels > 1
                                    && data.inputs[0].channelBuffers32 != nullptr && data.outputs[0].channelBuffers32 != nullptr;

            for (int32 i = 0; i < data.numSamples; ++i)
            {
                // Before the sample is written, so that a point at offset i already shows in
                // sample i.
                applyUpTo (i);

                if (hasBuffers)
                {
                    // Worked out for each sample, so automation of "Trace" itself also takes
                    // effect at its offset. A value of 0.3 gives 1.2, rounded to 1, which is
                    // amount. The clamp keeps the index within the five traced rows whatever value
                    // the host sent.
                    const auto traced = (size_t) std::clamp ((int) std::lround (audioValues[traceIndex] * 4.0), 0, 4);
                    const auto input = data.inputs[0].channelBuffers32[0][i];
                    data.outputs[0].channelBuffers32[0][i] = (float) audioValues[traced];
                    data.outputs[0].channelBuffers32[1][i] = (float) controllerValues[traced].load(); (void) input;
                }
            }

            // Takes the points left over, all of them when the block has no samples and the loop
            // above never ran. Their values carry over into the next block.
            applyUpTo (INT32_MAX);
            return kResultOk;
        }

        //==============================================================================
        tresult PLUGIN_API setComponentState (IBStream*) override { return kResultOk; } // setState did it all
        int32 PLUGIN_API getParameterCount() override { return (int32) parameters.size(); }

        tresult PLUGIN_API getParameterInfo (int32 index, Vst::ParameterInfo& info) override
        {
            if (index < 0 || index >= (int32) parameters.size())
                return kInvalidArgument;

            const auto& p = parameters[(size_t) index];
            // Cleared first, so that the fields not set below, such as the unit ID, are zero,
            // which is the root unit.
            info = {};
            info.id = p.id;
            copyString (info.title, p.title);
            copyString (info.shortTitle, p.title);
            copyString (info.units, p.units);
            info.stepCount = p.stepCount;
            info.defaultNormalizedValue = p.defaultValue;
            // All parameters can be automated, the host bypass and "Trace" included; only the row
            // marked as host bypass also gets the bypass flag.
            info.flags = Vst::ParameterInfo::kCanAutomate | (p.isHostBypass ? Vst::ParameterInfo::kIsBypass : 0);
            return kResultOk;
        }

        tresult PLUGIN_API getParamStringByValue (Vst::ParamID, Vst::ParamValue value, Vst::String128 string) override
        {
            // The text is the normalised value itself, the same for every parameter: 0.5 reads
            // "0.500000". That makes it comparable with the traced samples, but it is not in the
            // units the parameter reports.
            char text[32];
            std::snprintf (text, sizeof (text), "%.6f", value);
            copyString (string, text);
            return kResultOk;
        }

        tresult PLUGIN_API getParamValueByString (Vst::ParamID, Vst::TChar*, Vst::ParamValue&) override { return kResultFalse; }
        // Plain and normalised values are the same here, in line with the text above.
        Vst::ParamValue PLUGIN_API normalizedParamToPlain (Vst::ParamID, Vst::ParamValue v) override { return v; }
        Vst::ParamValue PLUGIN_API plainParamToNormalized (Vst::ParamID, Vst::ParamValue v) override { return v; }

        Vst::ParamValue PLUGIN_API getParamNormalized (Vst::ParamID id) override
        {
            const auto index = indexOf (id);
            // An unknown ID has no way to report an error through this return type, so it reads as
            // 0.
            return index >= 0 ? controllerValues[(size_t) index].load() : 0.0;
        }

        tresult PLUGIN_API setParamNormalized (Vst::ParamID id, Vst::ParamValue value) override
        {
            const auto index = indexOf (id);

            if (index < 0)
                return kInvalidArgument;

            // Changes the controller's value only. The processor's copy follows parameter points
            // and setState, which keeps what arrives on the two routes apart.
            controllerValues[(size_t) index] = value;
            return kResultOk;
        }

        // The handler isn't kept: without an editor, the probe has no edits of its own to report
        // to the host.
        tresult PLUGIN_API setComponentHandler (Vst::IComponentHandler*) override { return kResultOk; }
        IPlugView* PLUGIN_API createView (FIDString) override { return nullptr; }

    private:
        // Starts at one for whoever calls new; createInstance gives that reference back.
        std::atomic<uint32> refCount { 1 };
        // The processor's values, one for each table row: written by process and setState, and
        // saved by getState.
        std::array<double, parameters.size()> audioValues {};
        // The controller's values in the same order. They are atomic because the host may set them
        // from another thread while process is running.
        std::array<std::atomic<double>, parameters.size()> controllerValues {};
    };

    //==============================================================================
    class ProbeFactory final : public IPluginFactory
    {
    public:
        tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
        {
            QUERY_INTERFACE (iid, obj, FUnknown::iid, IPluginFactory)
            QUERY_INTERFACE (iid, obj, IPluginFactory::iid, IPluginFactory)
            *obj = nullptr;
            return kNoInterface;
        }

        // The factory is a static object that is never deleted, so references aren't counted and
        // the result is a constant.
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override
        {
            *info = PFactoryInfo ("Studio Quarn", "", "", PFactoryInfo::kUnicode);
            return kResultOk;
        }

        int32 PLUGIN_API countClasses() override { return 1; }

        tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override
        {
            if (index != 0)
                return kInvalidArgument;

            *info = PClassInfo (probeClassId.toTUID(), PClassInfo::kManyInstances, kVstAudioEffectClass, "Tuvren Automation Probe");
            return kResultOk;
        }

        tresult PLUGIN_API createInstance (FIDString cid, FIDString iid, void** obj) override
        {
            if (! FUnknownPrivate::iidEqual (cid, probeClassId.toTUID()))
            {
                *obj = nullptr;
                return kNoInterface;
            }

            // The new object holds one reference. A successful query adds the host's, and release
            // then drops the first, leaving the host as sole owner. When the interface isn't
            // supported, obj is null and the same release deletes the probe.
            auto* probe = new AutomationProbe();
            const auto result = probe->queryInterface (iid, obj);
            probe->release();
            return result;
        }
    };
}

extern "C"
{
    SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
    {
        static ProbeFactory factory;
        // Built on the first call; later calls return the same factory.
        return &factory;
    }

    // The module has no global state to set up or tear down, so both calls just report success.
    SMTG_EXPORT_SYMBOL bool ModuleEntry (void*) { return true; }
    SMTG_EXPORT_SYMBOL bool ModuleExit() { return true; }
}
