/*
 * Tests the checks that screen state text before it is parsed: how deep its elements nest, whether
 * its bytes are valid UTF-8, and whether it holds anything besides elements. Each check takes a
 * pointer and a byte length and is run over a table of inputs with expected results. The last test
 * calls JUCE's parser directly, without the screening, on text that follows processing
 * instructions.
 */
#include "StateTextGuard.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstring>
#include <string>

TEST (StateTextGuard, MeasuresElementNestingLikeTheParserSeesIt)
{
    struct Row { const char* text; int expectedDepth; };
    // The result is the greatest depth reached, not the number of tags: a start tag adds a level,
    // an end tag takes one away and a self-closing tag changes nothing. Two siblings of depths 1
    // and 2 therefore give 2. Surplus end tags do not push the depth below zero, or "</a></a><b>"
    // would not reach 1. A tag cut off inside a value still counts.
    const Row rows[] = {
        { "",                                                0 },
        { "<a/>",                                            0 },
        { "<a></a>",                                         1 },
        { "<?xml version=\"1.0\"?> <a><b/><c></c></a>",      2 },
        { "<a><b><c>",                                       3 },   // unmatched tags still count
        { "<a><!-- <b><c><d> --></a>",                       1 },
        { "<a><![CDATA[<b><c><d>]]></a>",                    1 },
        { "<a x=\"/>\"><b/></a>",                            1 },   // '/>' inside a value ends nothing
        { "<a x='>'><b></b></a>",                            2 },
        { "<a></a><b><c></c></b>",                           2 },
        { "</a></a><b>",                                     1 },
        { "<a><b x=\"unterminated",                          2 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text);
        EXPECT_EQ (StateTextGuard::measureNesting (row.text, (int) std::strlen (row.text)), row.expectedDepth);
    }
}

TEST (StateTextGuard, StopsCountingPastTheLimit)
{
    std::string deep;

    for (int i = 0; i < 100000; ++i)
        deep += "<n>";

    // 100000 open tags give just one more than the limit, so a result above maxNesting means "too
    // deep" and is not the real depth.
    EXPECT_EQ (StateTextGuard::measureNesting (deep.data(), (int) deep.size()), StateTextGuard::maxNesting + 1);
}

TEST (StateTextGuard, AcceptsOnlyWellFormedUtf8)
{
    struct Row { std::string bytes; bool valid; };
    // The em dash literal is split because "\x94001" would be read as one long hex escape. C0 AF
    // is a two-byte form of '/', which fits in one byte; ED A0 80 would be U+D800; E2 needs two
    // continuation bytes, and 28 is not one; F5 80 80 80 would be U+140000.
    const Row rows[] = {
        { "plain ASCII <a/>",                 true },
        { "XR\xe2\x80\x94" "001",              true },    // em dash
        { "\xf0\x9f\x8e\xb5",                 true },    // four bytes
        { "\xff",                             false },
        { "abc\xe2\x80",                      false },   // cut at the end
        { "\xc0\xaf",                          false },   // overlong
        { "\xed\xa0\x80",                      false },   // surrogate
        { "\xe2\x28\xa1",                      false },   // bad continuation
        { "\xf5\x80\x80\x80",                  false },   // beyond U+10FFFF
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.bytes);
        EXPECT_EQ (StateTextGuard::isValidUtf8 (row.bytes.data(), (int) row.bytes.size()), row.valid);
    }
}

TEST (StateTextGuard, AcceptsOnlyElementsBetweenTags)
{
    struct Row { const char* text; bool accepted; };
    // Only white space may stand between tags, so even escaped text such as "&lt;" is refused
    // there, while references inside attribute values pass. A quote opens a value only after '=';
    // without it the tag ends at the next '>' and the rest is judged as content. Empty text
    // passes, as it contains nothing to refuse.
    const Row rows[] = {
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <a x=\"1\"><b y=\"&amp;&#10;\"/></a>", true },
        { "<State>\n  <PARAM id=\"tone\" value=\"2\"/>\r\n</State>",                        true },
        { "<a x='>'/>",                                         true },
        { "<a x = \"x>y\"/>",                                    true },
        { "<a \"><?p?>x\"/>",                                    false },   // no '=': no value
        { "<a>text</a>",                                        false },
        { "<a>&lt;b/&gt;</a>",                                  false },
        { "<a><!-- note --></a>",                               false },
        { "<a><![CDATA[x]]></a>",                               false },
        { "<!DOCTYPE a [<!ENTITY e \"x\">]><a/>",             false },
        { "<a/><?pi after the root?>",                          false },
        { "<a x=\"unterminated",                               false },
        { "",                                                   true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text);
        EXPECT_EQ (StateTextGuard::hasOnlyElements (row.text, (int) std::strlen (row.text)), row.accepted);
    }
}

TEST (StateTextGuard, TheParserEndsOnTextAfterAProcessingInstruction)
{
    // Behind the screening, the parser itself must get past what the screening refuses.
    struct Row { const char* text; const char* expectedText; };
    // The instructions themselves add nothing to the text, but the white space on both sides of
    // them stays, which is why the second row expects two spaces before the "y". A null
    // expectation means that the parse must fail.
    const Row rows[] = {
        { "<a><?p?>x</a>",             "x" },
        { "<a> <?p?><?q?> y<b/></a>",  "  y" },
        { "<a><?p?>x",                 nullptr },   // unmatched tags
        { "<a> <?p?>z<?q</a>",         nullptr },   // unterminated instruction
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text);
        const auto xml = juce::parseXML (juce::String (row.text));

        if (row.expectedText == nullptr)
            EXPECT_EQ (xml, nullptr);
        else
            EXPECT_EQ (xml != nullptr ? xml->getAllSubText() : "(nothing)", row.expectedText);
    }
}
