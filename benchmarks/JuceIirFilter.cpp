// The one piece of juce_dsp the comparison needs (IIR coefficients), compiled on its own:
// the benchmark links the plug-in's shared code, which has the rest of JUCE but not juce_dsp.
#include <juce_dsp/juce_dsp.h>
#include <juce_dsp/processors/juce_IIRFilter.cpp>
