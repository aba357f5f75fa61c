// The terminal as the user had it, and the way back to it. One session per run: it takes
// the controlling terminal (keys unechoed, one at a time), holds back the signals that the
// program answers at its waits, and puts the terminal back on every way out: at the end,
// on a signal that ends the program, on a stop (Ctrl-Z) and on a crash.
#pragma once

#include <signal.h>
#include <termios.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>
#include <string_view>

namespace zt {

class TerminalSession {
public:
    TerminalSession();
    // A session on the terminal already open on descriptor terminal; the standard streams
    // are left alone.
    explicit TerminalSession(int terminal);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // The controlling terminal, -1 when the program has none.
    int tty() const { return tty_fd_; }
    bool stdin_is_terminal() const { return stdin_is_terminal_; }
    // Whether standard output is the terminal that shows the screen.
    bool stdout_is_screen() const { return stdout_is_screen_; }
    // Whether standard output is some other terminal.
    bool stdout_is_other_terminal() const { return stdout_is_other_terminal_; }

    // The bytes that undo what the program did to the terminal's display (attributes,
    // cursor, keypad, alternate screen); set again whenever the way of showing changes.
    void set_restore_bytes(std::string_view bytes);

    // Puts the terminal back as the user had it: the restore bytes, then the saved modes.
    // Safe inside a signal handler; does nothing the second time until
    // reassert_program_modes().
    void restore() noexcept;
    // Sets the program's modes again after something else changed them: after the terminal
    // was given back, its modes as they are now become the ones to restore first; while it
    // is still the program's (stopped from outside, the shell meanwhile set its own), only
    // the program's modes are set.
    void reassert_program_modes();

    // Signals that the program answers at its waits, one at a time; -1 when none is there.
    int signal_fd() const { return signal_fd_; }
    std::optional<int> next_signal();
    // Ends the program of a signal, as its default action does, after restoring.
    [[noreturn]] void end_by_signal(int signal_number);
    // Gives the terminal back and stops (Ctrl-Z); returns once continued, with the
    // terminal taken again.
    void stop();

private:
    void watch_signals();
    void take_terminal();
    void set_program_modes();

    int tty_fd_ = -1;
    bool stdin_is_terminal_ = false;
    bool stdout_is_screen_ = false;
    bool stdout_is_other_terminal_ = false;
    // Standard input is a terminal other than the controlling one: its modes are set too.
    bool stdin_separate_ = false;
    termios tty_modes_{};
    termios stdin_modes_{};
    bool tty_modes_saved_ = false;
    bool stdin_modes_saved_ = false;
    std::atomic<bool> restored_{true};

    // Two buffers for the restore bytes, so that a crash while one is being written finds
    // the other complete.
    static constexpr std::size_t restore_capacity = 512;
    std::array<std::array<char, restore_capacity>, 2> restore_bytes_{};
    std::array<std::size_t, 2> restore_lengths_{};
    std::atomic<int> restore_active_{0};

    int signal_fd_ = -1;
    sigset_t watched_{};
    sigset_t mask_at_start_{};
};

}  // namespace zt
