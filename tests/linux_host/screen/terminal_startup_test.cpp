// The real program on an emulated terminal: what it asks the terminal at start. Only the
// prompt modes, which draw on the terminal's current line, ask where the cursor stands; the
// menu shows without waiting for any answer, even from a terminal that never gives one.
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

}  // namespace
}  // namespace zt
