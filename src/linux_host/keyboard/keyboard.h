// Standard input as DOS function 08h reads it: the keys of a terminal, decoded into the
// PC's codes, or the bytes of redirected input as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "keyboard/input_lookahead.h"
#include "keyboard/key_bytes.h"
#include "keyboard/key_decoder.h"
#include "keyboard/piped_text.h"

namespace zt {

class Keyboard {
public:
    // from_terminal: standard input is a terminal, whose bytes go through the key decoder.
    Keyboard(bool from_terminal, std::vector<KeySequence> sequences, int escape_delay_ms,
             int fd = 0);

    // The escape delay: ESCDELAY's milliseconds when it holds a sensible number.
    static int escape_delay_from(const char* setting);

    // Bytes that came from the terminal before the keyboard could read them.
    void typed_ahead(const std::string& bytes, int64_t now_ms);
    // An answer to a cursor position request may still come: it is not a key.
    void expect_late_cursor_report() { decoder_.expect_cursor_report(true); }
    // Whether that answer is still to come.
    bool cursor_report_due() const { return decoder_.cursor_report_due(); }

    // Whether Ctrl-L was typed since the last call: it asks for the screen again and is
    // never a key.
    bool take_redraw_request();

    // The next DOS byte, if one is ready by now; peek leaves it there.
    std::optional<uint8_t> take(int64_t now_ms);
    std::optional<uint8_t> peek(int64_t now_ms);
    // Whether the next DOS byte ready by now is a Ctrl-C, which is never a key; it stays
    // queued.
    bool break_next(int64_t now_ms);
    // Whether a Ctrl-C is among the DOS bytes ready by now, or, from redirected input,
    // among the bytes the input still holds behind them, however many. They stay where they
    // are, but for a pipe that is full: what its writer holds back is seen only once bytes
    // are taken out, so they are, into the queue of ready bytes (kept_bytes_max of them at
    // most; bytes beyond are looked at and dropped, whole keys at a time, as a PC's keyboard
    // drops the keys typed into a full buffer), up to pipe_bytes_per_look at each call.
    bool break_waiting(int64_t now_ms);
    static constexpr std::size_t kept_bytes_max = 1u << 20;
    static constexpr std::size_t pipe_bytes_per_look = 1u << 20;
    // Whether break_waiting looks into the input's bytes, which may come at any time.
    bool looks_ahead();
    // How many DOS bytes are queued (not counting a sequence still being decoded).
    std::size_t queued() const { return ready_.size(); }

    // Reads the input's next byte (call when it polls readable), and no more: what a key did
    // not use stays in the input, for the next program that reads it. False when nothing
    // more will ever come (the end of redirected input, or the terminal hung up).
    bool read_one_byte(int64_t now_ms);
    // Whether the next key is still to be read: none is queued, and the input has not ended.
    // A terminal's escape sequence counts as one key, read byte after byte.
    bool wants_bytes(int64_t now_ms);
    // Whether the input holds bytes not read yet, which stay there: keys typed ahead (or what
    // is left of a key), there to be read without a wait.
    bool input_waiting() const;

    // How many status reports the terminal gave since the last call (never keys).
    int take_status_reports() { return decoder_.take_status_reports(); }
    // Reads all the terminal holds now (up to kept_bytes_max keys queued), so that an answer
    // behind keys typed ahead is seen; those keys then wait here rather than in the terminal.
    void read_ahead(int64_t now_ms);

    // Whether the next DOS byte starts a key (the last one taken was no extended key's zero).
    bool at_key_start() const { return !taken_.scan_code_due(); }

    int fd() const { return fd_; }
    bool from_terminal() const { return from_terminal_; }
    bool at_end() const { return at_end_; }
    // When a pending escape sequence must be resolved, if one is pending.
    std::optional<int64_t> deadline() const;

private:
    void feed(const char* bytes, std::size_t count, int64_t now_ms);
    // Takes bytes out of a full pipe into the ready queue, as break_waiting says; tracker
    // stands after the bytes before them. Whether a Ctrl-C came.
    bool take_from_full_pipe(KeyByteTracker& tracker);

    bool from_terminal_;
    int fd_;
    KeyDecoder decoder_;
    // Redirected input's characters, in code page 437.
    PipedText piped_;
    // DOS bytes ready in order: the redirected input's bytes, or the keys decoded so far.
    std::deque<uint8_t> ready_;
    // How many of the ready bytes, from the first on, are known to hold no Ctrl-C, and
    // where the key bytes stand after them.
    std::size_t ready_clear_ = 0;
    KeyByteTracker ready_clear_end_;
    // A key taken out of a full pipe was dropped, and so is its scan code.
    bool dropping_key_ = false;
    // Where the bytes taken so far leave the next one: a scan code or the start of a key.
    KeyByteTracker taken_;
    InputLookahead lookahead_;
    bool at_end_ = false;
    bool redraw_requested_ = false;
};

}  // namespace zt
