/*
 * Checks the text console against a simulated PC: a test sets the adapter's mode and cells or
 * queues keys, calls the console, then reads the result back from video memory, the BIOS cursor,
 * the captured standard output or the simulator's counters. The console keeps a cursor of its own
 * beside the BIOS one, and several tests compare the two. Set-up order matters: the adapter's
 * state comes first, then console_init, then the calls under test. Table-driven tests build a new
 * SimPc and Console for every case, so that no screen, cursor or count carries over.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include "support/sim_pc.h"

namespace zt::test {
namespace {

// A simulated PC whose adapter is in a given mode, with a mark on the screen.
struct ConsoleFixture : ::testing::Test {
    SimPc pc;
    // Built from pc, so it must be declared after it. It also exists before a test picks the mode,
    // which means the mode at the start has to be taken by console_init and not by the
    // constructor.
    Console console{pc};

    // The counter is cleared after the test's own set_mode and before console_init, so mode_sets
    // holds only the mode changes that the console makes.
    void start_in_mode(uint8_t mode, uint8_t row = 5, uint8_t column = 10) {
        pc.video().set_mode(mode);
        pc.video().memory(pc.video().active_segment())[0] = 'M';
        pc.video().set_cursor(row, column);
        pc.mode_sets = 0;
        console.console_init();
    }
};

// Modes 7 and 3 are used as they stand: no mode set, screen and cursor kept. Modes 2, 1 and 0x13
// are switched to 3, which costs one mode set, loses the mark and puts the cursor at 0, 0.
TEST_F(ConsoleFixture, StartModes) {
    struct Case {
        uint8_t start_mode;
        int mode_in_use;
        uint16_t segment;
        int start_line, end_line;
        int mode_sets;
        bool screen_kept;
        int first_row, first_column;
    };
    const Case cases[] = {
        {7, 7, mono_segment, 11, 12, 0, true, 5, 10},
        {3, 3, colour_segment, 6, 7, 0, true, 5, 10},
        {2, 3, colour_segment, 6, 7, 1, false, 0, 0},
        {1, 3, colour_segment, 6, 7, 1, false, 0, 0},
        {0x13, 3, colour_segment, 6, 7, 1, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("start mode " + std::to_string(c.start_mode));
        SimPc sim;
        sim.video().set_mode(c.start_mode);
        sim.video().memory(sim.video().active_segment())[0] = 'M';
        sim.video().set_cursor(5, 10);
        sim.mode_sets = 0;
        Console con(sim);
        con.console_init();
        EXPECT_EQ(con.mode_at_start(), c.start_mode);
        EXPECT_EQ(con.mode_in_use(), c.mode_in_use);
        EXPECT_EQ(con.screen_base().segment, c.segment);
        EXPECT_EQ(sim.video().cursor_start_line(), c.start_line);
        EXPECT_EQ(sim.video().cursor_end_line(), c.end_line);
        EXPECT_EQ(sim.mode_sets, c.mode_sets);
        // Has to come before put_text: where the mode was changed, the text starts in this same
        // cell and would overwrite a mark wrongly left there.
        EXPECT_EQ(sim.video().char_at(0, 0) == 'M', c.screen_kept);
        EXPECT_EQ(con.screen_rows(), 25);
        EXPECT_EQ(con.screen_columns(), 80);
        con.put_text("ab");
        EXPECT_EQ(sim.video().char_at(c.first_row, c.first_column), 'a');
        EXPECT_EQ(sim.video().char_at(c.first_row, c.first_column + 1), 'b');
        EXPECT_EQ(sim.bios_read_cursor().row, c.first_row);
        EXPECT_EQ(sim.bios_read_cursor().column, c.first_column + 2);

        // Counted afresh for the way back, which mirrors the start: no mode set where the mode was
        // kept, one where it was changed.
        sim.mode_sets = 0;
        con.console_restore();
        EXPECT_EQ(sim.video().mode(), c.start_mode);
        EXPECT_EQ(sim.mode_sets, c.mode_sets);
    }
}

TEST_F(ConsoleFixture, RestoreSetsTheStartModeWhenTheAdapterLeftIt) {
    start_in_mode(3);
    pc.video().set_mode(7);
    // The console is in its start mode as far as it knows, and the adapter was moved to mode 7
    // behind its back. The one mode set expected below shows that restoring goes by the adapter's
    // present mode.
    pc.mode_sets = 0;
    console.console_restore();
    EXPECT_EQ(pc.video().mode(), 3);
    EXPECT_EQ(pc.mode_sets, 1);
}

// On the last row the outcome depends on where standard output goes. On the screen, the character
// is stored and the rows move up, so an x put at row 24, column 79 ends on row 23. Redirected, the
// byte goes to the output and the screen stays as it was, yet the console's cursor still ends at
// row 24, column 0.
TEST_F(ConsoleFixture, PutCharCases) {
    struct Case {
        const char* name;
        int row, column, ch;
        bool redirected;
        int end_row, end_column;
        // Where ch must stand afterwards (-1: nowhere), and whether the screen scrolled.
        int stored_row, stored_column;
        bool scrolled;
        std::string captured;
    };
    const Case cases[] = {
        {"line feed on row 0", 0, 7, '\n', false, 1, 0, -1, -1, false, ""},
        {"line feed on row 23", 23, 40, '\n', false, 24, 0, -1, -1, false, ""},
        {"line feed on row 24", 24, 40, '\n', false, 24, 0, -1, -1, true, ""},
        {"line feed on row 24, redirected", 24, 40, '\n', true, 24, 0, -1, -1, false, "\n"},
        {"column 79 of row 0", 0, 79, 'x', false, 1, 0, 0, 79, false, ""},
        {"column 79 of row 23", 23, 79, 'x', false, 24, 0, 23, 79, false, ""},
        {"row 24, column 79", 24, 79, 'x', false, 24, 0, 23, 79, true, ""},
        {"row 24, column 79, redirected", 24, 79, 'x', true, 24, 0, -1, -1, false, "x"},
        {"carriage return", 6, 33, '\r', false, 6, 0, -1, -1, false, ""},
        {"tab is a glyph", 2, 4, '\t', false, 2, 5, 2, 4, false, ""},
        {"escape is a glyph", 2, 4, 27, false, 2, 5, 2, 4, false, ""},
        {"Ctrl-Z is a glyph", 2, 4, 26, false, 2, 5, 2, 4, false, ""},
        {"byte 255", 2, 4, 0x1FF, false, 2, 5, 2, 4, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimPc sim;
        Console con(sim);
        con.console_init();
        sim.redirect_stdout(c.redirected);
        // Row 0 is marked so that a scroll shows; every other cell is a blank.
        sim.video().memory(colour_segment)[0] = 'T';
        // A row takes 160 bytes, two per cell, so this is row 24, column 1. After a scroll the
        // mark must stand at row 23, column 1, which tells a move by one row from a cleared
        // screen.
        sim.video().memory(colour_segment)[160 * 24 + 2] = 'B';
        con.move_cursor(c.row, c.column);
        con.put_char(c.ch);
        EXPECT_EQ(con.cursor_row(), c.end_row);
        EXPECT_EQ(con.cursor_column(), c.end_column);
        EXPECT_EQ(sim.video().char_at(0, 0) != 'T', c.scrolled);
        if (c.scrolled) {
            EXPECT_EQ(sim.video().char_at(23, 1), 'B');
            EXPECT_EQ(sim.bios_read_cursor().row, 24);
            EXPECT_EQ(sim.bios_read_cursor().column, 0);
        }
        if (c.stored_row >= 0) {
            // Only the low byte is stored: 0x1FF must appear as 0xFF.
            EXPECT_EQ(sim.video().char_at(c.stored_row, c.stored_column), c.ch & 0xFF);
        }
        EXPECT_EQ(sim.captured_stdout(), c.captured);
        // Counting the cells that are neither blank nor a mark catches a stray store anywhere on
        // the screen, such as a carriage return drawn as a glyph.
        int stores = 0;
        for (int row = 0; row < 25; ++row) {
            for (int column = 0; column < 80; ++column) {
                const uint8_t cell = sim.video().char_at(row, column);
                if (cell != ' ' && cell != 'T' && cell != 'B') ++stores;
                EXPECT_EQ(sim.video().attr_at(row, column), attr_normal);
            }
        }
        EXPECT_EQ(stores, c.stored_row >= 0 ? 1 : 0);
    }
}

// The screen's rows are the BIOS's: the line feed on the last row scrolls, the character in
// the last cell too, and clearing blanks every row; a BIOS that keeps no row count has 25.
TEST_F(ConsoleFixture, LastRowIsTheScreensLastRow) {
    struct Case {
        const char* name;
        AdapterKind adapter;
        int rows;
        int console_rows;
    };
    const Case cases[] = {
        {"VGA, 16 rows", AdapterKind::vga, 16, 16}, {"VGA, 24 rows", AdapterKind::vga, 24, 24},
        {"VGA, 25 rows", AdapterKind::vga, 25, 25}, {"EGA, 43 rows", AdapterKind::ega, 43, 43},
        {"VGA, 60 rows", AdapterKind::vga, 60, 60}, {"CGA", AdapterKind::cga, 25, 25},
        {"MDA", AdapterKind::mda, 25, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimPc sim(c.adapter, c.rows);
        Console con(sim);
        con.console_init();
        ASSERT_EQ(con.screen_rows(), c.console_rows);
        const int last = c.console_rows - 1;
        const auto video = sim.video().memory(sim.video().active_segment());
        video[0] = 'T';
        // With 25 rows, last is 24: the a goes to row 23 and its line feed moves to row 24 without
        // a scroll. The z in the last cell scrolls, leaving a on row 22 and z on row 23. The line
        // feed before b scrolls once more, so z ends on row 22 and b starts row 24.
        con.move_cursor(last - 1, 5);
        con.put_line("a");
        EXPECT_EQ(sim.video().char_at(0, 0), 'T') << "a line feed above the last row scrolls nothing";
        EXPECT_EQ(con.cursor_row(), last);
        con.move_cursor(last, 79);
        con.put_text("z");
        EXPECT_EQ(sim.video().char_at(0, 0), ' ') << "the last cell's character scrolled the screen";
        EXPECT_EQ(sim.video().char_at(last - 1, 79), 'z');
        EXPECT_EQ(sim.video().char_at(last - 2, 5), 'a');
        con.put_text("\nb");
        EXPECT_EQ(sim.video().char_at(last - 2, 79), 'z');
        EXPECT_EQ(sim.video().char_at(last, 0), 'b');
        EXPECT_EQ(sim.bios_read_cursor().row, last);
        con.clear_screen();
        for (int row = 0; row < c.console_rows; ++row) ASSERT_EQ(sim.row_text(row), std::string(80, ' ')) << row;
    }
}

// The display's rows change between two texts (a resized terminal): the console takes the
// new count, and the cursor where the display kept it.
TEST_F(ConsoleFixture, FollowsTheScreensRowsWhenTheyChange) {
    SimPc sim(AdapterKind::vga, 40);
    Console con(sim);
    con.console_init();
    con.move_cursor(30, 0);
    con.put_text("Press any key: ");
    // The cursor's row 30 no longer exists with 24 rows. The display moves that line to its new
    // last row, 23, and the console must go on there, right behind the prompt's 15 characters.
    sim.video().set_text_rows(24);
    con.put_text("k");
    EXPECT_EQ(con.screen_rows(), 24);
    EXPECT_EQ(sim.row_text(23).substr(0, 16), "Press any key: k");
    // Two line feeds on the last row scroll twice, taking the prompt from row 23 to row 21.
    con.put_text("\n\n");
    EXPECT_EQ(sim.row_text(21).substr(0, 16), "Press any key: k") << "the last row is row 23 now";
    EXPECT_EQ(con.cursor_row(), 23);
    sim.video().set_text_rows(50);
    con.clear_screen();
    EXPECT_EQ(con.screen_rows(), 50);
    EXPECT_EQ(con.cursor_row(), 0);
    // Row 48 is the last but one of 50, so the line feed moves down to row 49; a console still
    // counting 24 rows could not get there.
    con.move_cursor(48, 0);
    con.put_text("\n");
    EXPECT_EQ(con.cursor_row(), 49);
}

TEST_F(ConsoleFixture, OneRetraceWaitPerStoreInColourModeNoneInMono) {
    start_in_mode(3, 0, 0);
    console.put_text("abc");
    console.fill_attrs_row(1, 0, attr_status_line, 4);
    // Three characters and four attributes make seven stores, with one wait for each.
    EXPECT_EQ(pc.retrace_waits(cga_status_port), 7);

    SimPc mono;
    mono.video().set_mode(7);
    Console con(mono);
    con.console_init();
    con.put_text("abc");
    con.fill_attrs_row(1, 0, attr_status_line, 4);
    EXPECT_EQ(mono.retrace_waits(cga_status_port), 0);
    EXPECT_EQ(mono.video().char_at(0, 0), 'a');
    EXPECT_EQ(mono.video().attr_at(1, 3), attr_status_line);
}

TEST_F(ConsoleFixture, TextStoresCharactersOnlyAndFillsRunLinearly) {
    start_in_mode(3, 0, 0);
    // Four cells from column 78 run past the row's end: columns 78 and 79 of row 0, then columns 0
    // and 1 of row 1.
    console.fill_attrs_row(0, 78, attr_status_line, 4);
    EXPECT_EQ(pc.attr_at(0, 77), attr_normal);
    EXPECT_EQ(pc.attr_at(0, 78), attr_status_line);
    EXPECT_EQ(pc.attr_at(1, 1), attr_status_line);
    EXPECT_EQ(pc.attr_at(1, 2), attr_normal);
    console.move_cursor(0, 78);
    console.put_text("xy");
    EXPECT_EQ(pc.attr_at(0, 78), attr_status_line);
    EXPECT_EQ(pc.video().char_at(0, 79), 'y');
    console.fill_chars_column(3, 5, '#', 3);
    EXPECT_EQ(pc.video().char_at(5, 5), '#');
    EXPECT_EQ(pc.video().char_at(6, 5), ' ');
    console.fill_chars_row(9, 0, '=', 0);
    EXPECT_EQ(pc.video().char_at(9, 0), ' ');
    // Text put at a position takes the line feed as a glyph and leaves the cursor alone: it is
    // still on row 1, where the y in column 79 wrapped it.
    console.put_text_at(10, 2, "a\nb");
    EXPECT_EQ(pc.row_text(10).substr(0, 5), "  a\nb");
    EXPECT_EQ(console.cursor_row(), 1);
}

TEST_F(ConsoleFixture, EmptyTextOnlyMovesTheHardwareCursor) {
    start_in_mode(3, 0, 0);
    console.put_char('a');
    // put_char advances only the console's own cursor; the BIOS cursor catches up at the next
    // put_text.
    EXPECT_EQ(pc.bios_read_cursor().column, 0);
    console.put_text("");
    EXPECT_EQ(pc.bios_read_cursor().column, 1);
    EXPECT_EQ(pc.video().char_at(0, 1), ' ');
}

TEST_F(ConsoleFixture, ClearScreenBlanksInLightGreyAndHomes) {
    start_in_mode(3, 12, 40);
    console.fill_attrs_row(3, 0, attr_status_line, 80);
    console.put_text("text");
    console.clear_screen();
    for (int row = 0; row < 25; ++row) {
        EXPECT_EQ(pc.row_text(row), std::string(80, ' '));
        EXPECT_EQ(pc.attr_at(row, 0), attr_normal);
    }
    EXPECT_EQ(console.cursor_row(), 0);
    EXPECT_EQ(console.cursor_column(), 0);
    EXPECT_EQ(pc.bios_read_cursor().row, 0);
}

TEST_F(ConsoleFixture, CursorOffHidesAndOnShowsAgain) {
    start_in_mode(3);
    console.cursor_off();
    EXPECT_TRUE(pc.video().cursor_hidden());
    console.cursor_on();
    EXPECT_FALSE(pc.video().cursor_hidden());
    EXPECT_EQ(pc.video().cursor_start_line(), 6);
}

TEST_F(ConsoleFixture, ChooseKeyFoldsIgnoresAndEchoes) {
    start_in_mode(3, 0, 0);
    pc.type("q");
    // Down's scan code on the PC is 0x50, which is also the letter P. Taken for a plain character,
    // it would choose P from the set.
    pc.press(extended(scan_down));
    pc.type("7v");
    EXPECT_EQ(console.choose_key("VPX"), 'V');
    EXPECT_EQ(pc.row_text(0).substr(0, 2), "V ");
    EXPECT_EQ(pc.bios_read_cursor().column, 1);
    // Refused keys are used up as well, so none of them is left to answer a later question.
    EXPECT_EQ(pc.keys_left(), 0u);

    // The set's letters count in either case, and the key comes back in upper case; other
    // characters match as they are.
    pc.type("y");
    EXPECT_EQ(console.choose_key("yn"), 'Y');
    pc.type("N");
    EXPECT_EQ(console.choose_key("yn"), 'N');
    pc.type("a1");
    EXPECT_EQ(console.choose_key("1a"), 'A');
    EXPECT_EQ(pc.row_text(0).substr(0, 4), "VYNA");
    pc.type("?[1");
    EXPECT_EQ(console.choose_key("{1"), '1');
}

TEST_F(ConsoleFixture, ReadKeyGivesExtendedKeysAbove256) {
    start_in_mode(3);
    pc.press(extended(scan_home));
    pc.type("\x1b");
    // Home's scan code is 71, the code of the letter G; adding 256 gives 327, which no plain key
    // can have.
    EXPECT_EQ(console.read_key(), 256 + scan_home);
    EXPECT_EQ(console.read_key(), key_escape);
}

TEST_F(ConsoleFixture, WaitKeyShowsTheDefaultTextAndTakesAnyKey) {
    start_in_mode(3, 0, 0);
    pc.press(extended(scan_page_down));
    pc.type("z");
    console.wait_key("");
    EXPECT_EQ(pc.row_text(0).substr(0, 28), "Press any key to continue...");
    // One wait takes the extended key whole. If its scan code stayed behind, it would end the next
    // wait at once.
    EXPECT_EQ(pc.keys_left(), 1u);
    console.wait_key("Go on: ");
    // The first text is 28 characters long and the second follows it directly, so a wait neither
    // starts a new line nor echoes its key.
    EXPECT_EQ(pc.row_text(0).substr(28, 7), "Go on: ");
    EXPECT_EQ(pc.keys_left(), 0u);
}

TEST_F(ConsoleFixture, CtrlCAtAKeyWaitEndsWithoutRestore) {
    // Starting in mode 2 makes the two outcomes differ: console_init changes to mode 3, so finding
    // 3 after the break shows that console_restore did not run.
    pc.video().set_mode(2);
    console.console_init();
    pc.press(ctrl_c());
    EXPECT_THROW(console.choose_key("X"), SimBreak);
    EXPECT_EQ(pc.video().mode(), 3);
}

}  // namespace
}  // namespace zt::test
