#include "StateTextGuard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST (StateTextGuard, MeasuresElementNestingLikeTheParserSeesIt)
{
    struct Row { const char* text; int expectedDepth; };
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

    EXPECT_EQ (StateTextGuard::measureNesting (deep.data(), (int) deep.size()), StateTextGuard::maxNesting + 1);
}
