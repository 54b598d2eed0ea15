#pragma once

#include "ClientProcessor.h"
#include "ClapParameters.h"
#include "HostParameters.h"
#include "StereoRunner.h"

#include <clap/ext/audio-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <optional>

#include "LinuxMessageThread.h"

class ClapEditor;

/** One instance of the CLAP plug-in: the processor behind the host's calls, and its
    clap_plugin. The host's calls come through ClapEntry.cpp, which checks that the host
    calls in an order CLAP allows before anything here is called.
*/
class ClapPluginInstance final
{
public:
    /** The plug-in's functions come from the entry; the instance becomes their data. */
    ClapPluginInstance (const clap_plugin_t& functions, const clap_host_t&);
    ~ClapPluginInstance();

    const clap_plugin_t* getClapPlugin() const noexcept         { return &plugin; }
    static ClapPluginInstance* from (const clap_plugin_t*) noexcept;

    /** Main thread. */
    bool init();
    /** Main thread. The filters start from silence. */
    bool activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    /** Audio thread, while active: the filters start from silence again. */
    void reset() noexcept;
    bool isActive() const noexcept                             { return active.load (std::memory_order_acquire); }

    /** Audio thread: allocates nothing, locks nothing. Parameter events take effect at their
        sample times.
    */
    clap_process_status process (const clap_process_t&) noexcept;
    void setProcessing (bool isProcessing) noexcept            { processing.store (isProcessing, std::memory_order_release); }
    bool isProcessing() const noexcept                         { return processing.load (std::memory_order_acquire); }
    /** Whether the last process call asked the host to sleep: it may make no more for now. */
    bool askedToSleep() const noexcept                         { return sleeping.load (std::memory_order_acquire); }

    /** The audio thread while active, else the main thread: parameter events without audio,
        and the editor's changes out to the host.
    */
    void flush (const clap_input_events_t*, const clap_output_events_t*) noexcept;

    /** Main thread. */
    bool saveState (const clap_ostream_t&);
    bool loadState (const clap_istream_t&);

    const void* getHostExtension (const char* id) const;
    const clap_host_t* getHost() const noexcept                { return &host; }
    /** Main thread: the editor changed a value while the host does not process. */
    void requestFlush() const;

    juce::AudioProcessor& getProcessor() noexcept               { return *processor; }
    HostParameters& getParameters() noexcept                    { return parameters; }
    const ClapParameters::Ids& getParameterIds() const noexcept { return parameterIds; }

    /** Main thread: the editor while the host has one made (the gui extension). */
    std::unique_ptr<ClapEditor>& editorSlot() noexcept          { return editor; }
    /** Main thread: the host destroys the editor; the host hears of what that ended. */
    void destroyEditor();

    /** Without a maximum from the host. Longer blocks are processed in pieces anyway. */
    static constexpr uint32_t largestBlockLength = 65536;

private:
    void applyEvent (const clap_event_header_t&) noexcept;

    /** A new value of amount or output, which a piece plays without ending. */
    struct HostGainChange
    {
        size_t index;
        GainChange::Gain gain;
        double value;
        float held;
    };

    std::optional<HostGainChange> gainChangeOf (const clap_event_header_t&) const noexcept;
    void sendChangesInside (const clap_output_events_t*) noexcept;

    clap_plugin_t plugin;
    const clap_host_t& host;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

   #if JUCE_LINUX || JUCE_BSD
    juce::SharedResourcePointer<juce::detail::MessageThread> messageThread;

    // Hosts may destroy an instance while the message thread is inside one of the
    // processor's timers: everything after this is destroyed with it held.
    std::optional<juce::MessageManagerLock> messageThreadHeld;
   #endif

    std::unique_ptr<TuvrenAudioProcessor> processor = createClientProcessor (juce::AudioProcessor::wrapperType_Undefined);
    HostParameters parameters { *processor };
    const ClapParameters::Ids parameterIds { parameters };
    // Amount and output, whose value events a piece plays without ending: looked up among
    // these two rather than among all the parameters.
    struct GainParameter
    {
        clap_id id;
        size_t index;
        GainChange::Gain gain;
    };

    const std::vector<GainParameter> gainParameters = [this]
    {
        std::vector<GainParameter> gains;

        for (size_t i = 0; i < parameters.size(); ++i)
            if (const auto gain = processor->gainOf (parameters[i]))
                gains.push_back ({ parameterIds[i], i, *gain });

        return gains;
    }();
    StereoRunner runner;
    std::atomic<bool> active { false }, processing { false }, sleeping { false };
    std::unique_ptr<ClapEditor> editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClapPluginInstance)
};
