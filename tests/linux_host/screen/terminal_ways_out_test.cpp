// The real program on an emulated terminal: whichever way it ends from the full screen (its
// exit key, Ctrl-C, an ending signal, a crash) and whatever the screen showed then (the menu,
// or the viewer with its status line in colour), the terminal is given back as the shell had
// it: the shell's own screen or a line below the program's, the plain rendition, the cursor
// shown in the terminal's own shape, the cursor keys in their normal mode, the mouse wheel as
// the user had set it. A terminal or a standard output that takes no output holds no ending
// signal; the time from the signal to the exit is printed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdio>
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
ProgramOnTerminal start(EmulatedTerminal& terminal, const std::string& term,
                        const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> argv = {ZTDOCS_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return ProgramOnTerminal(terminal, argv,
                             {"TERM=" + term, "LANG=C.UTF-8", "PATH=/usr/bin:/bin",
                              std::string("ZT_DOCS=") + ZT_SAMPLES},
                             "/");
}

// How soon the program must be gone after an ending signal, whatever holds its output: the
// same limit as for work that never ends, which a busy two-core machine keeps to.
constexpr std::chrono::milliseconds answer_limit{1000};

// Writes into fd, opened afresh not to block, until it takes no more: the pty's buffers, or
// a pipe, are full. A pty makes room again for a moment while the kernel passes what it
// holds on to the far side's own buffer, so the filling goes on until none comes for a while.
bool fill(int fd) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int own = open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own < 0) return false;
    const std::string block(1024, 'x');
    bool full = false;
    for (;;) {
        ssize_t put = 0;
        while ((put = write(own, block.data(), block.size())) > 0) {
        }
        if (put == 0 || errno != EAGAIN) break;
        pollfd watch{own, POLLOUT, 0};
        if (poll(&watch, 1, 200) == 0) {
            full = true;
            break;
        }
    }
    close(own);
    return full;
}

void print_figure(const std::string& what, std::chrono::steady_clock::duration took) {
    std::printf("[ figures  ] %s: %lld ms to the exit\n", what.c_str(),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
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

// Every signal whose default is to end the process ends the program with the terminal given
// back, of that signal (the faults among them raised from outside); the two whose default
// is ignored here, SIGPIPE and SIGXFSZ, leave it running: a reader gone or a file at the
// size limit is a failed write.
TEST(TerminalWaysOut, EverySignalThatEndsByDefaultGivesTheTerminalBack) {
    const NoCoreFiles no_cores;
    std::vector<int> endings = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,  SIGXCPU, SIGVTALRM,
                                SIGPROF, SIGIO,   SIGPWR,  SIGTRAP,  SIGBUS,  SIGILL,
                                SIGFPE,  SIGABRT, SIGSYS,  SIGRTMIN, SIGRTMAX};
#ifdef SIGSTKFLT
    endings.push_back(SIGSTKFLT);
#endif
    struct Case {
        std::vector<int> sent;
        // Typed after the signals, when the program is still there.
        const char* keys;
        int status;
    };
    std::vector<Case> cases;
    for (const int signal_number : endings) cases.push_back({{signal_number}, nullptr, 128 + signal_number});
    cases.push_back({{SIGPIPE, SIGXFSZ}, "6", 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sent.front()) + " " + strsignal(c.sent.front()));
        EmulatedTerminal terminal(80, 25);
        terminal.feed(std::string(shell_text) + "\r\n");
        ProgramOnTerminal program = start(terminal, "xterm-256color");
        bring_to(terminal, program, false);
        if (HasFatalFailure()) return;
        for (const int signal_number : c.sent) program.signal(signal_number);
        if (c.keys != nullptr) terminal.type(c.keys);
        EXPECT_EQ(program.wait_for_end(), c.status);
        ASSERT_TRUE(terminal.catch_up());
        expect_given_back(terminal, entries[0]);
    }
}

// A terminal that takes no output (a stalled link, a window nobody reads): the program,
// stuck in a write, dies of an ending signal all the same, soon; the terminal has its
// modes back at once, and its display back once it reads again. In the viewer the terminal
// stops reading while the user pages on; under a prompt another program's output has
// filled it before the program starts, with a key typed ahead.
TEST(TerminalWaysOut, ATerminalThatTakesNoOutputHoldsNoEndingSignal) {
    for (const bool viewing : {true, false}) {
        for (const WayOut& way : ways_out) {
            if (way.signal_number == SIGSEGV) continue;
            const std::string run = viewing ? "the viewer" : "a prompt";
            SCOPED_TRACE(run + ", " + way.name);
            EmulatedTerminal terminal(80, 25);
            termios before{};
            ASSERT_EQ(tcgetattr(terminal.terminal_fd(), &before), 0);
            if (!viewing) {
                terminal.stall();
                ASSERT_TRUE(fill(terminal.terminal_fd()));
                // A key typed ahead, which the prompt ignores; it shows whether the prompt
                // got as far as its key wait.
                terminal.type("q");
            }
            ProgramOnTerminal program = start(terminal, "xterm-256color",
                                              viewing ? std::vector<std::string>{}
                                                      : std::vector<std::string>{"/PD"});
            if (viewing) {
                bring_to(terminal, program, true);
                if (HasFatalFailure()) return;
                terminal.stall();
                ASSERT_TRUE(fill(terminal.terminal_fd()));
            }
            // Stuck in a write: blocked for as long as it takes, at two looks with keys unread
            // and untouched between them, which a key wait would have taken at once. A key is
            // typed whenever the last was taken (a page key for the viewer, one the prompt
            // ignores): keys queued behind each other are drawn once they are all taken, the
            // last of them at once.
            int unread_before = -1;
            int presses = 0;
            ASSERT_TRUE(test::wait_until([&] {
                int unread = 0;
                if (ioctl(terminal.terminal_fd(), FIONREAD, &unread) != 0) return false;
                if (unread == 0) {
                    terminal.type(!viewing ? "q" : presses++ % 2 == 0 ? "\x1b[6~" : "\x1b[5~");
                    unread_before = -1;
                    return false;
                }
                const bool blocked = test::blocked_polling_for_ever(program.pid());
                const bool still = unread > 0 && unread == unread_before;
                unread_before = blocked ? unread : -1;
                return blocked && still;
            }));
            const auto sent = std::chrono::steady_clock::now();
            if (way.keys != nullptr) {
                terminal.type(way.keys);
            } else {
                program.signal(way.signal_number);
            }
            EXPECT_EQ(program.wait_for_end(), way.status);
            const auto took = std::chrono::steady_clock::now() - sent;
            print_figure("terminal that takes nothing, " + run + ", " + way.name, took);
            EXPECT_LE(took, answer_limit);

            termios after{};
            ASSERT_EQ(tcgetattr(terminal.terminal_fd(), &after), 0);
            EXPECT_EQ(after.c_lflag, before.c_lflag);
            EXPECT_EQ(after.c_iflag, before.c_iflag);
            terminal.resume();
            ASSERT_TRUE(terminal.drain());
            EXPECT_FALSE(terminal.alternate_screen());
            EXPECT_TRUE(terminal.cursor_visible());
            EXPECT_EQ(terminal.cursor_shape(), EmulatedTerminal::CursorShape::block);
            EXPECT_FALSE(terminal.alternate_scroll());
            EXPECT_FALSE(terminal.cursor_keys_application());
            const EmulatedTerminal::Cell pen = terminal.pen();
            EXPECT_FALSE(pen.bold || pen.blink || pen.underline || pen.reverse);
        }
    }
}

// A standard output that takes nothing (a full pipe whose reader has stopped): a prompt long
// enough to reach the last column writes there, and waits; an ending signal ends it soon, and
// the pipe's description is left as it was.
TEST(TerminalWaysOut, AFullStandardOutputHoldsNoEndingSignal) {
    for (const WayOut& way : ways_out) {
        if (way.signal_number == 0 || way.signal_number == SIGSEGV) continue;
        SCOPED_TRACE(way.name);
        int output[2];
        int input[2];
        ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
        ASSERT_TRUE(fill(output[1]));
        const std::string prompt(100, 'a');
        const char* argv[] = {ZTDOCS_BINARY, "/P", prompt.c_str(), "Y", nullptr};
        const std::string docs = std::string("ZT_DOCS=") + ZT_SAMPLES;
        const char* env[] = {"TERM=xterm-256color", "LANG=C.UTF-8", docs.c_str(), nullptr};
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // No terminal: keys from a pipe that sends nothing, the output into the full one.
            setsid();
            dup2(input[0], STDIN_FILENO);
            dup2(output[1], STDOUT_FILENO);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            execve(argv[0], const_cast<char* const*>(argv), const_cast<char* const*>(env));
            _exit(127);
        }
        int status = 0;
        const bool waiting = test::wait_until([&] { return test::blocked_waiting(child); });
        const auto sent = std::chrono::steady_clock::now();
        kill(child, way.signal_number);
        const bool ended = test::wait_until([&] { return waitpid(child, &status, WNOHANG) == child; });
        const auto took = std::chrono::steady_clock::now() - sent;
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        EXPECT_TRUE(waiting);
        ASSERT_TRUE(ended);
        print_figure(std::string("full standard output, ") + way.name, took);
        EXPECT_LE(took, answer_limit);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == way.signal_number)
            << "status " << status;
        EXPECT_EQ(fcntl(output[1], F_GETFL) & O_NONBLOCK, 0) << "the shared pipe still blocks";
        for (const int fd : {output[0], output[1], input[0], input[1]}) close(fd);
    }
}

}  // namespace
}  // namespace zt
