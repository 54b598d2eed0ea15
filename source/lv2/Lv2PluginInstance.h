#pragma once

#include "Lv2ParameterPorts.h"
#include "StereoRunner.h"

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

#include "LinuxMessageThread.h"

/** One instance of the LV2 plug-in: the processor behind the host's ports and state calls.

    It requires no feature. With a URID map it reads the host's maximum block length and
    can save and restore its state; without one it plays alike.
*/
/** The UI that shows an instance, as the instance knows it: told when the instance goes. */
class Lv2InstanceUi
{
public:
    virtual ~Lv2InstanceUi() = default;

    /** Message thread: the instance is going; nothing of it may be touched from now on. */
    virtual void instanceIsGone() = 0;
};

class Lv2PluginInstance final
{
public:
    Lv2PluginInstance (double sampleRate, const LV2_Feature* const* features);
    ~Lv2PluginInstance();

    void connect (uint32_t port, void* data) noexcept;
    void activate();
    /** Any length, in place or not; no allocation, lock or system call. */
    void run (uint32_t numSamples) noexcept;

    LV2_State_Status save (LV2_State_Store_Function, LV2_State_Handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function, LV2_State_Handle);

    /** The host's cleanup, on any thread. While an editor is open anywhere in the process the
        host's UI thread is JUCE's message thread, which the instance's teardown needs: one
        freed on another thread then goes at the UI's next idle call or cleanup, rather than
        wait for it.
    */
    static void free (Lv2PluginInstance*);
    /** Message thread: deletes the instances freed on other threads meanwhile. */
    static void deleteFreedInstances();

    /** Host's UI thread: the UI that shows this instance, which it tells when it goes first. */
    void setUi (Lv2InstanceUi* openUi) noexcept             { ui = openUi; }

    juce::AudioProcessor& getProcessor() noexcept            { return *processor; }
    Lv2ParameterPorts& getParameterPorts() noexcept          { return parameterPorts; }

    /** The processor every LV2 instance and the Turtle writer use. */
    static std::unique_ptr<TuvrenAudioProcessor> createProcessor();

    /** Without a maximum from the host. Longer runs are processed in pieces anyway. */
    static constexpr int defaultMaxBlockLength = 8192;

private:
    void writeEmptyEventSequence() noexcept;
    LV2_State_Status restoreText (const char* chars, size_t size);
    void restoreDefaults();

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

   #if JUCE_LINUX || JUCE_BSD
    juce::SharedResourcePointer<juce::detail::MessageThread> messageThread;

    // Hosts free an instance on a thread of their own while the message thread may be inside
    // one of the processor's timers: everything after this is destroyed with it held.
    std::optional<juce::MessageManagerLock> messageThreadHeld;
   #endif

    const LV2_URID_Map* map = nullptr;
    LV2_URID stateKey = 0, programKey = 0, stringType = 0, intType = 0, sequenceType = 0;

    std::unique_ptr<TuvrenAudioProcessor> processor = createProcessor();
    Lv2ParameterPorts parameterPorts { *processor };
    StereoRunner runner;
    int maxBlockLength = defaultMaxBlockLength;

    const float* inputs[2] {};
    float* outputs[2] {};
    void* eventSequenceOut = nullptr;
    float* latencyOut = nullptr;
    const float* enabledIn = nullptr;

    Lv2InstanceUi* ui = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lv2PluginInstance)
};
