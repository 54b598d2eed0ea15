#pragma once

// The plug-in's parameters as hosts see them, for the code around the plug-in: the render
// tool, the benchmarks and the test hosts. The plug-in itself defines them in its processor;
// TuvrenTests checks this table against it, so that neither can change alone.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace tuvren::parameters
{
    struct Parameter
    {
        std::string_view id;        // the parameter's ID, and the LV2 port's symbol
        std::string_view name;
        float minimum, maximum, step, defaultValue;
        uint32_t vst3Id;            // the ID a VST3 host addresses it by

        /** The VST3's normalised value of a plain value in the range, computed in the type given
            (float or double), as hosts compute it in theirs.
        */
        template <typename Value>
        constexpr Value normalised (Value plain) const          { return (plain - (Value) minimum) / ((Value) maximum - (Value) minimum); }

        template <typename Value>
        constexpr Value plain (Value normalisedValue) const     { return (Value) minimum + normalisedValue * ((Value) maximum - (Value) minimum); }
    };

    inline constexpr Parameter tone   { "tone",   "Tone",   0.0f,  11.0f, 1.0f,   9.0f, 3565938u };
    inline constexpr Parameter amount { "amount", "Amount", -20.0f, 0.0f, 0.1f, -18.0f, 733630552u };
    inline constexpr Parameter output { "output", "Output", -20.0f, 20.0f, 0.1f,  0.0f, 1141971201u };
    inline constexpr Parameter bypass { "bypass", "Bypass", 0.0f,   1.0f, 1.0f,   1.0f, 773352680u };

    /** In the order of the processor's parameters, which is the order of the LV2 ports. */
    inline constexpr std::array<Parameter, 4> all { tone, amount, output, bypass };

    /** The parameter with this ID. An ID that is none of them is a fault of the caller's:
        it throws (and fails to compile where evaluated at compile time), never answers with
        another parameter.
    */
    constexpr const Parameter& byId (std::string_view id)
    {
        for (const auto& parameter : all)
            if (parameter.id == id)
                return parameter;

        throw std::out_of_range ("no parameter has this ID");
    }

    /** The VST3 client's own bypass, which JUCE adds beside the plug-in's parameters ('byps'). */
    inline constexpr uint32_t hostBypassVst3Id = 0x62797073u;

    /** The names of tone's values, the notes of the octave from C3, and their frequencies in Hz
        as the plug-in tunes its filters to them.
    */
    inline constexpr std::array<std::string_view, 12> noteNames { "C", "C#", "D", "D#", "E", "F",
                                                                  "F#", "G", "G#", "A", "A#", "B" };
    inline constexpr std::array<double, 12> noteFrequencies { 130.81, 138.59, 146.83, 155.56, 164.81, 174.61,
                                                              185.0, 196.0, 207.65, 220.0, 233.08, 246.94 };
}
