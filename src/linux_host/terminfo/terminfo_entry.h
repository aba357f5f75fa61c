// The terminal's terminfo entry, read once at start: the strings the back end writes (their
// padding dropped, since the bytes go out without the terminfo library), the entry's flags
// and numbers, and what the terminal sends for the extended keys. Nothing of the terminfo
// library stays loaded once the entry is read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "terminfo/key_sequences.h"

namespace zt {

class TerminfoEntry {
public:
    // The entry of the terminal type term (TERM); when term names none, or one that cannot
    // place the cursor, the entry of a plain type that every terminal can stand for.
    // Nothing when neither loads. tty: the terminal, for the entry's size queries.
    static std::optional<TerminfoEntry> load(const char* term, int tty);

    // The type whose entry this is.
    const std::string& name() const { return name_; }

    // The strings without parameters; each is empty where the terminal lacks it.
    struct Strings {
        std::string sgr0, bold, blink, underline, reverse;
        std::string civis, cnorm;
        std::string cr, home, cub1, cuf1, cuu1;
        std::string el, ed, clear;
        std::string ind, ri, dl1, il1;
        std::string smcup, rmcup, smkx, rmkx, smam, rmam;
        std::string u7;
    };
    const Strings& strings() const { return strings_; }

    // Auto margins: writing the last column moves the cursor on.
    bool auto_margins() const { return auto_margins_; }
    // The newline glitch: after the last column the cursor waits there for the next character.
    bool eats_newline() const { return eats_newline_; }
    // The cursor goes to the next row as soon as the last column is written.
    bool wraps_at_once() const { return auto_margins_ && !eats_newline_; }
    // How many colours setaf and setab take (0 without them).
    int colours() const { return colours_; }

    // The parametrised strings, formatted; each is empty where the terminal lacks it.
    std::string cup(int row, int column) const;
    // The cursor placed anywhere: home for the top left corner, else cup.
    std::string address(int row, int column) const;
    std::string hpa(int column) const;
    // The cursor up, in the counted form, which stops at the screen's top (the single one,
    // repeated, only where that is missing: on some terminals it scrolls there).
    std::string cuu(int count) const;
    std::string csr(int top, int bottom) const;
    // The cursor right, lines deleted or inserted at the cursor's row, and the screen (or its
    // scroll region) scrolled up or down: the shorter of the counted form and the single one
    // repeated.
    std::string cuf(int count) const;
    std::string dl(int count) const;
    std::string il(int count) const;
    std::string indn(int count) const;
    std::string rin(int count) const;
    std::string setaf(int colour) const;
    std::string setab(int colour) const;

    // What the terminal sends for each extended key, terminfo's order.
    const std::vector<KeySequence>& key_sequences() const { return keys_; }

    // What the terminal takes beyond the standard strings, from its entry's extensions or
    // known of its type. The cursor in a style (DECSCUSR's numbers; 0, the terminal's own):
    // Ss, or DECSCUSR itself for the types known to take it; empty where neither.
    std::string cursor_style(int style) const;
    // xterm's alternate scroll mode, in which the mouse wheel sends the cursor keys on the
    // alternate screen without the program taking the mouse: the bytes that keep the
    // terminal's own setting and turn it on, that turn it on again, and that put the kept
    // setting back; empty where the type has no such mode (many terminals do it anyway).
    struct WheelKeys {
        std::string keep_and_set, set, restore;
    };
    const WheelKeys& wheel_keys() const { return wheel_keys_; }

private:
    TerminfoEntry() = default;
    void read_loaded(const std::string& name);
    std::string format(const std::string& capability, int first, int second = 0) const;

    std::string name_;
    Strings strings_;
    bool auto_margins_ = false;
    bool eats_newline_ = false;
    int colours_ = 0;
    // The raw parametrised strings, given to the formatter as they are.
    std::string cup_, hpa_, cuf_, cuu_, csr_, dl_, il_, indn_, rin_, setaf_, setab_, ss_;
    WheelKeys wheel_keys_;
    std::vector<KeySequence> keys_;
};

}  // namespace zt
