/*
 * Runs tables of terminal strings through strip_padding, take_cursor_report and size_notice and
 * compares the results, with no terminal opened. Each case carries its input and the exact text
 * that must remain.
 */
#include "terminfo/terminal_codes.h"

#include <gtest/gtest.h>

namespace zt {
namespace {

TEST(TerminalCodes, PaddingIsStripped) {
    struct Case {
        const char* capability;
        const char* stripped;
    };
    // A delay such as $<5>, with or without * or /, goes wherever it stands; a lone $ or an
    // unclosed $< is ordinary text and stays.
    const Case cases[] = {
        {"\x1b[%i%p1%d;%p2%dH$<5>", "\x1b[%i%p1%d;%p2%dH"},
        {"\x1b[H\x1b[J$<50/>", "\x1b[H\x1b[J"},
        {"$<2*>\x1b[K", "\x1b[K"},
        {"cost $5", "cost $5"},
        {"open $<", "open $<"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capability);
        EXPECT_EQ(strip_padding(c.capability), c.stripped);
    }
}

TEST(TerminalCodes, CursorReportIsTakenOutOfTypedBytes) {
    struct Case {
        std::string bytes;
        std::optional<std::pair<int, int>> report;
        std::string left;
    };
    // Reports count from one and results from zero, so 25;1 gives row 24, column 0. Keys, zero
    // positions and unfinished reports stay in the bytes.
    const Case cases[] = {
        {"\x1b[25;1R", std::pair(24, 0), ""},
        {"ab\x1b[3;41Rcd", std::pair(2, 40), "abcd"},
        {"\x1b[A\x1b[10;5R", std::pair(9, 4), "\x1b[A"},
        {"\x1b[1;5A", std::nullopt, "\x1b[1;5A"},
        {"\x1b[24;R", std::nullopt, "\x1b[24;R"},
        {"\x1b[0;0R", std::nullopt, "\x1b[0;0R"},
        {"\x1b[24;8", std::nullopt, "\x1b[24;8"},
        {"q", std::nullopt, "q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        std::string bytes = c.bytes;
        const auto report = take_cursor_report(bytes);
        // Must stop on a mismatch: c.report is dereferenced below after testing report alone.
        ASSERT_EQ(report.has_value(), c.report.has_value());
        if (report) {
            EXPECT_EQ(report->row, c.report->first);
            EXPECT_EQ(report->column, c.report->second);
        }
        EXPECT_EQ(bytes, c.left);
    }
}

TEST(TerminalCodes, SizeNoticeNamesBothSizesAndTheWayOutOnOneShortLine) {
    // The arguments are columns, then rows: 60 by 20 appears as 60x20.
    const std::string notice = size_notice(60, 20);
    EXPECT_NE(notice.find("80x16"), std::string::npos);
    EXPECT_NE(notice.find("Ctrl-C quits"), std::string::npos);
    EXPECT_NE(notice.find("60x20"), std::string::npos);
    EXPECT_EQ(notice.find('\n'), std::string::npos);
    EXPECT_LT(notice.size(), 60u) << "fits the terminal that is too narrow";
}

}  // namespace
}  // namespace zt
