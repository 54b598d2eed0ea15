#pragma once

#include "HostParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/** The processor's parameters as LV2 control input ports, both ways.

    The host writes a port; the audio thread hands a changed value to its parameter, and the
    listeners hear of it later off the audio thread (HostParameters). A change made inside the
    plug-in (its editor, a restored state) is flagged for the UI, which writes it to the host's
    port.
*/
class Lv2ParameterPorts final
{
public:
    explicit Lv2ParameterPorts (juce::AudioProcessor&);

    size_t size() const noexcept                         { return parameters.size(); }

    /** Connects a parameter's port; null disconnects it. Keeps the parameter as it is. */
    void connect (size_t index, const float* port) noexcept;

    /** Called at the start of each run on the audio thread. A port's value reaches its
        parameter when the host has changed it since the last run, so that a value set inside
        the plug-in stays until the host sets the port again. The first run takes every
        connected port; the first after resyncWithPorts() takes the ports' values as they
        stand, since the host saved them with that state.
    */
    void readPorts() noexcept;

    /** The next run takes the ports as they are without applying them. */
    void resyncWithPorts() noexcept                      { resync.store (true, std::memory_order_release); }

    /** Tells the listeners of each parameter whose port changed since the last call. Off the
        audio thread only.
    */
    void notifyHostChanges()                             { parameters.notifyHostChanges(); }

    /** A port's value for the parameter's current value: the plain value in its range. */
    float getPortValue (size_t index) const              { return parameters.getPlainValue (index); }

    using Change = HostParameters::Change;

    /** Calls back with each parameter changed inside the plug-in since the last call. One
        caller at a time: the UI, on the message thread.
    */
    void forEachChangeInside (const std::function<void (size_t index, Change)>& callback)
    {
        parameters.forEachChangeInside (callback);
    }

private:
    HostParameters parameters;
    std::vector<const float*> ports;
    // The bits of the ports' values seen in the last run; before the first, a NaN that no
    // host writes, so that the first value is always a change.
    static constexpr uint32_t neverAPortValue = 0x7fc0dead;
    std::vector<uint32_t> lastPortBits;
    std::atomic<bool> resync { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lv2ParameterPorts)
};
