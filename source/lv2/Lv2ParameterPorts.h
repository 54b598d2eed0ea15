#pragma once

#include "HostParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/** The processor's parameters as LV2 control input ports, both ways.

    The host's port is the truth: the audio thread hands a changed value to its parameter,
    and the listeners hear of it later off the audio thread (HostParameters). A change made
    inside the plug-in (its editor) is flagged for the UI, which writes it to the host's port;
    it stays only if the host takes the write, and is undone otherwise. A restored state
    leads until the host sets the port again.
*/
class Lv2ParameterPorts final
{
public:
    explicit Lv2ParameterPorts (juce::AudioProcessor&);

    size_t size() const noexcept                         { return parameters.size(); }

    /** Connects a parameter's port; null disconnects it. Keeps the parameter as it is. */
    void connect (size_t index, const float* port) noexcept;

    /** Called at the start of each run on the audio thread. A port's value reaches its
        parameter when the host has changed it since the last run. The first run takes every
        connected port; the first after resyncWithPorts() takes the ports' values as they
        stand without applying them, since the host saved them with that state, and the
        restored values hold until the host changes a port. A change from inside that the
        host did not take within two runs of the UI's write is undone.
    */
    void readPorts() noexcept;

    /** The next run takes the ports as they are without applying them. */
    void resyncWithPorts() noexcept                      { resync.store (true, std::memory_order_release); }

    /** The next run applies every connected port, as the first run does: the host's ports
        lead at once (after a restore that brought no state of ours).
    */
    void followPortsAgain() noexcept                     { followAll.store (true, std::memory_order_release); }

    /** Tells the listeners of each parameter whose port changed since the last call. Off the
        audio thread only.
    */
    void notifyHostChanges()                             { parameters.notifyHostChanges(); }

    /** A port's value for the parameter's current value: the plain value in its range. */
    float getPortValue (size_t index) const              { return parameters.getPlainValue (index); }
    /** A port's value for a normalised value of the parameter's. */
    float portValueOf (size_t index, float normalisedValue) const   { return parameters.plainValueOf (index, normalisedValue); }

    using Change = HostParameters::Change;

    /** Calls back with each parameter changed inside the plug-in since the last call. One
        caller at a time: the UI, on the message thread.
    */
    void forEachChangeInside (const std::function<void (size_t index, const Change&)>& callback)
    {
        parameters.forEachChangeInside (callback);
    }

    /** UI thread: the UI has written a change from inside to the host's port (or has no write
        function to do so). Unless the host sets that port within the next two runs, the
        parameter goes back to what the port says.
    */
    void writtenToHost (size_t index) noexcept;

private:
    void takeTheWrittenChanges() noexcept;

    HostParameters parameters;
    std::vector<const float*> ports;
    // Whether a port is lv2:toggled: above zero is on, zero and below off.
    std::vector<bool> toggled;
    // The bits of the ports' values seen in the last run; before the first, a NaN that no
    // host writes, so that the first value is always a change.
    static constexpr uint32_t neverAPortValue = 0x7fc0dead;
    std::vector<uint32_t> lastPortBits;
    // The plain value each parameter must hold: its port's, or a restored state's until the
    // port changes. The audio thread's alone.
    std::vector<double> truth;
    // Changes from inside written to the host: flagged by the UI, then counted down in runs by
    // the audio thread until the host has taken them or they are undone.
    std::unique_ptr<std::atomic<bool>[]> written;
    std::atomic<bool> anyWritten { false };
    std::vector<uint8_t> runsToTake;
    size_t numAwaited = 0;
    std::atomic<bool> resync { false }, followAll { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lv2ParameterPorts)
};
