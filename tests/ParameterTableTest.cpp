#include "TestSupport.h"
#include "ParameterTable.h"

// The table that the tools and the test hosts take the parameters from must say what the
// processor defines; its VST3 IDs are the ones hosts have saved in their projects.
TEST (ParameterTable, SaysWhatTheProcessorDefines)
{
    namespace table = tuvren::parameters;
    TuvrenAudioProcessor processor;
    const auto& defined = processor.getParameters();
    ASSERT_EQ ((size_t) defined.size(), table::all.size());

    for (size_t i = 0; i < table::all.size(); ++i)
    {
        const auto& row = table::all[i];
        SCOPED_TRACE (std::string (row.id));
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (defined[(int) i]);
        ASSERT_NE (parameter, nullptr);

        const auto& range = parameter->getNormalisableRange();
        EXPECT_EQ (parameter->getParameterID(), juce::String (row.id.data()));
        EXPECT_EQ (parameter->getName (64), juce::String (row.name.data()));
        EXPECT_EQ (range.start, row.minimum);
        EXPECT_EQ (range.end, row.maximum);
        EXPECT_EQ (range.interval, row.step);
        EXPECT_EQ (parameter->convertFrom0to1 (parameter->getDefaultValue()), row.defaultValue);
        EXPECT_EQ (&table::byId (row.id), &row);

        // As JUCE's VST3 client derives a parameter's ID from its own.
        EXPECT_EQ ((uint32_t) parameter->getParameterID().hashCode() & 0x7fffffffu, row.vst3Id);
    }

    for (size_t note = 0; note < 12; ++note)
    {
        EXPECT_EQ (table::noteNames[note], TuvrenAudioProcessor::noteNames[note]);
        EXPECT_EQ (table::noteFrequencies[note], TuvrenAudioProcessor::freqTable[note]);
    }

    // The IDs hosts know, as literals: a wrong table fails here whatever the processor says.
    EXPECT_EQ (table::tone.vst3Id, 3565938u);
    EXPECT_EQ (table::amount.vst3Id, 733630552u);
    EXPECT_EQ (table::output.vst3Id, 1141971201u);
    EXPECT_EQ (table::bypass.vst3Id, 773352680u);
}

// A caller that asks for an ID the plug-in does not have is told so, rather than handed
// another parameter whose values would then go to the wrong place.
TEST (ParameterTable, RefusesAnUnknownId)
{
    namespace table = tuvren::parameters;

    for (const auto* id : { "", "Tone", "bypas", "bypass ", "byps", "output2" })
        EXPECT_THROW (table::byId (id), std::out_of_range) << '"' << id << '"';
}
