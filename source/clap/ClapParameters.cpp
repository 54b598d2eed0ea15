#include "ClapParameters.h"
#include "PluginProcessor.h"

#include <cmath>
#include <cstring>

namespace
{
    enum class Kind { note, decibels, onOff };

    Kind kindOf (const juce::RangedAudioParameter& parameter)
    {
        if (parameter.getParameterID() == "tone")
            return Kind::note;

        return parameter.isBoolean() ? Kind::onOff : Kind::decibels;
    }

    // The note and the switch are steps to a host (getInfo), whose values are whole numbers.
    bool isStepped (const juce::RangedAudioParameter& parameter)   { return kindOf (parameter) != Kind::decibels; }

    /** A host's plain value as the parameter takes it: clamped to the range, a stepped one cut
        to its whole part as CLAP casts it, the others snapped to their steps.
    */
    float takenValue (const juce::RangedAudioParameter& parameter, double plainValue)
    {
        const auto& range = parameter.getNormalisableRange();
        const auto clamped = juce::jlimit ((double) range.start, (double) range.end, plainValue);
        return isStepped (parameter) ? (float) std::trunc (clamped) : range.snapToLegalValue ((float) clamped);
    }
}

clap_id ClapParameters::idOf (const juce::RangedAudioParameter& parameter)
{
    // As the VST3 client makes it, for hosts that keep to 31 bits (Studio One's rule).
    return (clap_id) ((uint32_t) parameter.getParameterID().hashCode() & 0x7fffffffu);
}

ClapParameters::Ids::Ids (const HostParameters& parameters)
{
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        ids.push_back (idOf (parameters[i]));
        stepped.push_back (isStepped (parameters[i]));
    }
}

bool ClapParameters::getInfo (const HostParameters& parameters, size_t index, clap_param_info_t& info)
{
    if (index >= parameters.size())
        return false;

    const auto& parameter = parameters[index];
    const auto& range = parameter.getNormalisableRange();

    info = {};
    info.id = idOf (parameter);
    info.flags = CLAP_PARAM_IS_AUTOMATABLE;

    // The levels move a gain, which a host's modulators may move too; the note and the switch
    // are steps.
    if (isStepped (parameter))
        info.flags |= CLAP_PARAM_IS_STEPPED;
    else
        info.flags |= CLAP_PARAM_IS_MODULATABLE;

    parameter.getName (CLAP_NAME_SIZE - 1).copyToUTF8 (info.name, CLAP_NAME_SIZE);
    info.min_value = range.start;
    info.max_value = range.end;
    info.default_value = range.convertFrom0to1 (parameter.getDefaultValue());
    return true;
}

juce::String ClapParameters::toText (const HostParameters& parameters, size_t index, double plainValue)
{
    const auto& parameter = parameters[index];
    const auto value = takenValue (parameter, plainValue);

    switch (kindOf (parameter))
    {
        case Kind::note:
            return TuvrenAudioProcessor::noteNames[(size_t) juce::jlimit (0, 11, juce::roundToInt (value))];
        case Kind::onOff:
            return value >= 0.5f ? "On" : "Off";
        case Kind::decibels:
            break;
    }

    // One decimal, as the step is a tenth; no "-0.0".
    return juce::String (std::abs (value) < 0.05f ? 0.0f : value, 1) + " dB";
}

std::optional<double> ClapParameters::fromText (const HostParameters& parameters, size_t index, const char* text)
{
    if (text == nullptr)
        return {};

    const auto& parameter = parameters[index];
    const auto trimmed = juce::String::fromUTF8 (text).trim();

    if (kindOf (parameter) == Kind::note)
        for (size_t note = 0; note < TuvrenAudioProcessor::noteNames.size(); ++note)
            if (trimmed.equalsIgnoreCase (TuvrenAudioProcessor::noteNames[note]))
                return (double) note;

    if (kindOf (parameter) == Kind::onOff)
    {
        if (trimmed.equalsIgnoreCase ("on"))  return 1.0;
        if (trimmed.equalsIgnoreCase ("off")) return 0.0;
    }

    auto number = trimmed;

    if (kindOf (parameter) == Kind::decibels && number.endsWithIgnoreCase ("db"))
        number = number.dropLastCharacters (2).trim();

    // Only a whole number: "12 apples" or "" is no value.
    if (number.isEmpty() || ! number.containsOnly ("0123456789+-.eE"))
        return {};

    const auto value = number.getDoubleValue();

    if (! std::isfinite (value))
        return {};

    return (double) takenValue (parameter, value);
}
