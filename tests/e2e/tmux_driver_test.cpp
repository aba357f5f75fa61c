/*
 * Checks the tmux driver that other end-to-end tests can stand on, first its text helpers and then
 * the driver itself. The helper tests feed fixed strings to row splitting, cell conversion and
 * escape sequence parsing, and need no pane. The rest start small shell commands in the fixture's
 * pane and compare its screen, cursor, files and exit status with what the command must have
 * produced. Those commands end in a long sleep or wait for input where the test still has to look
 * at a running program.
 */
#include "support/tmux_driver.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "support/e2e_fixture.h"

namespace zt::e2e {
namespace {

TEST(TmuxDriverText, SplitRowsGivesExactlyTheRowsAsked) {
    // The final newline ends row b and starts no row of its own; the two empty rows are padding up
    // to the four asked for.
    EXPECT_EQ(split_rows("a\nb\n", 4), (std::vector<std::string>{"a", "b", "", ""}));
    EXPECT_EQ(split_rows("a\nb\nc\n", 2), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(split_rows("", 1), (std::vector<std::string>{""}));
    EXPECT_EQ(split_rows("x", 2), (std::vector<std::string>{"x", ""}));
}

TEST(TmuxDriverText, AsciiCellsGiveOneByteACell) {
    EXPECT_EQ(ascii_cells("plain text"), "plain text");
    // Two, three and four bytes of UTF-8 are one cell each.
    EXPECT_EQ(ascii_cells("caf\u00e9 \u2584\u2584 \U0001F600!"), "caf? ?? ?!");
    EXPECT_EQ(ascii_cells(""), "");
}

TEST(TmuxDriverText, PanePageShowsTheModelsPageInAsciiCells) {
    // The NUL is added as a char because a string made from a literal would stop at it. On the
    // page the tab fills up to column 8, byte 0x82 becomes ?, NUL becomes a blank, and the 90 w's
    // are cut at 80 without wrapping.
    const std::string file = std::string("a\tb\x82") + '\0' + "c  \r\nline\n\n" + std::string(90, 'w');
    test::ViewerModel model(file, 5, 80);
    const std::vector<std::string> rows = pane_page(model);
    EXPECT_EQ(rows, (std::vector<std::string>{"a       b? c", "line", "", std::string(80, 'w'), ""}));
}

TEST(TmuxDriverText, ParseCellsReadsTheAttributesOfEveryCell) {
    CellAttributes reverse;
    reverse.reverse = true;
    CellAttributes grey;
    grey.foreground = 0;
    grey.background = 7;
    CellAttributes bold_bright;
    bold_bright.bold = true;
    bold_bright.foreground = 9;
    CellAttributes palette;
    palette.foreground = 208;
    // A direct colour is its RGB value plus 0x1000000, which keeps it apart from palette numbers:
    // 16;32;48 is 0x102030.
    palette.background = 0x1000000 + 0x102030;
    struct Case {
        const char* name;
        std::string captured;
        std::string text;                          // the row's cells as text
        std::vector<CellAttributes> attributes;   // of its first cells, in order
    };
    const CellAttributes plain;
    const Case cases[] = {
        {"plain, padded with blanks", "ab", "ab  ", {plain, plain, plain, plain}},
        {"reverse and back", "a\x1b[7mb\x1b[27mc", "abc ", {plain, reverse, plain, plain}},
        {"reset by 0 and by an empty list", "\x1b[7ma\x1b[0mb\x1b[7mc\x1b[md", "abcd", {reverse, plain, reverse, plain}},
        {"colours in one sequence or two", "\x1b[30;47mx\x1b[30m\x1b[47my\x1b[39;49mz", "xyz ", {grey, grey, plain, plain}},
        {"bold and a bright colour", "\x1b[1;91mb\x1b[22;39mn", "bn  ", {bold_bright, plain}},
        {"palette and direct colours", "\x1b[38;5;208;48;2;16;32;48mp\x1b[m", "p   ", {palette, plain}},
        {"a glyph outside ASCII is one cell", "\x1b[7m\xe2\x96\x84\x1b[mx", "\xe2\x96\x84x  ", {reverse, plain}},
        {"other sequences are passed over", "\x1b]8;;link\x1b\\a\x1b[2Kb", "ab  ", {plain, plain}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three rows of four cells are asked for but only two are given, so the third must come
        // back as blanks.
        const std::vector<PaneRow> rows = parse_cells(c.captured + "\nsecond", 3, 4);
        ASSERT_EQ(rows.size(), 3u);
        ASSERT_EQ(rows[0].size(), 4u);
        EXPECT_EQ(row_text(rows[0]), c.text);
        // A case may list fewer attributes than the row has cells; the text comparison above still
        // covers all four.
        for (std::size_t column = 0; column < c.attributes.size(); ++column) {
            SCOPED_TRACE("column " + std::to_string(column));
            EXPECT_EQ(rows[0][column].attributes, c.attributes[column]);
        }
        EXPECT_EQ(row_text(rows[1]), "seco") << "cut at the width, attributes reset at a row";
        EXPECT_EQ(rows[1][0].attributes, plain);
        EXPECT_EQ(row_text(rows[2]), "    ");
    }
}

using TmuxDriverTest = E2eTest;

TEST_F(TmuxDriverTest, QuotedWordsReachTheProgramIntact) {
    const std::vector<std::string> words = {"plain", "it's", "two words", "$HOME", "a\\b", ""};
    // The shell's printf repeats its format for each argument, so every word gets its own brackets
    // and an empty one still shows as [].
    std::string script = "printf '[%s]'";
    for (const auto& word : words) script += " " + shell_quote(word);
    script += "; exec sleep 60";
    tmux->start({"/bin/sh", "-c", script});
    ASSERT_TRUE(tmux->wait_for_text("[plain]")) << shown();
    EXPECT_EQ(tmux->screen()[0], "[plain][it's][two words][$HOME][a\\b][]");
}

TEST_F(TmuxDriverTest, ScreenRowsCursorAndAttributes) {
    // The doubled backslashes leave the escapes to the shell's printf; octal 342 226 204 is the
    // UTF-8 form of U+2584.
    tmux->start({"/bin/sh", "-c", "printf 'one\\n  two\\n\\033[7mrev\\033[m\\342\\226\\204'; exec sleep 60"});
    ASSERT_TRUE(tmux->wait_for_text("rev")) << shown();
    const auto rows = tmux->screen();
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[0], "one");
    EXPECT_EQ(rows[1], "  two");
    EXPECT_EQ(rows[2], "rev\u2584");
    EXPECT_EQ(rows[3], "");
    const PaneCursor at = tmux->cursor();
    // Counted from 0: three letters and one glyph of a single cell leave the cursor at column 4.
    EXPECT_EQ(at.column, 4);
    EXPECT_EQ(at.row, 2);
    EXPECT_NE(tmux->screen(true)[2].find("\x1b[7mrev"), std::string::npos);
    const std::vector<PaneRow> cells = tmux->cells();
    ASSERT_EQ(cells.size(), 25u);
    ASSERT_EQ(cells[2].size(), 80u);
    EXPECT_EQ(row_text(cells[2]), "rev\u2584" + std::string(76, ' '));
    for (int column = 0; column < 5; ++column) {
        EXPECT_EQ(cells[2][column].attributes.reverse, column < 3) << "column " << column;
    }
    EXPECT_FALSE(cells[0][0].attributes.reverse);
    EXPECT_FALSE(tmux->wait_for_text("never shown", milliseconds(100)));
}

TEST_F(TmuxDriverTest, WaitForFileTakesItOnlyWhenComplete) {
    const std::string renamed = tmux->folder() + "/renamed";
    const std::string appended = tmux->folder() + "/appended";
    // One file appears whole through a rename, while the other exists for 0.3 seconds with only
    // its first part.
    tmux->start({"/bin/sh", "-c",
                 "sleep 0.2; printf whole > renamed.new; mv renamed.new renamed; "
                 "printf 'part ' > appended; sleep 0.3; printf 'end\\n' >> appended; exec sleep 60"});
    ASSERT_EQ(tmux->wait_for_file(renamed), "whole");
    // "part " ends in a blank and is refused, so the wait goes on until the newline arrives. The
    // empty check comes first because back() needs a character.
    ASSERT_EQ(tmux->wait_for_file(appended, [](const std::string& text) {
        return !text.empty() && text.back() == '\n';
    }), "part end\n");
    EXPECT_EQ(tmux->wait_for_file(tmux->folder() + "/never", nullptr, milliseconds(100)), std::nullopt);
}

TEST_F(TmuxDriverTest, ExitStatusAndProcessOfTheProgram) {
    PaneOptions options;
    options.program = "/bin/sleep";
    options.after = "echo after-ran";
    tmux->start_program({"30"}, options);
    const auto pid = tmux->program_pid();
    ASSERT_TRUE(pid.has_value());
    EXPECT_FALSE(tmux->exit_status(milliseconds(50)).has_value()) << "still running";
    kill(*pid, SIGTERM);
    // A program ended by a signal reports 128 plus its number, as shells do: 143 for SIGTERM.
    ASSERT_EQ(tmux->exit_status(), 128 + SIGTERM);
    ASSERT_TRUE(tmux->wait_for_text("after-ran")) << shown();
}

TEST_F(TmuxDriverTest, KeysAndEnvironmentReachThePane) {
    PaneOptions options;
    options.program = "/bin/sh";
    options.environment = {{"ZT_MARK", "marked"}};
    // The read holds the program until a line is typed, and that line becomes its exit status, so
    // 7 proves the keys arrived.
    tmux->start_program({"-c", "echo \"$ZT_MARK $LC_ALL [$NO_COLOR]\"; read line; exit \"$line\""}, options);
    ASSERT_TRUE(tmux->wait_for_text("marked C.UTF-8 []")) << shown();
    tmux->type("7");
    tmux->send_keys({"Enter"});
    ASSERT_EQ(tmux->exit_status(), 7);
}

}  // namespace
}  // namespace zt::e2e
