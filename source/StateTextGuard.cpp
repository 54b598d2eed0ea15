#include "StateTextGuard.h"

#include <cstdint>
#include <cstring>

namespace StateTextGuard
{
namespace
{
    // Compared with the first four bytes read lowest first, so a matching block begins 56 43 32 21
    // in hex.
    constexpr std::uint32_t stateMagic = 0x21324356;

    // Built byte by byte, so neither the machine's byte order nor the alignment of p matters.
    std::uint32_t readLittleEndian32 (const unsigned char* p) noexcept
    {
        return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8)
             | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
    }

    bool startsWith (const char* text, int length, int pos, const char* prefix) noexcept
    {
        const auto prefixLength = (int) std::strlen (prefix);
        // The length test must come first: it keeps memcmp inside the text when fewer bytes remain
        // than the prefix has.
        return length - pos >= prefixLength && std::memcmp (text + pos, prefix, (size_t) prefixLength) == 0;
    }

    /** Index just past the terminator, or -1 if the text ends first. */
    int skipPast (const char* text, int length, int pos, const char* terminator) noexcept
    {
        for (; pos < length; ++pos)
            if (startsWith (text, length, pos, terminator))
                return pos + (int) std::strlen (terminator);

        return -1;
    }

    bool isSpace (char c) noexcept   { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    /** Index of the '>' ending the tag that starts at pos, or -1. A quote opens a value, which
        may hold '>', only after an '=', as the parser reads it; a quote anywhere else in a tag
        ends the parser's element there, and what follows is then read as text. */
    int findTagEnd (const char* text, int length, int pos) noexcept
    {
        char quote = 0, previous = 0;

        for (; pos < length; ++pos)
        {
            const char c = text[pos];

            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if ((c == '"' || c == '\'') && previous == '=')
            {
                quote = c;
            }
            else if (c == '>')
            {
                return pos;
            }

            if (! isSpace (c))
                previous = c;
        }

        return -1;
    }
}

bool isValidUtf8 (const char* text, int length) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);

    for (int pos = 0; pos < length;)
    {
        const unsigned char lead = bytes[pos];
        int extra = 0;
        // Narrowed below for four lead bytes: e0 80 and f0 80 would start overlong forms, ed a0 a
        // surrogate, and f4 90 a code point above 10ffff.
        unsigned char lowest = 0x80, highest = 0xbf;   // range of the first continuation byte

        if (lead < 0x80)                   extra = 0;
        else if (lead >= 0xc2 && lead <= 0xdf) extra = 1;
        else if (lead == 0xe0)             { extra = 2; lowest = 0xa0; }
        else if (lead == 0xed)             { extra = 2; highest = 0x9f; }
        else if (lead >= 0xe1 && lead <= 0xef) extra = 2;
        else if (lead == 0xf0)             { extra = 3; lowest = 0x90; }
        else if (lead == 0xf4)             { extra = 3; highest = 0x8f; }
        else if (lead >= 0xf1 && lead <= 0xf3) extra = 3;
        else                               return false;

        // Keeps the loop below in bounds: a lead needing two more bytes at position 3 of 5 leaves
        // 5 - 3 = 2, which is refused.
        if (length - pos <= extra)
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            const unsigned char c = bytes[pos + k];

            if (k == 1 ? (c < lowest || c > highest) : (c < 0x80 || c > 0xbf))
                return false;
        }

        pos += extra + 1;
    }

    return true;
}

int measureNesting (const char* text, int length) noexcept
{
    int depth = 0, deepest = 0;

    for (int pos = 0; pos < length;)
    {
        if (text[pos] != '<')
        {
            ++pos;
            continue;
        }

        // Searching starts after the opener, so the dashes in "<!-->" can't also close it. Through
        // isSafeToParse only the "<?" branch is reached, since hasOnlyElements has already refused
        // the other two.
        if (startsWith (text, length, pos, "<!--"))
            pos = skipPast (text, length, pos + 4, "-->");
        else if (startsWith (text, length, pos, "<![CDATA["))
            pos = skipPast (text, length, pos + 9, "]]>");
        else if (startsWith (text, length, pos, "<?"))
            pos = skipPast (text, length, pos + 2, "?>");
        else
        {
            const bool closing = pos + 1 < length && text[pos + 1] == '/';
            const int end = findTagEnd (text, length, pos + 1);
            // The test on end also stops a missing '>' (-1) from indexing before the text.
            // Self-closing tags add no level: <a><b/></a> measures 1.
            const bool selfClosing = end > 0 && text[end - 1] == '/';

            if (closing)
            {
                // Held at zero so that stray closing tags can't offset later opening ones.
                depth = depth > 0 ? depth - 1 : 0;
            }
            else if (! selfClosing)
            {
                // An unterminated tag still counts: the parser may get further than we do.
                if (++depth > deepest)
                    deepest = depth;

                if (deepest > maxNesting)
                    return deepest;
            }

            pos = end < 0 ? -1 : end + 1;
        }

        if (pos < 0)
            break;
    }

    return deepest;
}

bool hasOnlyElements (const char* text, int length) noexcept
{
    bool seenElement = false;

    for (int pos = 0; pos < length;)
    {
        const char c = text[pos];

        if (isSpace (c))
        {
            ++pos;
            continue;
        }

        if (c != '<' || pos + 1 >= length)
            return false;   // text or an entity between elements

        if (text[pos + 1] == '!')
            return false;   // comment, CDATA section or document type declaration

        if (text[pos + 1] == '?')
        {
            if (seenElement)
                return false;

            pos = skipPast (text, length, pos + 2, "?>");
        }
        else
        {
            const int end = findTagEnd (text, length, pos + 1);
            pos = end < 0 ? -1 : end + 1;
            seenElement = true;
        }

        if (pos < 0)
            return false;   // cut off inside a tag
    }

    return true;
}

bool isSafeToParse (const void* data, int sizeInBytes) noexcept
{
    if (data == nullptr || sizeInBytes <= 8)
        return true;

    const auto* bytes = static_cast<const unsigned char*> (data);

    if (readLittleEndian32 (bytes) != stateMagic)
        return true;

    // Signed, so a stored ffffffff reads as -1 and leaves by the test below.
    const auto declaredLength = (std::int32_t) readLittleEndian32 (bytes + 4);

    if (declaredLength <= 0)
        return true;

    // The same text the parser will get: clipped to the bytes present, ended by a zero byte.
    const auto* text = reinterpret_cast<const char*> (bytes + 8);
    // A declared 500 in a block of 108 bytes gives 100. The earlier size test keeps the
    // subtraction above zero.
    const int available = declaredLength < sizeInBytes - 8 ? (int) declaredLength : sizeInBytes - 8;
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, (size_t) available));
    const int length = zero != nullptr ? (int) (zero - text) : available;

    // JUCE's parser reads past the end of a cut multi-byte sequence, and past the end of the
    // text after some malformed runs of text and entities between elements.
    return isValidUtf8 (text, length)
        && hasOnlyElements (text, length)
        && measureNesting (text, length) <= maxNesting;
}
}
