// The real program on an emulated terminal: what it asks the terminal at start. Only the
// prompt modes, which draw on the terminal's current line, ask where the cursor stands; the
// menu shows without waiting for any answer, even from a terminal that never gives one.
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/emulated_terminal.h"

namespace zt {
namespace {

using test::EmulatedTerminal;
using test::ProgramOnTerminal;

constexpr const char* cursor_question = "\x1b[6n";

std::vector<std::string> environment() {
    return {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
}

TEST(TerminalStartUp, OnlyThePromptModesAskForTheCursor) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* shown;
        bool asks;
    };
    const Case cases[] = {
        {"menu", {}, "Enter an option (1-6):", false},
        {"/PD", {"/PD"}, "Press \"C\" to continue or \"X\" to exit:", true},
        {"/P", {"/P", "Go on? ", "YN"}, "Go on?", true},
        {"/P without its keys", {"/P", "Go on? "}, "Enter an option (1-6):", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmulatedTerminal terminal(80, 25);
        std::vector<std::string> argv{ZTDOCS_BINARY};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        ProgramOnTerminal program(terminal, argv, environment(), "/");
        const auto shows = [&] {
            for (int row = 0; row < 25; ++row) {
                if (terminal.row_text(row).find(c.shown) != std::string::npos) return true;
            }
            return false;
        };
        ASSERT_TRUE(test::wait_until(shows));
        // Everything written up to the first key wait.
        ASSERT_TRUE(program.wait_until_waiting());
        const std::string written = terminal.take_written();
        EXPECT_EQ(written.find(cursor_question) != std::string::npos, c.asks);
    }
}

// At a descriptor limit too low for the program, the terminal is left as it was: its modes
// untouched, and the one line on standard error (the terminal here) is all that it gets.
TEST(TerminalStartUp, TooFewDescriptorsLeaveTheTerminalAsItWas) {
    if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit here";
    for (const char* arguments : {"", "/PD"}) {
        SCOPED_TRACE(arguments);
        EmulatedTerminal terminal(80, 25);
        termios before{};
        ASSERT_EQ(tcgetattr(terminal.terminal_fd(), &before), 0);
        std::vector<std::string> argv{"/usr/bin/prlimit", "--nofile=5", ZTDOCS_BINARY};
        if (arguments[0] != '\0') argv.emplace_back(arguments);
        ProgramOnTerminal program(terminal, argv, environment(), "/");
        EXPECT_EQ(program.wait_for_end(), 2);
        ASSERT_TRUE(terminal.drain());
        const std::string written = terminal.take_written();
        EXPECT_EQ(written.rfind("ztdocs: too few file descriptors: ", 0), 0u) << written;
        EXPECT_EQ(written.find('\x1b'), std::string::npos) << written;
        EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
        termios after{};
        ASSERT_EQ(tcgetattr(terminal.terminal_fd(), &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
    }
}

}  // namespace
}  // namespace zt
