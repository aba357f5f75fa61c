// Where the terminal's cursor stands as far as the bytes written tell, and the fewest bytes
// that move it elsewhere with the moves the terminal has (an address, a column, a carriage
// return, line feeds, steps to the right or left).
#pragma once

#include <optional>
#include <string>

#include "terminfo/terminfo_entry.h"

namespace zt {

struct CursorPlace {
    int row = 0;
    int column = 0;
    // The last column was just written on a terminal with the newline glitch: the cursor
    // waits there for the next character, and only a carriage return or an address is
    // sure to move it.
    bool waiting = false;

    friend bool operator==(const CursorPlace&, const CursorPlace&) = default;
};

class CursorMoves {
public:
    explicit CursorMoves(const TerminfoEntry& entry) : entry_(entry) {}

    // Line feeds cost a byte each; past a few of them an address is never longer.
    static constexpr int most_line_feeds = 8;

    // From a place (or none known) to a row and column of the screen. newline_returns: a
    // line feed also returns the carriage (the terminal driver adds the carriage return).
    std::string between(const std::optional<CursorPlace>& from, int row, int column,
                        bool newline_returns) const;
    // Along the cursor's line, from a column (or none known) to another: for a line whose
    // row on the screen is not known.
    std::string along_line(std::optional<int> from_column, int column) const;

    // The bytes that reach the terminal for bytes written: the driver adds a carriage return
    // before each line feed where newline_returns.
    static std::size_t cost(const std::string& bytes, bool newline_returns);

private:
    // From the line's first column.
    std::string from_margin(int column) const;

    const TerminfoEntry& entry_;
};

}  // namespace zt
