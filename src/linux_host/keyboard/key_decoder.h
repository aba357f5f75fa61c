// Turns the bytes a terminal sends into the bytes DOS function 08h gives: an ordinary key
// as its code, an extended key as 0 and its scan code. Pure: bytes and times in, keys out.
//
// What it gives besides the key sequences:
// - A lone Esc (nothing follows within the escape delay) is 27. Esc and a printable ASCII
//   byte within the delay is that key typed with Alt, as the PC gives it: an extended key
//   (Alt-X is 0 and 45); so is Esc [ or Esc O with nothing after it within the delay. Esc and
//   any other byte is 27 and then that byte. Esc and a key's sequence is that key with Alt.
// - The terminal's status report (Esc [ 0 n, its answer to a status request) is no key: it
//   is counted. An unknown but complete CSI sequence (Esc [ parameters final) is swallowed whole. The
//   modifier forms (Esc [1;5A, Esc [3;2~, Esc [1;2P, Esc O5D) give the PC's code of the key
//   with Ctrl or Alt (Ctrl-Left 115, Alt-Up 152, Ctrl-F1 94; Alt before Ctrl, as the BIOS
//   takes them) or, with Shift alone, the navigation key itself and a function key's shifted
//   code; a key with no such code on the PC gives nothing. rxvt's forms (Esc [ a, Esc O a,
//   Esc [ 7 $, Esc [ 7 ^, Esc [ 7 @) are the same keys with Shift, Ctrl, or both. A CSI or
//   SS3 sequence cut off by the delay after its third byte, or broken off by a byte that no
//   sequence has there (a control byte, Esc), is dropped, and that byte is taken anew.
// - Keypad keys in application mode (Esc O k, Esc O m, Esc O p ...) give the characters
//   the keypad shows ('+', '-', '0' ...), Esc O M gives Enter (13), as a PC keypad with
//   Num Lock on does: whatever a terminfo entry names them (xterm's ka1 is Esc O w, putty's
//   Esc O q), they are never Home, End, PgUp, PgDn or the keypad's 5.
// - CR is 13 (Enter); DEL (127) is 8, as a PC's Backspace gives; byte 0 (Ctrl-@, Ctrl-Space)
//   is 0 and then 3, the extended key that a PC gives for Ctrl-2; other control bytes
//   (Ctrl-C as 3 among them) are passed on as they are.
// - Typed characters outside ASCII are decoded as the TypedEncoding says (UTF-8 unless told
//   otherwise) and become their code page 437 byte, or are dropped when it has none; bytes
//   that do not decode are dropped.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "text/cp437.h"
#include "text/utf8_reader.h"
#include "pc_services/keys.h"
#include "terminfo/key_sequences.h"

namespace zt {

class KeyDecoder {
public:
    // sequences: what the terminal sends for each extended key (terminfo's and the common
    // variants); escape_delay_ms: how long a lone Esc waits for the rest of a sequence.
    // Only sequences that start with Esc and have a second byte are used (a terminfo entry
    // such as kcub1=^H or kcud1=^J would otherwise take Backspace or Ctrl-J away); when two
    // entries have the same bytes the earlier one wins, so pass terminfo's first.
    // Typed text is taken as UTF-8.
    KeyDecoder(std::vector<KeySequence> sequences, int escape_delay_ms);
    // The same, with typed characters outside ASCII decoded as typed says
    // (typed_encoding_of_locale() gives the one of the current locale).
    KeyDecoder(std::vector<KeySequence> sequences, int escape_delay_ms, const TypedEncoding& typed);

    // The common sequences of ANSI terminals (both ESC [ and ESC O forms, the Home/End variants).
    static std::vector<KeySequence> common_sequences();

    // A byte from the terminal, at a time in milliseconds. A byte that arrives at or
    // before deadline() continues a pending sequence.
    void feed(uint8_t byte, int64_t now_ms);
    // Decoded DOS bytes ready by now (a pending Esc resolves once its delay has passed,
    // that is when now_ms has reached deadline()).
    std::optional<uint8_t> next(int64_t now_ms);
    // When a pending partial sequence must be resolved, if one is pending.
    std::optional<int64_t> deadline() const;
    // How many status reports came since the last call.
    int take_status_reports();
    // How many decoded DOS bytes wait to be taken with next().
    std::size_t ready() const { return ready_.size(); }

    // Whether the terminal's answer to a cursor position request (Esc [ row ; column R) may
    // still come: the next one is taken for it, not for a key (Esc [ 1 ; 5 R is Ctrl-F3 too).
    void expect_cursor_report(bool due) { cursor_report_due_ = due; }
    bool cursor_report_due() const { return cursor_report_due_; }

private:
    void handle(uint8_t byte, int64_t now_ms);
    void step_escape();
    void resolve_escape();
    void restart_after_escape(std::size_t from);
    void typed(uint8_t byte);
    void put_key(uint8_t byte);
    void put_extended(uint8_t scan_code);
    // The key's PC code with the modifiers of an xterm-style parameter (1 none, 2 Shift, 3
    // Alt, 5 Ctrl and their sums), and Alt when an Esc came before its sequence.
    void put_modified(uint8_t scan_code, int modifiers = 1);
    // The lone Esc of a sequence that came to nothing (two, when an Esc came before it).
    void put_escape();
    // Esc and a printable byte pending: Alt with that byte's key, given; false otherwise.
    bool put_alt_key();
    const KeySequence* exact(const std::string& bytes) const;
    bool continues(const std::string& bytes) const;
    bool modified_key(const std::string& csi);
    // rxvt's modified forms of a CSI key without a modifier parameter (Esc [ a, Esc [ 7 $):
    // params and final of the sequence.
    bool rxvt_modified_key(const std::string& params, char final);

    std::vector<KeySequence> sequences_;
    int escape_delay_ms_;
    TypedEncoding typed_;
    // The escape sequence being gathered, and when its last byte came.
    std::string pending_;
    int64_t pending_since_ = 0;
    // An Esc came before the pending sequence: the key it gives is typed with Alt.
    bool alt_before_ = false;
    // A typed UTF-8 character being gathered.
    Utf8Reader utf8_;
    std::deque<uint8_t> ready_;
    int status_reports_ = 0;
    bool cursor_report_due_ = false;
};

}  // namespace zt
