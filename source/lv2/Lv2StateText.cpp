/*
 * Checks the whole text before JUCE decodes it, so that the size JUCE allocates is bounded by the
 * characters really present.
 */
#include "Lv2StateText.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
    // The characters of JUCE's form, in the order of their values.
    constexpr const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
}

bool Lv2StateText::decode (const char* chars, size_t size, juce::MemoryBlock& block)
{
    if (chars == nullptr)
        return false;

    const auto* end = std::find (chars, chars + size, '\0');
    const auto* dot = std::find (chars, end, '.');

    // The count was written by the plug-in; a damaged one could ask for gigabytes.
    const auto countLength = dot - chars;

    // Ten digits are enough for any int and cannot overflow the 64-bit sum below.
    if (dot == end || countLength == 0 || countLength > 10
         || ! std::all_of (chars, dot, [] (char c) { return c >= '0' && c <= '9'; }))
        return false;

    int64_t count = 0;

    for (const auto* c = chars; c != dot; ++c)
        count = count * 10 + (*c - '0');

    const auto* encoded = dot + 1;
    const auto numChars = (int64_t) (end - encoded);

    // Four characters carry 24 bits, so they can fill a count of 3, while a count of 4 is refused.
    if (count > std::numeric_limits<int>::max() || count > numChars * 6 / 8)
        return false;

    if (! std::all_of (encoded, end, [] (char c) { return std::strchr (alphabet, c) != nullptr; }))
        return false;

    juce::MemoryBlock decoded;

    // JUCE's form includes the count and the dot, so the string starts at chars, not at encoded.
    if (! decoded.fromBase64Encoding (juce::String (chars, (size_t) (end - chars)))
         || (int64_t) decoded.getSize() != count)
        return false;

    block.swapWith (decoded);
    return true;
}
