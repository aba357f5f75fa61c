// A terminal in process: a pty whose far end is libvterm. What a program writes to the pty's
// terminal side is fed to the emulator; what the emulator answers (a cursor position report)
// comes back to the program as input. Tests compare the emulator's cells with what the
// program meant to show; benchmarks count the bytes. Every wait here waits for something
// that must come (a mark written after the bytes, the program at its key wait, a screen),
// up to a limit that a busy two-core machine keeps to.
#pragma once

#include <atomic>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/bounded_waits.h"

struct VTerm;
struct VTermScreen;

namespace zt::test {

class EmulatedTerminal {
public:
    // utf8: whether the terminal takes its bytes as UTF-8 (else one byte a character);
    // wraps_at_once: the cursor goes to the next line as soon as the last column is written
    // (auto margins without the newline glitch), rather than at the next character.
    EmulatedTerminal(int columns, int rows, bool utf8 = true, bool wraps_at_once = false);
    ~EmulatedTerminal();
    EmulatedTerminal(const EmulatedTerminal&) = delete;
    EmulatedTerminal& operator=(const EmulatedTerminal&) = delete;

    // The pty's terminal side, for the program; and its far side.
    int terminal_fd() const { return terminal_fd_; }
    int far_fd() const { return far_fd_; }

    // Waits until the emulator has taken every byte written to the terminal side so far in
    // this process: a mark written after them has come through. False at the limit.
    bool catch_up(int timeout_ms = wait_limit_ms);
    // Waits until the emulator has taken every byte that any process has written to the
    // terminal side so far: the pty is read until a read finds nothing, which the kernel
    // answers only once the bytes it still passes between the two sides are through.
    bool drain(int timeout_ms = wait_limit_ms);
    // Feeds bytes to the emulator as if the program had written them (a shell's output).
    void feed(const std::string& bytes);
    // Types bytes on the terminal's keyboard; the rest is dropped once the program has made
    // no room for them for timeout_ms.
    void type(const std::string& bytes, int timeout_ms = wait_limit_ms);
    // The terminal stops taking what the program writes (a stalled link, a window nobody
    // reads), until resume(); what it types still goes to the program.
    void stall() { stalled_ = true; }
    void resume();
    // The terminal takes what the program writes at bytes_per_second at most, as over a
    // slow line (960 for 9600 baud), or as fast as it comes (0, the default). Its answers
    // follow the bytes they answer, as they would.
    void set_link_rate(int bytes_per_second);
    // The terminal answers no question from now on (a cursor position request among them),
    // as a pty that a script drives or an editor's shell buffer.
    void stop_answering() { answering_ = false; }
    // A new size, for the pty and the emulator, as when the user resizes the window.
    void resize(int columns, int rows);

    struct Cell {
        char32_t character = U' ';
        bool bold = false;
        bool blink = false;
        bool underline = false;
        bool reverse = false;
        // Colour numbers 0-255, or -1 for the terminal's own colour.
        int foreground = -1;
        int background = -1;
    };
    Cell cell(int row, int column) const;
    // A row's characters, trailing blanks trimmed, as UTF-8.
    std::string row_text(int row) const;
    int cursor_row() const;
    int cursor_column() const;
    bool cursor_visible() const;
    // The rendition that text written now would take (its character left blank).
    Cell pen() const;
    // Whether the alternate screen is shown.
    bool alternate_screen() const;
    // Whether the cursor keys send their application-mode strings (the keypad mode).
    bool cursor_keys_application() const;
    // The cursor's shape (a block until a program sets another) and whether it blinks.
    enum class CursorShape { block, underline, bar };
    CursorShape cursor_shape() const;
    bool cursor_blinks() const;
    // xterm's alternate scroll mode (1007: the mouse wheel sends the cursor keys on the
    // alternate screen), with xterm's save and restore of it; set_alternate_scroll is the
    // terminal's own setting, as its user gave it.
    bool alternate_scroll() const;
    void set_alternate_scroll(bool on);

    // Every byte the program wrote since the last take_written().
    std::string take_written();
    // Every byte written through the pty so far (the marks of catch_up() aside).
    std::size_t written_count() const;

    int columns() const { return columns_; }
    int rows() const { return rows_; }

private:
    void run_reader();
    // Reads and takes everything the pty holds, or what the link lets through by now:
    // whether a read found nothing more.
    bool read_all();
    // How many bytes the link lets through now.
    std::size_t link_credit();
    // record: the bytes came from the pty (not from feed()).
    void take_program_bytes(const char* bytes, std::size_t count, bool record);
    // A string sequence (OSC, APC, DCS...) complete: a mark is counted, any other passed on.
    void end_string_sequence(std::string& out, bool record);
    void answer();

    int columns_;
    int rows_;
    bool utf8_;
    bool wraps_at_once_;
    bool auto_wrap_ = true;
    std::string character_;
    int continuation_due_ = 0;
    int terminal_fd_ = -1;
    int far_fd_ = -1;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    bool cursor_visible_ = true;
    bool alternate_screen_ = false;
    CursorShape cursor_shape_ = CursorShape::block;
    bool cursor_blinks_ = true;
    bool alternate_scroll_ = false;
    bool alternate_scroll_saved_ = false;
    friend struct EmulatorCallbacks;
    enum class ParseState { text, escape, csi, string, string_escape };
    ParseState parse_state_ = ParseState::text;
    std::string sequence_;
    std::string last_character_ = " ";
    std::string written_;
    std::size_t written_total_ = 0;
    std::atomic<std::size_t> marks_sent_{0};
    std::atomic<std::size_t> marks_seen_{0};
    std::atomic<std::size_t> drains_asked_{0};
    std::atomic<std::size_t> drains_done_{0};
    // A byte here wakes the reader for a drain.
    int wake_fds_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> stalled_{false};
    std::atomic<int> link_rate_{0};
    double link_credit_ = 0;
    std::int64_t link_credit_at_us_ = 0;
    std::atomic<bool> answering_{true};
    std::thread reader_;
};

// A program started with the emulated terminal as its controlling terminal and its standard
// streams; ended by SIGTERM when the object goes.
class ProgramOnTerminal {
public:
    // environment: NAME=value entries, the whole environment of the program. input: the
    // program's standard input when not the terminal (a pipe's or a file's descriptor).
    ProgramOnTerminal(EmulatedTerminal& terminal, std::vector<std::string> argv,
                      std::vector<std::string> environment, const std::string& folder,
                      int input = -1);
    ~ProgramOnTerminal();
    ProgramOnTerminal(const ProgramOnTerminal&) = delete;
    ProgramOnTerminal& operator=(const ProgramOnTerminal&) = delete;

    // Waits until the program waits for input (blocked reading or polling) with every
    // byte it wrote taken by the terminal. False at the limit.
    bool wait_until_waiting(int timeout_ms = wait_limit_ms) const;
    // Whether the program is blocked reading or polling now.
    bool waiting_for_input() const;
    // The bytes the program has read so far, from its input and its files alike (0 when
    // that cannot be told). Keys typed reach the program's input a little after they are
    // typed: once it has read as many bytes more and its input holds none, it has them all.
    uint64_t bytes_read() const;
    // Sends the program a signal.
    void signal(int signal_number) const;
    // Whether the program is stopped (by Ctrl-Z, SIGTSTP).
    bool stopped() const;
    // Waits for the program's end: its exit code, or 128 + the signal that ended it; -1
    // when it has not ended by the limit (it is then killed).
    int wait_for_end(int timeout_ms = wait_limit_ms);
    pid_t pid() const { return pid_; }

private:
    EmulatedTerminal& terminal_;
    pid_t pid_ = -1;
};

// Whether the process is blocked reading or polling now.
bool blocked_waiting(pid_t pid);
// Whether the process is blocked polling with no time limit now.
bool blocked_polling_for_ever(pid_t pid);

}  // namespace zt::test
