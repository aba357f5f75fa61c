// The real program on an emulated terminal: whichever way it ends from the full screen (its
// exit key, Ctrl-C, an ending signal, a crash) and whatever the screen showed then (the menu,
// or the viewer with its status line in colour), the terminal is given back as the shell had
// it: the shell's own screen or a line below the program's, the plain rendition, the cursor
// shown in the terminal's own shape, the cursor keys in their normal mode, the mouse wheel as
// the user had set it.
#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/emulated_terminal.h"

namespace zt {
namespace {

using test::EmulatedTerminal;
using test::ProgramOnTerminal;

constexpr const char* shell_text = "shell line before";

// The program with the sample documents as its documents folder, which viewing leaves as
// it is.
ProgramOnTerminal start(EmulatedTerminal& terminal, const std::string& term) {
    return ProgramOnTerminal(terminal, {ZTDOCS_BINARY},
                             {"TERM=" + term, "LANG=C.UTF-8", "PATH=/usr/bin:/bin",
                              std::string("ZT_DOCS=") + ZT_SAMPLES},
                             "/");
}

// No core files from the crashes caused here, for the life of the object.
class NoCoreFiles {
public:
    NoCoreFiles() {
        getrlimit(RLIMIT_CORE, &before_);
        const rlimit none{0, before_.rlim_max};
        setrlimit(RLIMIT_CORE, &none);
    }
    ~NoCoreFiles() { setrlimit(RLIMIT_CORE, &before_); }
    NoCoreFiles(const NoCoreFiles&) = delete;
    NoCoreFiles& operator=(const NoCoreFiles&) = delete;

private:
    rlimit before_{};
};

struct WayOut {
    const char* name;
    // Typed, or else the signal sent.
    const char* keys;
    int signal_number;
    int status;
};

const WayOut ways_out[] = {
    {"Ctrl-C", "\x03", 0, 128 + SIGINT},
    {"SIGTERM", nullptr, SIGTERM, 128 + SIGTERM},
    {"SIGHUP", nullptr, SIGHUP, 128 + SIGHUP},
    {"a crash", nullptr, SIGSEGV, 128 + SIGSEGV},
};

bool shows(const EmulatedTerminal& terminal, const std::string& text) {
    for (int row = 0; row < terminal.rows(); ++row) {
        if (terminal.row_text(row).find(text) != std::string::npos) return true;
    }
    return false;
}

// Starts the program after the shell's line, and brings it to the menu or into the viewer.
void bring_to(EmulatedTerminal& terminal, ProgramOnTerminal& program, bool viewing) {
    ASSERT_TRUE(test::wait_until([&] { return shows(terminal, "Enter an option (1-6):"); }));
    if (viewing) {
        terminal.type("2");
        ASSERT_TRUE(test::wait_until([&] { return shows(terminal, "\"V\" to view"); }));
        ASSERT_TRUE(program.wait_until_waiting());
        terminal.type("V");
        ASSERT_TRUE(test::wait_until([&] { return shows(terminal, "PgDn, PgUp"); }));
    }
    ASSERT_TRUE(program.wait_until_waiting());
    ASSERT_TRUE(terminal.alternate_screen() || !shows(terminal, shell_text));
}

// What the program sets while it runs: the PC's underline cursor, and the wheel sending the
// cursor keys, where the terminal type takes them.
struct Entry {
    const char* label;
    const char* term;
    bool alternate_screen;
    bool cursor_styles;
    bool wheel_keys;
    // The terminal's own setting of the wheel, before the program.
    bool users_wheel_keys;
};

const Entry entries[] = {
    {"xterm-256color", "xterm-256color", true, true, true, false},
    {"xterm-256color, wheel keys set by the user", "xterm-256color", true, true, true, true},
    {"linux", "linux", false, false, false, false},
};

void expect_taken(const EmulatedTerminal& terminal, const Entry& entry) {
    EXPECT_EQ(terminal.cursor_shape(), entry.cursor_styles ? EmulatedTerminal::CursorShape::underline
                                                           : EmulatedTerminal::CursorShape::block);
    EXPECT_TRUE(terminal.cursor_blinks());
    EXPECT_EQ(terminal.alternate_scroll(), entry.wheel_keys || entry.users_wheel_keys);
}

void expect_given_back(const EmulatedTerminal& terminal, const Entry& entry) {
    const bool alternate_screen = entry.alternate_screen;
    EXPECT_EQ(terminal.cursor_shape(), EmulatedTerminal::CursorShape::block) << "the terminal's own shape";
    EXPECT_EQ(terminal.alternate_scroll(), entry.users_wheel_keys) << "the wheel as the user had it";
    EXPECT_FALSE(terminal.alternate_screen());
    if (alternate_screen) {
        EXPECT_EQ(terminal.row_text(0), shell_text) << "the shell's screen is back";
        EXPECT_FALSE(shows(terminal, "Zandertoft"));
    } else {
        EXPECT_EQ(terminal.cursor_row(), terminal.rows() - 1) << "the shell goes on below";
        EXPECT_EQ(terminal.row_text(terminal.rows() - 1), "");
    }
    EXPECT_TRUE(terminal.cursor_visible());
    EXPECT_EQ(terminal.cursor_column(), 0);
    const EmulatedTerminal::Cell pen = terminal.pen();
    EXPECT_FALSE(pen.bold || pen.blink || pen.underline || pen.reverse);
    EXPECT_EQ(pen.foreground, -1);
    EXPECT_EQ(pen.background, -1);
    EXPECT_FALSE(terminal.cursor_keys_application()) << "the keypad's normal mode";
}

TEST(TerminalWaysOut, EveryWayOutGivesTheTerminalBack) {
    const NoCoreFiles no_cores;
    for (const Entry& entry : entries) {
        for (const bool viewing : {false, true}) {
            for (const WayOut& way : ways_out) {
                SCOPED_TRACE(std::string(entry.label) + (viewing ? ", viewing, " : ", at the menu, ") + way.name);
                EmulatedTerminal terminal(80, 25);
                terminal.set_alternate_scroll(entry.users_wheel_keys);
                terminal.feed(std::string(shell_text) + "\r\n");
                ProgramOnTerminal program = start(terminal, entry.term);
                bring_to(terminal, program, viewing);
                if (HasFatalFailure()) return;
                expect_taken(terminal, entry);
                if (way.keys != nullptr) {
                    terminal.type(way.keys);
                } else {
                    program.signal(way.signal_number);
                }
                EXPECT_EQ(program.wait_for_end(), way.status);
                ASSERT_TRUE(terminal.catch_up());
                expect_given_back(terminal, entry);
            }
        }
    }
}

// The exit key, from the menu: the same, with the exit status 0.
TEST(TerminalWaysOut, ExitKeyGivesTheTerminalBack) {
    EmulatedTerminal terminal(80, 25);
    terminal.feed(std::string(shell_text) + "\r\n");
    ProgramOnTerminal program = start(terminal, "xterm-256color");
    bring_to(terminal, program, false);
    if (HasFatalFailure()) return;
    terminal.type("6");
    EXPECT_EQ(program.wait_for_end(), 0);
    ASSERT_TRUE(terminal.catch_up());
    expect_given_back(terminal, entries[0]);
}

}  // namespace
}  // namespace zt
