// The real program on an emulated terminal: what it asks the terminal at start. Only the
// prompt modes, which draw on the terminal's current line, ask where the cursor stands, and
// only where the terminal's entry has the question and the terminal has not left it
// unanswered before in its session; the menu shows without waiting for any answer, even from
// a terminal that never gives one.
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/emulated_terminal.h"
#include "support/scratch_files.h"

namespace zt {
namespace {

using test::EmulatedTerminal;
using test::ProgramOnTerminal;

constexpr const char* cursor_question = "\x1b[6n";

std::vector<std::string> environment(const std::string& term = "xterm-256color") {
    return {"TERM=" + term, "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
}

bool shows(const EmulatedTerminal& terminal, const std::string& text) {
    for (int row = 0; row < terminal.rows(); ++row) {
        if (terminal.row_text(row).find(text) != std::string::npos) return true;
    }
    return false;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(TerminalStartUp, OnlyThePromptModesAskForTheCursor) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* shown;
        bool asks;
        const char* term = "xterm-256color";
    };
    const Case cases[] = {
        {"menu", {}, "Enter an option (1-6):", false},
        {"/PD", {"/PD"}, "Press \"C\" to continue or \"X\" to exit:", true},
        {"/P", {"/P", "Go on? ", "YN"}, "Go on?", true},
        {"/P without its keys", {"/P", "Go on? "}, "Enter an option (1-6):", false},
        {"/PD on a terminal whose entry has no such question", {"/PD"}, "to exit:", false, "dumb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmulatedTerminal terminal(80, 25);
        std::vector<std::string> argv{ZTDOCS_BINARY};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        ProgramOnTerminal program(terminal, argv, environment(c.term), "/");
        ASSERT_TRUE(test::wait_until([&] { return shows(terminal, c.shown); }));
        // Everything written up to the first key wait.
        ASSERT_TRUE(program.wait_until_waiting());
        const std::string written = terminal.take_written();
        EXPECT_EQ(written.find(cursor_question) != std::string::npos, c.asks);
    }
}

// A terminal that never answers: the first prompt of its session asks and waits, and those
// after it in the same session do not ask; a new session on the terminal asks again.
TEST(TerminalStartUp, ATerminalThatNeverAnswersIsAskedOncePerSession) {
    test::ScratchFolder runtime("ztdocs-runtime");
    ASSERT_EQ(chmod(runtime.path().c_str(), 0700), 0);
    std::vector<std::string> env = environment();
    env.push_back("XDG_RUNTIME_DIR=" + runtime.path());
    const std::string program = ZTDOCS_BINARY;
    EmulatedTerminal terminal(80, 25);
    terminal.stop_answering();
    {
        // A shell leads the session and runs three prompts in it.
        ProgramOnTerminal shell(terminal,
                                {"/bin/sh", "-c",
                                 "for n in 1 2 3; do '" + program + "' /PD; echo \" $n=$?\"; done"},
                                env, "/");
        // Each prompt on a row of its own, the shell's line with its exit code below it.
        const std::string answers = "cxc";
        for (int n = 0; n < 3; ++n) {
            SCOPED_TRACE(n);
            ASSERT_TRUE(test::wait_until([&] { return terminal.row_text(2 * n) == "Press \"C\" to continue or \"X\" to exit:"; }));
            terminal.type(answers.substr(n, 1));
            ASSERT_TRUE(test::wait_until([&] { return terminal.row_text(2 * n + 1).find('=') != std::string::npos; }));
        }
        ASSERT_EQ(shell.wait_for_end(), 0);
        EXPECT_EQ(terminal.row_text(1), " 1=67");
        EXPECT_EQ(terminal.row_text(3), " 2=88");
        EXPECT_EQ(terminal.row_text(5), " 3=67");
        EXPECT_EQ(count_of(terminal.take_written(), cursor_question), 1u);
    }
    std::size_t notes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(runtime / "ztdocs")) {
        notes += entry.path().filename().string().rfind("unanswered-tty-", 0) == 0;
    }
    EXPECT_EQ(notes, 1u);
    // Another session on the same terminal: the note of the first is not its own.
    ProgramOnTerminal again(terminal, {program, "/PD"}, env, "/");
    ASSERT_TRUE(test::wait_until([&] { return terminal.row_text(6).find("to exit:") != std::string::npos; }));
    terminal.type("c");
    ASSERT_EQ(again.wait_for_end(), 67);
    EXPECT_EQ(count_of(terminal.take_written(), cursor_question), 1u);
}

// Keys typed ahead: the prompt starts at the line's first column, over the shell's text,
// and clears what of it stands behind the prompt.
TEST(TerminalStartUp, APromptAfterTypedAheadKeysClearsTheLinesTail) {
    EmulatedTerminal terminal(80, 25);
    terminal.feed("Header text: ");
    terminal.type("y");
    ProgramOnTerminal program(terminal, {ZTDOCS_BINARY, "/P", "ok? ", "YN"}, environment(), "/");
    ASSERT_EQ(program.wait_for_end(), 'Y');
    ASSERT_TRUE(terminal.catch_up());
    EXPECT_EQ(terminal.row_text(0), "ok? Y");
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
