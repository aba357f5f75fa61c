#include "session/terminal_session.h"

#include "machine/clock.h"
#include "machine/interrupted_calls.h"
#include "machine/mapped_view.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace zt {

namespace {

// Signals that end the program at its next wait, once the terminal is restored: every one
// whose default is to end the process (the real-time ones too, added where they are
// watched), but for the faults below, SIGKILL, and the two that are ignored: SIGPIPE and
// SIGXFSZ.
constexpr int ending_signals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1,
                                  SIGUSR2, SIGALRM,   SIGXCPU, SIGVTALRM, SIGPROF,
                                  SIGIO,   SIGPWR,
#ifdef SIGSTKFLT
                                  SIGSTKFLT,
#endif
};
// Signals the program answers at its waits without ending.
constexpr int answered_signals[] = {SIGTSTP, SIGCONT, SIGWINCH};
// Faults that end the program wherever it is; the terminal is restored on the way. A trap
// (a breakpoint instruction) is one: raised by the processor, it cannot wait for a wait.
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
// How often a write that waits for its reader looks again whether an ending signal came,
// while an answered signal keeps the signal descriptor ready.
constexpr int answered_signal_recheck_ms = 50;

// The session a crash handler restores. A signal handler is given nothing but the signal,
// so this is the one place where the session is reachable from outside its owner.
std::atomic<TerminalSession*> crash_session{nullptr};

void on_crash(int signal_number) {
    if (TerminalSession* session = crash_session.load()) session->restore(true);
    // The handler was reset to the default action when it was entered.
    raise(signal_number);
}


// Keys one at a time, unechoed, Enter as CR, Ctrl-S and Ctrl-Q as keys; Ctrl-C, Ctrl-Z
// and Ctrl-\ still raise their signals; output is left as it was.
termios program_modes(termios modes) {
    modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    return modes;
}

// Whether fd is the controlling terminal: a terminal belongs to one session at most, and
// the controlling one to this process's session. (The device that /dev/tty opens is not
// the terminal's own device, so their numbers cannot be compared.)
bool is_controlling_terminal(int fd) {
    const pid_t session = getsid(0);
    return isatty(fd) != 0 && session >= 0 && tcgetsid(fd) == session;
}

// The device of the terminal open on fd; nothing where fd is no terminal.
std::optional<dev_t> terminal_device(int fd) {
    struct stat st {};
    if (isatty(fd) == 0 || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
    return st.st_rdev;
}

// Raises a signal with its default action and unblocked, as if no handler had been set.
void raise_by_default(int signal_number) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal_number, &fallback, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal_number);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
    raise(signal_number);
}

}  // namespace

TerminalSession::TerminalSession() {
    watch_signals();
    // A description of the program's own, so that it may be set not to block: a terminal
    // that takes nothing must not hold the program past its waits.
    tty_fd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    screen_ = OutputChannel::borrowed(tty_fd_, true);
    stdin_is_terminal_ = isatty(STDIN_FILENO) != 0;
    const bool stdout_is_terminal = isatty(STDOUT_FILENO) != 0;
    if (tty_fd_ < 0) adopt_standard_terminal();
    if (screen_device_) {
        stdout_is_screen_ = stdout_is_terminal && shows_screen(STDOUT_FILENO);
        stdin_separate_ = stdin_is_terminal_ && !shows_screen(STDIN_FILENO);
        tty_modes_saved_ = tcgetattr(tty_fd_, &tty_modes_) == 0;
    } else if (tty_fd_ >= 0) {
        tty_modes_saved_ = tcgetattr(tty_fd_, &tty_modes_) == 0;
        stdout_is_screen_ = stdout_is_terminal && is_controlling_terminal(STDOUT_FILENO);
        stdin_separate_ = stdin_is_terminal_ && !is_controlling_terminal(STDIN_FILENO);
    } else {
        stdin_separate_ = stdin_is_terminal_;
    }
    stdout_is_other_terminal_ = stdout_is_terminal && !stdout_is_screen_;
    if (stdin_separate_) stdin_modes_saved_ = tcgetattr(STDIN_FILENO, &stdin_modes_) == 0;
    take_terminal();
}

TerminalSession::TerminalSession(int terminal, OutputChannel::Reopen reopen) : reopen_(reopen) {
    watch_signals();
    // Opened afresh, as /dev/tty is, for a description of the session's own; a copy of the
    // descriptor where that is refused, whose writes wait as they would.
    const std::string self = "/proc/self/fd/" + std::to_string(terminal);
    tty_fd_ = open(self.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (tty_fd_ < 0) tty_fd_ = fcntl(terminal, F_DUPFD_CLOEXEC, 0);
    screen_ = OutputChannel::borrowed(tty_fd_, true);
    if (tty_fd_ >= 0) tty_modes_saved_ = tcgetattr(tty_fd_, &tty_modes_) == 0;
    take_terminal();
}

void TerminalSession::adopt_standard_terminal() {
    // Started on a terminal that is not the controlling one of its session (as su -c and
    // setsid start a command): the terminal of standard output, else of standard input,
    // shows the screen. Keys and answers are read from standard input where it is that
    // terminal, a description that surely reads.
    const bool out = isatty(STDOUT_FILENO) != 0;
    if (!out && !stdin_is_terminal_) return;
    const int shown = out ? STDOUT_FILENO : STDIN_FILENO;
    const std::optional<dev_t> device = terminal_device(shown);
    if (!device) return;
    const bool same_input = stdin_is_terminal_ && terminal_device(STDIN_FILENO) == device;
    tty_fd_ = fcntl(same_input ? STDIN_FILENO : shown, F_DUPFD_CLOEXEC, 0);
    if (tty_fd_ < 0) return;
    screen_device_ = device;
    // Opened afresh where the terminal lets this user open it, else written as any shared
    // terminal is: never a write that can wait.
    screen_ = OutputChannel::shared(shown, reopen_);
}

bool TerminalSession::shows_screen(int fd) const {
    if (tty_fd_ < 0) return false;
    if (!screen_device_) return is_controlling_terminal(fd);
    return terminal_device(fd) == screen_device_;
}

void TerminalSession::watch_signals() {
    sigemptyset(&ending_);
    for (const int s : ending_signals) sigaddset(&ending_, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&ending_, s);
    watched_ = ending_;
    for (const int s : answered_signals) sigaddset(&watched_, s);
    sigprocmask(SIG_BLOCK, &watched_, &mask_at_start_);
    signal_fd_ = signalfd(-1, &watched_, SFD_NONBLOCK | SFD_CLOEXEC);
    // A reader that went away shows as a failed write, not as the end of the program; so
    // does a file that reached the size limit, which the program reports as a full disk.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

void TerminalSession::take_terminal() {
    crash_session.store(this);
    struct sigaction crash {};
    crash.sa_handler = on_crash;
    sigemptyset(&crash.sa_mask);
    crash.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (const int s : crash_signals) {
        // A fault of a file's bytes shown in place, made shorter meanwhile, is no crash: the
        // handler for those stays in front.
        if (s == SIGBUS) {
            set_sigbus_action(crash);
        } else {
            sigaction(s, &crash, nullptr);
        }
    }

    set_program_modes();
    restored_.store(false);
}

TerminalSession::~TerminalSession() {
    restore();
    TerminalSession* self = this;
    crash_session.compare_exchange_strong(self, nullptr);
    if (signal_fd_ >= 0) close(signal_fd_);
    if (tty_fd_ >= 0) close(tty_fd_);
    sigprocmask(SIG_SETMASK, &mask_at_start_, nullptr);
}

// At once: the output modes stay as they are, so nothing written before needs to drain
// first, and a terminal that takes no output must not hold the program here.
void TerminalSession::set_program_modes() {
    if (tty_fd_ >= 0 && tty_modes_saved_) {
        const termios modes = program_modes(tty_modes_);
        tcsetattr(tty_fd_, TCSANOW, &modes);
    }
    if (stdin_separate_ && stdin_modes_saved_) {
        const termios modes = program_modes(stdin_modes_);
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    }
}

void TerminalSession::set_restore_bytes(std::string_view bytes) {
    const int next = 1 - restore_active_.load();
    const std::size_t length = std::min(bytes.size(), restore_capacity);
    std::memcpy(restore_bytes_[next].data(), bytes.data(), length);
    restore_lengths_[next] = length;
    restore_active_.store(next);
}

OutputChannel& TerminalSession::channel(Output where) {
    if (where == Output::screen) return screen_;
    const int fd = where == Output::standard_output ? STDOUT_FILENO : STDERR_FILENO;
    StandardOutput& out = standard_[where == Output::standard_output ? 0 : 1];
    if (!out.looked_at) {
        out.looked_at = true;
        out.is_screen = shows_screen(fd);
        if (!out.is_screen) out.channel = OutputChannel::shared(fd, reopen_);
    }
    return out.is_screen ? screen_ : out.channel;
}

bool TerminalSession::write_out(Output where, std::string_view bytes) {
    OutputChannel& out = channel(where);
    if (&out == &screen_) screen_bytes_sent_ += bytes.size();
    return send(out, bytes.data(), bytes.size(), false, false);
}

std::size_t TerminalSession::screen_bytes_queued() const {
    int queued = 0;
    if (tty_fd_ < 0 || ioctl(tty_fd_, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
    return static_cast<std::size_t>(queued);
}

bool TerminalSession::send(OutputChannel& out, const char* data, std::size_t size,
                           bool essential, bool at_crash) noexcept {
    if (out.given_up && !essential) return false;
    bool last_try = out.given_up;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = retry_interrupted([&] { return out.put_some(data + done, size - done); });
        if (put > 0) {
            done += static_cast<std::size_t>(put);
            continue;
        }
        const bool full = put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (!full || last_try) return false;
        if (wait_to_send(out.fd(), at_crash)) continue;
        out.given_up = true;
        output_dropped_ = true;
        out.drop_unsent();
        if (!essential) return false;
        last_try = true;
    }
    return true;
}

void TerminalSession::pending_signals(bool& ending, bool& answered) const noexcept {
    ending = false;
    answered = false;
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0) return;
    for (int s = 1; s < NSIG; ++s) {
        if (sigismember(&pending, s) != 1) continue;
        if (sigismember(&ending_, s) == 1) {
            ending = true;
        } else if (sigismember(&watched_, s) == 1) {
            answered = true;
        }
    }
}

bool TerminalSession::ending_signal_pending() const noexcept {
    bool ending = false;
    bool answered = false;
    pending_signals(ending, answered);
    return ending;
}

bool TerminalSession::wait_to_send(int fd, bool at_crash) noexcept {
    for (;;) {
        bool ending = false;
        bool answered = false;
        pending_signals(ending, answered);
        ending = ending || at_crash || ending_signal_taken_.load();
        int timeout = -1;
        if (ending) {
            const int64_t now = monotonic_milliseconds();
            int64_t unset = 0;
            give_up_at_ms_.compare_exchange_strong(unset, now + output_grace_ms);
            const int64_t left = give_up_at_ms_.load() - now;
            if (left <= 0) return false;
            timeout = static_cast<int>(left);
        } else if (answered) {
            // It stays pending until the next wait answers it, and the signal descriptor
            // ready with it: the descriptor cannot tell of an ending signal meanwhile.
            timeout = answered_signal_recheck_ms;
        }
        pollfd watch[2] = {{fd, POLLOUT, 0}, {ending || answered ? -1 : signal_fd_, POLLIN, 0}};
        const int ready = poll(watch, 2, timeout);
        // Writable, or an error or hang-up, which the next write tells.
        if ((ready > 0 && watch[0].revents != 0) || (ready < 0 && errno != EINTR)) return true;
    }
}

std::optional<int> TerminalSession::take_ending_signal() {
    while (const auto signal_number = next_signal()) {
        if (sigismember(&ending_, *signal_number) == 1) return signal_number;
    }
    return std::nullopt;
}

void TerminalSession::restore(bool at_crash) noexcept {
    if (restored_.exchange(true)) return;
    const int active = restore_active_.load();
    if (tty_fd_ >= 0) {
        send(screen_, restore_bytes_[active].data(), restore_lengths_[active], true, at_crash);
    }
    // At once: a crash must not wait for output the terminal holds back.
    if (tty_fd_ >= 0 && tty_modes_saved_) tcsetattr(tty_fd_, TCSANOW, &tty_modes_);
    if (stdin_separate_ && stdin_modes_saved_) tcsetattr(STDIN_FILENO, TCSANOW, &stdin_modes_);
}

void TerminalSession::reassert_program_modes() {
    if (!restored_.load()) {
        // Still ours (stopped from outside): the shell may have changed the modes meanwhile.
        set_program_modes();
        return;
    }
    if (tty_fd_ >= 0) tty_modes_saved_ = tcgetattr(tty_fd_, &tty_modes_) == 0;
    if (stdin_separate_) stdin_modes_saved_ = tcgetattr(STDIN_FILENO, &stdin_modes_) == 0;
    set_program_modes();
    restored_.store(false);
}

std::optional<int> TerminalSession::next_signal() {
    if (signal_fd_ < 0) return std::nullopt;
    signalfd_siginfo info{};
    const ssize_t got = retry_interrupted([&] { return read(signal_fd_, &info, sizeof info); });
    if (got != static_cast<ssize_t>(sizeof info)) return std::nullopt;
    const int signal_number = static_cast<int>(info.ssi_signo);
    if (sigismember(&ending_, signal_number) == 1) ending_signal_taken_.store(true);
    return signal_number;
}

void TerminalSession::end_by_signal(int signal_number) {
    restore();
    raise_by_default(signal_number);
    // Only a signal whose default is to be ignored comes back here.
    _exit(128 + signal_number);
}

void TerminalSession::stop() {
    restore();
    raise_by_default(SIGTSTP);
    // Continued.
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, SIGTSTP);
    sigprocmask(SIG_BLOCK, &one, nullptr);
    reassert_program_modes();
}

}  // namespace zt
