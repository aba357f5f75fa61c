// The terminal session on a pty made here: the modes it sets, and the modes and bytes it
// leaves on every way out (restore, the end of the session, each ending signal, a crash,
// a stop and the continuation after it).
#include "session/terminal_session.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/emulated_terminal.h"

namespace zt {
namespace {

struct Pty {
    int far = -1;
    int near = -1;
    termios cooked{};

    Pty() {
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 25;
        if (openpty(&far, &near, nullptr, nullptr, &size) != 0) return;
        tcgetattr(near, &cooked);
        // As a shell leaves it: flow control and the other input translations on.
        cooked.c_iflag |= IXON | ICRNL | ISTRIP;
        cooked.c_lflag |= ICANON | ECHO | ECHONL | IEXTEN | ISIG;
        tcsetattr(near, TCSANOW, &cooked);
        tcgetattr(near, &cooked);
    }
    ~Pty() {
        close(far);
        close(near);
    }
    termios modes() const {
        termios now{};
        tcgetattr(near, &now);
        return now;
    }
    // What the program side wrote so far: everything before a mark written after it, which
    // is read up to a limit that a busy machine keeps to.
    std::string written() const {
        static constexpr std::string_view mark = "\x1b_written so far\x1b\\";
        if (write(near, mark.data(), mark.size()) != static_cast<ssize_t>(mark.size())) return "no mark";
        std::string out;
        char buffer[512];
        while (out.size() < mark.size() || out.compare(out.size() - mark.size(), mark.size(), mark) != 0) {
            pollfd watch{far, POLLIN, 0};
            if (poll(&watch, 1, test::wait_limit_ms) <= 0) return out + " (no mark came)";
            const ssize_t got = read(far, buffer, sizeof buffer);
            if (got <= 0) return out + " (read failed)";
            out.append(buffer, static_cast<std::size_t>(got));
        }
        return out.substr(0, out.size() - mark.size());
    }
};

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// The program's modes: keys one at a time and unechoed, Ctrl-S and Ctrl-Q as keys, all
// eight bits, Enter as CR; Ctrl-C, Ctrl-Z and Ctrl-\ still signals; output as it was.
void expect_program_modes(const termios& modes, const termios& cooked) {
    EXPECT_EQ(modes.c_iflag & IXON, 0u) << "Ctrl-S would freeze the screen";
    EXPECT_EQ(modes.c_iflag & ISTRIP, 0u) << "the eighth bit of typed bytes would be lost";
    EXPECT_EQ(modes.c_iflag & (ICRNL | INLCR | IGNCR), 0u);
    EXPECT_EQ(modes.c_lflag & (ICANON | ECHO | ECHONL | IEXTEN), 0u);
    EXPECT_NE(modes.c_lflag & ISIG, 0u) << "Ctrl-C and Ctrl-Z must still raise their signals";
    EXPECT_EQ(modes.c_cc[VMIN], 1);
    EXPECT_EQ(modes.c_cc[VTIME], 0);
    EXPECT_EQ(modes.c_oflag, cooked.c_oflag);
    EXPECT_EQ(modes.c_cflag, cooked.c_cflag);
}

TEST(TerminalSession, ModesAtStartRestoreReassertAndEnd) {
    Pty pty;
    ASSERT_GE(pty.near, 0);
    {
        TerminalSession session(pty.near);
        {
            SCOPED_TRACE("after start");
            expect_program_modes(pty.modes(), pty.cooked);
        }
        session.set_restore_bytes("\x1b[m");
        session.restore();
        EXPECT_TRUE(same_modes(pty.modes(), pty.cooked)) << "after restore";
        EXPECT_EQ(pty.written(), "\x1b[m");
        session.restore();
        EXPECT_EQ(pty.written(), "") << "a second restore does nothing";

        // The user's modes changed while the terminal was given back are the ones kept.
        termios changed = pty.cooked;
        changed.c_lflag &= ~static_cast<tcflag_t>(ECHOE);
        tcsetattr(pty.near, TCSANOW, &changed);
        session.reassert_program_modes();
        {
            SCOPED_TRACE("after reassert_program_modes");
            expect_program_modes(pty.modes(), changed);
        }
        pty.cooked = changed;
    }
    EXPECT_TRUE(same_modes(pty.modes(), pty.cooked)) << "after the session's end";
    EXPECT_EQ(pty.written(), "\x1b[m");
}

// Each way a signal ends the program, in a child of the test: it must die of that signal
// with the terminal's modes and display put back.
TEST(TerminalSession, EndingSignalsRestoreTheTerminal) {
    struct Case {
        const char* name;
        int signal_number;
        // true: the signal is sent and answered at a wait; false: a fault raised at once.
        bool answered;
    };
    const Case cases[] = {
        {"SIGINT", SIGINT, true},   {"SIGTERM", SIGTERM, true}, {"SIGHUP", SIGHUP, true},
        {"SIGQUIT", SIGQUIT, true}, {"SIGUSR1", SIGUSR1, true}, {"SIGALRM", SIGALRM, true},
        {"SIGXCPU", SIGXCPU, true}, {"SIGPWR", SIGPWR, true},   {"SIGIO", SIGIO, true},
        {"SIGRTMIN", SIGRTMIN, true},
        {"SIGSEGV", SIGSEGV, false}, {"SIGABRT", SIGABRT, false}, {"SIGFPE", SIGFPE, false},
        {"SIGTRAP", SIGTRAP, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        ASSERT_GE(pty.near, 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            TerminalSession session(pty.near);
            session.set_restore_bytes("restored");
            if (!c.answered) raise(c.signal_number);
            kill(getpid(), c.signal_number);
            // Held back until the program looks at its signals.
            pollfd watch{session.signal_fd(), POLLIN, 0};
            poll(&watch, 1, 5000);
            if (const auto got = session.next_signal()) session.end_by_signal(*got);
            _exit(99);
        }
        const std::optional<int> ended = test::wait_for_child(child);
        ASSERT_TRUE(ended) << "the child did not end";
        const int status = *ended;
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal_number);
        EXPECT_TRUE(same_modes(pty.modes(), pty.cooked));
        EXPECT_EQ(pty.written(), "restored");
    }
}

// Ctrl-Z: the terminal is the user's while stopped, the program's again once continued.
TEST(TerminalSession, StopGivesTheTerminalBackUntilContinued) {
    Pty pty;
    ASSERT_GE(pty.near, 0);
    int report[2];
    int go_on[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(go_on), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A group of its own whose parent is outside it: a stop in an orphaned group would
        // be ignored.
        setpgid(0, 0);
        {
            TerminalSession session(pty.near);
            session.set_restore_bytes("given back");
            session.stop();
            const char done = 'c';
            if (write(report[1], &done, 1) != 1) _exit(98);
            if (!test::read_byte_within(go_on[0])) _exit(97);
        }
        _exit(0);
    }
    const std::optional<int> stopped = test::wait_for_child(child, WUNTRACED);
    ASSERT_TRUE(stopped) << "the child neither stopped nor ended";
    ASSERT_TRUE(WIFSTOPPED(*stopped));
    EXPECT_EQ(WSTOPSIG(*stopped), SIGTSTP);
    EXPECT_TRUE(same_modes(pty.modes(), pty.cooked)) << "while stopped";
    EXPECT_EQ(pty.written(), "given back");

    kill(child, SIGCONT);
    ASSERT_TRUE(test::read_byte_within(report[0])) << "the continued child did not report";
    {
        SCOPED_TRACE("continued");
        expect_program_modes(pty.modes(), pty.cooked);
    }
    const char end = 'e';
    ASSERT_EQ(write(go_on[1], &end, 1), 1);
    const std::optional<int> ended = test::wait_for_child(child);
    ASSERT_TRUE(ended) << "the child did not end";
    EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0);
    EXPECT_TRUE(same_modes(pty.modes(), pty.cooked)) << "after the end";
    for (const int fd : {report[0], report[1], go_on[0], go_on[1]}) close(fd);
}

// Standard error on a pipe that cannot be opened afresh (no /proc) and that nobody reads:
// a write there never waits past an ending signal, pending before the write or sent while it
// waits, and with a reader every byte still arrives; so too where no descriptor is left for
// the relay pipe that the writes go through. The child's answer comes within the limit that
// every ending signal keeps to, which a busy two-core machine keeps too.
TEST(TerminalSession, FullPipeThatCannotBeReopenedHoldsNoEndingSignal) {
    enum class Then { signal_pending, signal_while_waiting, reader_takes_it };
    struct Case {
        const char* what;
        Then then;
        bool descriptors_left;
    };
    const Case cases[] = {
        {"an ending signal pending", Then::signal_pending, true},
        {"an ending signal while it waits", Then::signal_while_waiting, true},
        {"a reader", Then::reader_takes_it, true},
        {"no descriptors left, an ending signal pending", Then::signal_pending, false},
        {"no descriptors left, a reader", Then::reader_takes_it, false},
    };
    constexpr int answer_limit_ms = 1000;
    // More than a pipe takes at once, so that it goes in parts.
    const std::string text(3 * PIPE_BUF + 17, 'e');
    constexpr int wrote_all = 10;
    constexpr int gave_up = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pty pty;
        ASSERT_GE(pty.near, 0);
        int pipe_ends[2];
        ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
        int ready[2];
        ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
        // Filled up through the test's own end, which is then left blocking as a shell's is.
        const int flags = fcntl(pipe_ends[1], F_GETFL);
        ASSERT_EQ(fcntl(pipe_ends[1], F_SETFL, flags | O_NONBLOCK), 0);
        std::size_t filled = 0;
        const std::string block(1024, 'f');
        for (ssize_t put = 0; (put = write(pipe_ends[1], block.data(), block.size())) > 0;) {
            filled += static_cast<std::size_t>(put);
        }
        ASSERT_EQ(fcntl(pipe_ends[1], F_SETFL, flags), 0);

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(pipe_ends[1], STDERR_FILENO);
            TerminalSession session(pty.near, [](int) {
                errno = ENOENT;
                return -1;
            });
            if (c.then == Then::signal_pending) raise(SIGTERM);
            if (!c.descriptors_left) {
                // The limit at the lowest free number: nothing more can be opened.
                const int lowest_free = dup(STDIN_FILENO);
                close(lowest_free);
                rlimit limit{};
                getrlimit(RLIMIT_NOFILE, &limit);
                limit.rlim_cur = static_cast<rlim_t>(lowest_free);
                if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(97);
            }
            const char started = 's';
            if (write(ready[1], &started, 1) != 1) _exit(98);
            _exit(session.write_out(TerminalSession::Output::standard_error, text) ? wrote_all : gave_up);
        }
        close(ready[1]);
        char started = 0;
        ASSERT_EQ(read(ready[0], &started, 1), 1);
        const auto from = std::chrono::steady_clock::now();
        std::string taken;
        if (c.then == Then::signal_while_waiting) kill(child, SIGTERM);
        if (c.then == Then::reader_takes_it) {
            char buffer[4096];
            while (taken.size() < filled + text.size()) {
                pollfd watch{pipe_ends[0], POLLIN, 0};
                if (poll(&watch, 1, test::wait_limit_ms) <= 0) break;
                const ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
                if (got <= 0) break;
                taken.append(buffer, static_cast<std::size_t>(got));
            }
        }
        const std::optional<int> ended = test::wait_for_child(child, 0, answer_limit_ms);
        const auto took = std::chrono::steady_clock::now() - from;
        ASSERT_TRUE(ended) << "the write still waited after " << answer_limit_ms << " ms";
        const int status = *ended;
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        if (c.then == Then::reader_takes_it) {
            EXPECT_EQ(WEXITSTATUS(status), wrote_all);
            EXPECT_EQ(taken, std::string(filled, 'f') + text);
        } else {
            EXPECT_EQ(WEXITSTATUS(status), gave_up);
            std::printf("[ figures  ] %s: %lld ms to the answer\n", c.what,
                        static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        }
        for (const int fd : {pipe_ends[0], pipe_ends[1], ready[0]}) close(fd);
    }
}

}  // namespace
}  // namespace zt
