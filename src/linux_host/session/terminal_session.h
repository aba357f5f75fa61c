// The terminal as the user had it, and the way back to it. One session per run: it takes
// the controlling terminal (keys unechoed, one at a time), holds back the signals that the
// program answers at its waits, and puts the terminal back on every way out: at the end,
// on a signal that ends the program, on a stop (Ctrl-Z) and on a crash.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "session/output_channel.h"

namespace zt {

class TerminalSession {
public:
    TerminalSession();
    // A session on the terminal already open on descriptor terminal; the standard streams
    // are left alone. Standard output and error are opened afresh for writing with reopen.
    explicit TerminalSession(int terminal,
                             OutputChannel::Reopen reopen = OutputChannel::reopen_through_link);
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

    // The places write_out writes to.
    enum class Output { screen, standard_output, standard_error };
    // Writes the bytes there. A terminal or a pipe that takes them slowly is waited for
    // while no ending signal is pending or taken (being answered); once one is, the output
    // still owed gets output_grace_ms in all, counted from the first write that finds the
    // signal. What is left then is dropped, with all later output to that place, and a
    // terminal's unsent output is dropped too, so that the restore bytes can follow at
    // once: only the screen is lost. False when the bytes were not all written.
    bool write_out(Output where, std::string_view bytes);
    // How many bytes write_out has written to the screen's terminal so far.
    uint64_t screen_bytes_sent() const { return screen_bytes_sent_; }
    // How many of them the system still holds for the terminal (TIOCOUTQ): those a serial
    // line has yet to send; a pty always says 0, whatever its reader has left.
    std::size_t screen_bytes_queued() const;
    // Whether output was dropped because of an ending signal: the program is to die of it.
    bool output_dropped() const { return output_dropped_; }
    // The first ending signal pending, taken; the others before it are passed over. For
    // the way out only.
    std::optional<int> take_ending_signal();

    static constexpr int64_t output_grace_ms = 250;

    // The bytes that undo what the program did to the terminal's display (attributes,
    // cursor, keypad, alternate screen); set again whenever the way of showing changes.
    void set_restore_bytes(std::string_view bytes);

    // Puts the terminal back as the user had it: the restore bytes, then the saved modes.
    // Safe inside a signal handler (at_crash: called from one, so nothing waits for a
    // signal); does nothing the second time until reassert_program_modes().
    void restore(bool at_crash = false) noexcept;
    // Sets the program's modes again after something else changed them: after the terminal
    // was given back, its modes as they are now become the ones to restore first; while it
    // is still the program's (stopped from outside, the shell meanwhile set its own), only
    // the program's modes are set.
    void reassert_program_modes();

    // Whether a signal that ends the program is pending, not yet answered; safe from any
    // thread and inside a signal handler.
    bool ending_signal_pending() const noexcept;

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
    OutputChannel& channel(Output where);
    // Writes the bytes to the channel as write_out says. essential: the restore bytes,
    // tried once more after a terminal that held the program had its unsent output dropped.
    bool send(OutputChannel& channel, const char* data, std::size_t size, bool essential,
              bool at_crash) noexcept;
    // Waits until fd takes bytes again: false when the grace time after an ending signal
    // has run out first.
    bool wait_to_send(int fd, bool at_crash) noexcept;
    // Which kinds of the watched signals are pending.
    void pending_signals(bool& ending, bool& answered) const noexcept;
    void take_terminal();
    void set_program_modes();
    // Takes the terminal of the standard streams as the screen, where there is no
    // controlling terminal.
    void adopt_standard_terminal();
    // Whether fd is the terminal that shows the screen.
    bool shows_screen(int fd) const;

    int tty_fd_ = -1;
    // The device of the screen's terminal, where it is not the controlling terminal.
    std::optional<dev_t> screen_device_;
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

    // The screen's terminal, on the session's own description; standard output and error,
    // opened when first written (either may be the screen's terminal, then written there).
    struct StandardOutput {
        bool looked_at = false;
        // The screen's terminal, written through screen_.
        bool is_screen = false;
        OutputChannel channel;
    };
    OutputChannel screen_;
    std::array<StandardOutput, 2> standard_{};
    OutputChannel::Reopen reopen_ = OutputChannel::reopen_through_link;
    bool output_dropped_ = false;
    uint64_t screen_bytes_sent_ = 0;
    // An ending signal was taken from the signal descriptor: no longer pending, it is being
    // answered, and the program is on its way out.
    std::atomic<bool> ending_signal_taken_{false};
    // When the output still owed is dropped; 0 while no ending signal has been found.
    std::atomic<int64_t> give_up_at_ms_{0};

    int signal_fd_ = -1;
    sigset_t watched_{};
    // The watched signals that end the program.
    sigset_t ending_{};
    sigset_t mask_at_start_{};
};

}  // namespace zt
