#pragma once

#include <cstdint>

/** The LV2 plug-in's identity and its ports. Saved sessions refer to all of these by value:
    a URI, a key or an index that moves breaks every project that holds the plug-in.
*/
namespace Lv2PortLayout
{
    inline constexpr const char* pluginUri  = "urn:studioquarn:xrtuvren";
    inline constexpr const char* uiUri      = "urn:studioquarn:xrtuvren:UI";
    inline constexpr const char* stateKey   = "urn:studioquarn:xrtuvren:StateString";
    inline constexpr const char* programKey = "urn:studioquarn:xrtuvren:Program";
    inline constexpr const char* presetUri  = "urn:studioquarn:xrtuvren:preset1";

    inline constexpr uint32_t numAudioChannels = 2;

    /** Audio inputs, audio outputs, then the ports every instance has, then one control port
        per parameter, in the order of the processor's parameters.
    */
    enum Port : uint32_t
    {
        audioInputLeft, audioInputRight,
        audioOutputLeft, audioOutputRight,
        eventsInput, eventsOutput,
        latencyOutput, freeWheelingInput, enabledInput,
        firstParameter
    };

    inline constexpr uint32_t portForParameter (int parameterIndex)   { return firstParameter + (uint32_t) parameterIndex; }
}
