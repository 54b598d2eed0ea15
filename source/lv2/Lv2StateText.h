#pragma once

#include <juce_core/juce_core.h>

/** The state as LV2 hosts save it: the processor's block in JUCE's textual form, its byte
    count, a dot, then six bits per character.
*/
namespace Lv2StateText
{
    /** Decodes a string of up to `size` bytes (it ends earlier at a zero). False, leaving the
        block alone, unless the count is a plain number that the characters can fill and
        every character is one of the form's.
    */
    bool decode (const char* chars, size_t size, juce::MemoryBlock& block);
}
