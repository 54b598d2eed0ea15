/*
 * Builds the Turtle texts that describe the plug-in, its ports, its preset and its editor to LV2
 * hosts, and returns them as strings. The port descriptions are generated from the parameters of
 * the processor passed in, so ranges, defaults and names follow the code. Port indices come from
 * Lv2PortLayout, the same numbers Lv2PluginInstance::connect() switches on. The helpers return the
 * inside of a port's block, while the public functions add the brackets and separators around it.
 * No state is kept between calls, so the three public functions can be called in any order.
 */
#include "Lv2Turtle.h"
#include "Lv2PortLayout.h"
#include "PluginProcessor.h"

namespace
{
    using juce::String;

    // The index must be below the number of parameters, and the parameter must derive from
    // RangedAudioParameter, because the rest of the code needs its range and its conversion to
    // plain values.
    const juce::RangedAudioParameter& rangedAt (juce::AudioProcessor& processor, int index)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
        // JUCE's array yields null for an index out of range, and the cast yields null for another
        // parameter class, so this one check catches both in debug builds.
        jassert (parameter != nullptr);
        return *parameter;
    }

    // Integers and switches hold whole numbers, as hosts show them.
    bool holdsWholeNumbers (const juce::RangedAudioParameter& parameter)
    {
        // The class decides, not the step size: a float parameter that moves in steps of 1 still
        // counts as continuous, and so does a JUCE choice parameter, which is not an
        // AudioParameterInt.
        return parameter.isBoolean() || dynamic_cast<const juce::AudioParameterInt*> (&parameter) != nullptr;
    }

    // Rounding first removes the small error a value can pick up on its way through the normalised
    // range: an integer's 2.9999998 is written as 3.
    String number (const juce::RangedAudioParameter& parameter, float value)
    {
        return holdsWholeNumbers (parameter) ? String (juce::roundToInt (value)) : String (value);
    }

    // JUCE gives the default normalised, from 0 to 1, but a control port holds the plain value.
    // With a linear range of -20 to 20, a stored default of 0.5 comes out as 0.
    float plainDefault (const juce::RangedAudioParameter& parameter)
    {
        return parameter.convertFrom0to1 (parameter.getDefaultValue());
    }

    // What LV2 hosts learn only from the Turtle, and the processor's parameters leave to each
    // format (their own texts are what the VST3 shows): the decibel parameters' unit, and
    // tone's values by their note names.
    String unitOf (const juce::RangedAudioParameter& parameter)
    {
        // The match is on the exact ID, so renaming one of these parameters drops its unit without
        // an error. The empty string makes parameterPort() leave the unit line out, and the units
        // prefix is declared in plugin().
        const auto id = parameter.getParameterID();
        return id == "amount" || id == "output" ? "units:db" : "";
    }

    String valueName (const juce::RangedAudioParameter& parameter, int value)
    {
        // The clamp keeps the index within the twelve names: 12 would give the last one and -1 the
        // first.
        if (parameter.getParameterID() == "tone")
            return TuvrenAudioProcessor::noteNames[(size_t) juce::jlimit (0, 11, value)];

        // getText() expects a normalised value, hence the conversion back from the plain one. 1024
        // is the longest text accepted.
        return parameter.getText (parameter.convertTo0to1 ((float) value), 1024);
    }

    /** The names of a switch's two values, or of an integer's values where they are not its
        numbers; nothing otherwise.
    */
    std::vector<std::pair<int, String>> namedValues (const juce::RangedAudioParameter& parameter)
    {
        std::vector<std::pair<int, String>> result;

        if (! holdsWholeNumbers (parameter))
            return result;

        const auto& range = parameter.getNormalisableRange();
        // A switch starts at false, so its two names are kept whatever they say. An integer starts
        // at true and must prove otherwise below.
        bool namesAreNumbers = ! parameter.isBoolean();

        // The end belongs to the range: 0 to 11 gives twelve entries.
        for (auto value = juce::roundToInt (range.start); value <= juce::roundToInt (range.end); ++value)
        {
            const auto name = valueName (parameter, value);
            // One differing name is enough to keep the whole list. Texts "1", "2", "3" for the
            // values 1 to 3 leave this true, while "Off", "2", "3" turn it false and all three
            // entries stay. A unit in the text, as in "3 st", counts as a difference too.
            namesAreNumbers = namesAreNumbers && name == String (value);
            result.emplace_back (value, name);
        }

        if (namesAreNumbers)
            result.clear();

        return result;
    }

    // Returns the statements between a port's brackets, each ending in a semicolon, so that
    // plugin() can join the blocks. The symbol is the parameter's ID, and the preset in manifest()
    // finds the port by that same symbol, so both places must keep using it.
    String parameterPort (const juce::RangedAudioParameter& parameter, int index)
    {
        const auto& range = parameter.getNormalisableRange();
        String ttl;
        ttl << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
            << "\t\tlv2:index " << (int) Lv2PortLayout::portForParameter (index) << " ;\n"
            << "\t\tlv2:symbol \"" << parameter.getParameterID() << "\" ;\n"
            << "\t\tlv2:name \"" << parameter.getName (1024) << "\" ;\n";

        if (const auto unit = unitOf (parameter); unit.isNotEmpty())
            ttl << "\t\tunits:unit " << unit << " ;\n";

        // All three go through number(), so an integer's default and limits are whole numbers
        // alike.
        ttl << "\t\tlv2:default " << number (parameter, plainDefault (parameter)) << " ;\n"
            << "\t\tlv2:minimum " << number (parameter, range.start) << " ;\n"
            << "\t\tlv2:maximum " << number (parameter, range.end) << " ;\n";

        const auto names = namedValues (parameter);

        // The switch is tested first because holdsWholeNumbers() is true for it as well; in the
        // other order it would be declared an integer. The enumeration property is added just when
        // the scale points below name the integer's values.
        if (parameter.isBoolean())
            ttl << "\t\tlv2:portProperty lv2:toggled ;\n";
        else if (holdsWholeNumbers (parameter))
            ttl << "\t\tlv2:portProperty lv2:integer" << (names.empty() ? "" : " , lv2:enumeration") << " ;\n";

        // The scale points form one Turtle list: the first entry opens it and later ones follow a
        // comma. Two names give "lv2:scalePoint [ ... ] , [ ... ]", and the semicolon after the
        // loop ends the statement. With no names, neither is written.
        for (size_t i = 0; i < names.size(); ++i)
            ttl << (i == 0 ? "\t\tlv2:scalePoint [\n" : " , [\n")
                << "\t\t\trdfs:label \"" << names[i].second << "\" ;\n"
                << "\t\t\trdf:value " << names[i].first << " ;\n"
                << "\t\t]";

        if (! names.empty())
            ttl << " ;\n";

        return ttl;
    }

    String audioPort (bool isInput, int channel)
    {
        const auto direction = isInput ? "in" : "out";
        // This relies on left and right being neighbours in the layout's enum: output channel 1 is
        // 2 + 1 = 3, which is audioOutputRight. Symbols and names count from one, so that port is
        // "audio_out_2".
        const auto index = isInput ? Lv2PortLayout::audioInputLeft + (uint32_t) channel
                                   : Lv2PortLayout::audioOutputLeft + (uint32_t) channel;
        String ttl;
        // The group names must match the two groups plugin() declares under the same prefix.
        ttl << "\t\ta lv2:" << (isInput ? "InputPort" : "OutputPort") << " , lv2:AudioPort ;\n"
            << "\t\tlv2:index " << (int) index << " ;\n"
            << "\t\tlv2:symbol \"audio_" << direction << "_" << (channel + 1) << "\" ;\n"
            << "\t\tlv2:name \"Audio " << (isInput ? "In" : "Out") << " " << (channel + 1) << "\" ;\n"
            << "\t\tpg:group plug:" << (isInput ? "input" : "output") << "_group_1 ;\n"
            << "\t\tlv2:designation pg:" << (channel == 0 ? "left" : "right") << " ;\n";
        return ttl;
    }

    /** The ports every instance has, at their indices in the layout. Hosts need connect none
        of them.
    */
    String fixedPorts()
    {
        const auto index = [] (Lv2PortLayout::Port port) { return "\t\tlv2:index " + String ((int) port) + " ;\n"; };
        String ttl;
        // The text starts inside the first port's brackets and ends inside the last one's;
        // plugin() writes the outer pair. Each port may stay unconnected because Lv2PluginInstance
        // copes with null: it skips the latency and event outputs and takes a missing enabled port
        // as on, which agrees with the default of 1.0 given here.
        ttl << "\t\ta lv2:InputPort , atom:AtomPort ;\n" << index (Lv2PortLayout::eventsInput)
            << "\t\tlv2:symbol \"in\" ;\n"
               "\t\tlv2:name \"In\" ;\n"
               "\t\tatom:bufferType atom:Sequence ;\n"
               "\t\tatom:supports time:Position ;\n"
               "\t\tlv2:designation lv2:control ;\n"
               "\t\trsz:minimumSize 8192 ;\n"
               "\t\tlv2:portProperty lv2:connectionOptional ;\n"
               "\t] , [\n"
               "\t\ta lv2:OutputPort , atom:AtomPort ;\n" << index (Lv2PortLayout::eventsOutput)
            << "\t\tlv2:symbol \"out\" ;\n"
               "\t\tlv2:name \"Out\" ;\n"
               "\t\tatom:bufferType atom:Sequence ;\n"
               "\t\tlv2:designation lv2:control ;\n"
               "\t\trsz:minimumSize 8192 ;\n"
               "\t\tlv2:portProperty lv2:connectionOptional ;\n"
               "\t] , [\n"
               "\t\ta lv2:OutputPort , lv2:ControlPort ;\n" << index (Lv2PortLayout::latencyOutput)
            << "\t\tlv2:symbol \"latency\" ;\n"
               "\t\tlv2:name \"Latency\" ;\n"
               "\t\tlv2:designation lv2:latency ;\n"
               "\t\tunits:unit units:frame ;\n"
               "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , pprop:notOnGUI ;\n"
               "\t] , [\n"
               "\t\ta lv2:InputPort , lv2:ControlPort ;\n" << index (Lv2PortLayout::freeWheelingInput)
            << "\t\tlv2:symbol \"freeWheeling\" ;\n"
               "\t\tlv2:name \"Free Wheeling\" ;\n"
               "\t\tlv2:designation lv2:freeWheeling ;\n"
               "\t\tlv2:default 0.0 ;\n"
               "\t\tlv2:minimum 0.0 ;\n"
               "\t\tlv2:maximum 1.0 ;\n"
               "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n"
               "\t] , [\n"
               "\t\ta lv2:InputPort , lv2:ControlPort ;\n" << index (Lv2PortLayout::enabledInput)
            << "\t\tlv2:symbol \"enabled\" ;\n"
               "\t\tlv2:name \"Enabled\" ;\n"
               "\t\tlv2:designation lv2:enabled ;\n"
               "\t\tlv2:default 1.0 ;\n"
               "\t\tlv2:minimum 0.0 ;\n"
               "\t\tlv2:maximum 1.0 ;\n"
               "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n";
        return ttl;
    }
}

//==============================================================================
String Lv2Turtle::manifest (juce::AudioProcessor& processor, const String& binaryFileName)
{
    // The name goes into a Turtle IRI, which may not contain a space: "My Plug.so" becomes
    // "My%20Plug.so".
    const auto binary = juce::URL::addEscapeChars (binaryFileName, false);
    String ttl;
    // The manifest refers to the longer descriptions by file name, so the text of plugin() has to
    // be found as dsp.ttl and that of ui() as ui.ttl. Plug-in and UI name the same binary.
    ttl << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
           "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
           "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
           "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n"
           "\n"
        << "<" << Lv2PortLayout::pluginUri << ">\n"
           "\ta lv2:Plugin ;\n"
           "\tlv2:binary <" << binary << "> ;\n"
           "\trdfs:seeAlso <dsp.ttl> .\n"
           "\n"
        << "<" << Lv2PortLayout::uiUri << ">\n"
           "\ta ui:X11UI ;\n"
           "\tlv2:binary <" << binary << "> ;\n"
           "\trdfs:seeAlso <ui.ttl> .\n"
           "\n"
        // Sessions and presets name a program by this property, which must itself be defined.
        << "<" << Lv2PortLayout::programKey << ">\n"
           "\ta rdf:Property ;\n"
           "\trdfs:label \"Program\" ;\n"
           "\trdfs:comment \"The index of a program of the plug-in.\" ;\n"
           "\trdfs:range xsd:int .\n"
           "\n"
        // The preset carries the parameters' port values, which hosts set themselves.
        << "<" << Lv2PortLayout::presetUri << ">\n"
           "\ta pset:Preset ;\n"
           "\tlv2:appliesTo <" << Lv2PortLayout::pluginUri << "> ;\n"
           "\trdfs:label \"" << processor.getProgramName (0) << "\" ;\n";

    const auto numParameters = processor.getParameters().size();

    for (int i = 0; i < numParameters; ++i)
    {
        // The values are the parameters' defaults, while the label and the state below name
        // program 0. The preset is consistent only as long as that program holds the defaults.
        const auto& parameter = rangedAt (processor, i);
        // A decimal, which hosts read as the float a control port holds.
        auto value = String (plainDefault (parameter));

        // A whole number's text may come without a decimal point, which Turtle would read as an
        // integer: "-6" becomes "-6.0", while "0.5" and "1e-05" stay as they are.
        if (! value.containsAnyOf (".e"))
            value << ".0";

        ttl << (i == 0 ? "\tlv2:port [\n" : " , [\n")
            << "\t\tlv2:symbol \"" << parameter.getParameterID() << "\" ;\n"
            << "\t\tpset:value " << value << " ;\n"
            << "\t]";
    }

    // Without parameters no port list was opened, so there is none to end. The program is typed as
    // xsd:int because Lv2PluginInstance::restore() accepts a 32-bit integer and nothing else under
    // this key; a bare 0 would be an xsd:integer in Turtle.
    ttl << (numParameters > 0 ? " ;\n" : "")
        << "\tstate:state [ <" << Lv2PortLayout::programKey << "> \"0\"^^xsd:int ; ] .\n";
    return ttl;
}

String Lv2Turtle::plugin (juce::AudioProcessor& processor, int minorVersion, int microVersion, const String& revision)
{
    String ttl;
    // The plug prefix is the plug-in's URI plus a colon, so plug:input_group_1 expands to that URI
    // followed by ":input_group_1". The plug-in's statement is left open after its last semicolon
    // for the port list to continue it.
    ttl << "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
           "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
           "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
           "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
           "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
           "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
           "@prefix plug:  <" << Lv2PortLayout::pluginUri << ":> .\n"
           "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
           "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
           "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix rsz:   <http://lv2plug.in/ns/ext/resize-port#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
           "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
           "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
           "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
           "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
           "\n"
           "plug:input_group_1\n"
           "\ta pg:InputGroup ;\n"
           "\tlv2:name \"Input\" ;\n"
           "\tlv2:symbol \"input_group_1\" .\n"
           "\n"
           "plug:output_group_1\n"
           "\ta pg:OutputGroup ;\n"
           "\tlv2:name \"Output\" ;\n"
           "\tlv2:symbol \"output_group_1\" .\n"
           "\n"
        << "<" << Lv2PortLayout::pluginUri << ">\n"
           "\ta lv2:Plugin , doap:Project ;\n"
           "\tdoap:name \"" << processor.getName() << "\" ;\n"
           "\tdoap:description \"" << processor.getName() << "\" ;\n"
           "\tdoap:maintainer [\n"
           "\t\ta foaf:Person ;\n"
           "\t\tfoaf:name \"Studio Quarn\" ;\n"
           "\t] ;\n"
           "\tlv2:minorVersion " << minorVersion << " ;\n"
           "\tlv2:microVersion " << microVersion << " ;\n"
           "\tdoap:release [\n"
           "\t\ta doap:Version ;\n"
           "\t\tdoap:revision \"" << revision << "\" ;\n"
           "\t] ;\n"
           "\tui:ui <" << Lv2PortLayout::uiUri << "> ;\n"
           // Nothing is required: hosts that offer few features (or none) play it alike. The
           // map is what saving, restoring and the host's block length need.
           "\tlv2:optionalFeature lv2:hardRTCapable , opts:options , bufs:boundedBlockLength , urid:map ;\n"
           "\topts:supportedOption bufs:maxBlockLength ;\n"
           "\tlv2:extensionData state:interface ;\n"
           "\tpg:mainInput plug:input_group_1 ;\n"
           "\tpg:mainOutput plug:output_group_1 ;\n";

    String ports;

    // Inputs come before outputs and left before right, which gives the indices 0 to 3 in order.
    // The empty string marks the first port, which opens the list; the others first close the
    // block before them.
    for (const auto isInput : { true, false })
        for (int channel = 0; channel < (int) Lv2PortLayout::numAudioChannels; ++channel)
            ports << (ports.isEmpty() ? "\tlv2:port [\n" : "\t] , [\n") << audioPort (isInput, channel);

    ports << "\t] , [\n" << fixedPorts();

    // The loop index is the parameter's position in the processor. The first parameter gets port
    // 9, after the four audio and five fixed ports, and connect() subtracts the same 9 to find it
    // again. Reordering the parameters therefore moves their ports.
    for (int i = 0; i < processor.getParameters().size(); ++i)
        ports << "\t] , [\n" << parameterPort (rangedAt (processor, i), i);

    // Closes the last port's block and, with the full stop, the plug-in's whole statement.
    return ttl + ports + "\t] .\n";
}

String Lv2Turtle::ui()
{
    String ttl;
    // Unlike the plug-in, the UI does have required features: a host that lacks one of them cannot
    // open this editor but can still run the plug-in. Instance access is written as a full IRI
    // because no prefix is declared for it.
    ttl << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
           "@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .\n"
           "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
           "\n"
        << "<" << Lv2PortLayout::uiUri << ">\n"
           // The editor shows the instance's own processor, in the host's window, and runs
           // from the host's idle calls; it takes the host's scale where the host gives one.
           "\tlv2:requiredFeature ui:parent , <http://lv2plug.in/ns/ext/instance-access> , ui:idleInterface ;\n"
           "\tlv2:optionalFeature ui:resize , ui:touch , opts:options , urid:map ;\n"
           "\topts:supportedOption ui:scaleFactor ;\n"
           "\tlv2:extensionData ui:idleInterface , ui:resize , opts:interface .\n";
    return ttl;
}
