#pragma once

/** Screens a saved state block before JUCE's XML parser sees it.

    The parser, the value-tree conversion and the XML writer all recurse once per nesting
    level, so a deeply nested document from a damaged or hostile project file can exhaust
    the stack of the host thread that restores it. Our own states nest two levels deep.
*/
namespace StateTextGuard
{
    /** Deepest element nesting accepted; anything deeper is ignored like other unusable data. */
    constexpr int maxNesting = 64;

    /** Looks at the text that AudioProcessor::getXmlFromBinary() would parse from this
        block and returns false unless it has the shape of a state the plug-in writes:
        well-formed UTF-8, an optional XML declaration, then elements with attributes and
        nothing else between them (no text, comments, CDATA or document type declaration,
        on some of which the parser reads out of bounds or recurses without a bound), nested
        no deeper than maxNesting. Element and attribute names are not restricted.
        Blocks that are not state blocks at all are left for the normal checks to refuse.
    */
    bool isSafeToParse (const void* data, int sizeInBytes) noexcept;

    /** True if the bytes are well-formed UTF-8 (no overlong forms, surrogates or cut sequences). */
    bool isValidUtf8 (const char* text, int length) noexcept;

    /** True if, outside its tags, the text holds only white space and a leading declaration. */
    bool hasOnlyElements (const char* text, int length) noexcept;

    /** The nesting measurement on its own, stopping early once it exceeds maxNesting. */
    int measureNesting (const char* text, int length) noexcept;
}
