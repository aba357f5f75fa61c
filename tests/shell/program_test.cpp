/*
 * Runs the whole program on a simulated PC and checks how the run ended, its exit code and what
 * the screen shows. Keys are queued before the run starts: a run that uses them up stops at the
 * next key wait, which is how the menu is caught while it is still standing. The cases cover the
 * start-up arguments that replace the menu with a one-key prompt, then the menu's own keys and the
 * video mode left behind.
 */
#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/screen_rows.h"

namespace zt::test {
namespace {

// 44 columns, as wide as the title rows between the edges: 42 characters of text plus a border
// character at each end.
const std::string top_edge(44, '\xdc');
const std::string bottom_edge(44, '\xdf');

// The menu as it stands on rows 0 to 13.
const std::vector<std::string> menu_rows = {
    top_edge,
    "\xddZandertoft Home/Business Reminder Program \xde",
    "\xdd" "DOCUMENTATION Viewer and Printer          \xde",
    bottom_edge,
    "",
    "    1. View or Print the 50 page Zandertoft Manual",
    "    2. View or Print the README file, \"README.DOC\"",
    "    3. View or Print the CHANGES file, \"CHANGES.DOC\"",
    "    4. View or Print the Registration Order form, \"ORDER.DOC\"",
    "    5. View or Print the Quick Startup screen, \"GO.DOC\"",
    "",
    "    6. Exit",
    "",
    "Enter an option (1-6): ",
};

void expect_menu(const SimPc& pc, char echoed = ' ') {
    for (std::size_t row = 0; row < menu_rows.size(); ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        std::string expected = padded(menu_rows[row]);
        // The prompt fills columns 0 to 22, so the echoed key lands in column 23. The default
        // blank means that no key was accepted.
        if (row == 13) expected[23] = echoed;
        EXPECT_EQ(pc.row_text(static_cast<int>(row)), expected);
    }
    for (int row = 14; row < 25; ++row) EXPECT_EQ(pc.row_text(row), padded(""));
}

struct EntryFixture : ::testing::Test {
    SimPc pc;
    Program program{pc};
};

TEST_F(EntryFixture, Switches) {
    struct Case {
        std::vector<std::string> arguments;
        std::string keys;
        // The prompt and echo shown on the first row, or empty when the menu must show.
        std::string shown;
        int exit_code;
    };
    const std::string pd = "Press \"C\" to continue or \"X\" to exit: ";
    // Only the first argument selects a mode, and "/P" needs both a prompt and a key set,
    // otherwise the menu comes up and "6" ends it with 0. With the set "YN" and the keys "xy", the
    // x is dropped and the y gives "Y" and code 89. The last case has a byte above 127, which must
    // come back as 233 and not as a negative char.
    const Case cases[] = {
        {{"/PD"}, "c", pd + "C", 67},
        {{"/pd"}, "qX", pd + "X", 88},
        {{"/Pd", "extra", "more"}, "1C", pd + "C", 67},
        {{"/PDX"}, "6", "", 0},
        {{"other", "/PD"}, "6", "", 0},
        {{"/P"}, "6", "", 0},
        {{"/p", "Sure? "}, "6", "", 0},
        {{"/p", "Sure? ", "YN"}, "xy", "Sure? Y", 89},
        {{"/P", "Go on (Y/N) ", "YN", "ignored"}, "n", "Go on (Y/N) N", 78},
        // The key set's letters count in either case; the code is the upper-case letter's.
        {{"/P", "any: ", "1a"}, "a", "any: A", 65},
        {{"/P", "Go on? ", "yn"}, "xy", "Go on? Y", 89},
        {{"/P", "Go on? ", "yn"}, "N", "Go on? N", 78},
        {{"/P", "Keys: ", "\xe9"}, "\xe9", "Keys: \xe9", 0xE9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " keys " + c.keys);
        SimPc sim;
        // Row 7 is away from the top, so a prompt mode that cleared the screen or homed the cursor
        // would fail the row check below.
        sim.video().set_cursor(7, 0);
        Program prog(sim);
        sim.type(c.keys);
        const RunResult result = run_program(prog, c.arguments);
        EXPECT_EQ(result.end, RunResult::End::exit);
        EXPECT_EQ(result.exit_code, c.exit_code);
        // An empty queue shows that the ignored keys were read too, not left waiting.
        EXPECT_EQ(sim.keys_left(), 0u);
        // prompt_mode takes the full argument list with the program name first, while run_program
        // is given the arguments alone.
        std::vector<std::string> argv{"ZTDOCS"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(Program::prompt_mode(argv), !c.shown.empty()) << "the machine is told";
        if (c.shown.empty()) {
            expect_menu(sim, '6');
        } else {
            // Prompt modes write at the cursor that start-up found and clear nothing.
            EXPECT_EQ(sim.row_text(7), padded(c.shown));
            EXPECT_EQ(sim.bios_read_cursor().row, 7);
            // The cursor rests just past the echo: "Sure? Y" is 7 characters, so column 7.
            EXPECT_EQ(sim.bios_read_cursor().column, c.shown.size());
        }
    }
}

TEST_F(EntryFixture, MenuRowsAndCursor) {
    // With no key typed the run stops at the menu's key wait, where the screen is looked at.
    const RunResult waiting = run_program(program, {});
    EXPECT_EQ(waiting.end, RunResult::End::out_of_keys);
    expect_menu(pc);
    EXPECT_EQ(pc.bios_read_cursor().row, 13);
    EXPECT_EQ(pc.bios_read_cursor().column, 23);
    // The console's own idea of the cursor must agree with the BIOS position.
    EXPECT_EQ(program.console().cursor_row(), 13);
    EXPECT_EQ(program.console().cursor_column(), 23);
    for (int column = 0; column < 80; ++column) EXPECT_EQ(pc.attr_at(0, column), attr_normal);
}

TEST_F(EntryFixture, KeysOutsideTheMenuAreIgnored) {
    pc.type("0789aZ");
    // An extended key, which must be ignored like the characters before it.
    pc.press(extended(scan_up));
    const RunResult result = run_program(program, {});
    EXPECT_EQ(result.end, RunResult::End::out_of_keys);
    expect_menu(pc);
}

TEST_F(EntryFixture, SixEndsWithZeroAfterRestoringTheStartMode) {
    // Mode 2 differs from the mode 3 the menu runs in, as the Ctrl-C test shows, so finding 2
    // again proves the restore.
    pc.video().set_mode(2);
    pc.type("6");
    const RunResult result = run_program(program, {});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(pc.video().mode(), 2);
}

TEST_F(EntryFixture, CtrlCAtTheMenuEndsWithoutRestore) {
    pc.video().set_mode(2);
    pc.press(ctrl_c());
    const RunResult result = run_program(program, {});
    EXPECT_EQ(result.end, RunResult::End::break_key);
    EXPECT_EQ(pc.video().mode(), 3);
}

}  // namespace
}  // namespace zt::test
