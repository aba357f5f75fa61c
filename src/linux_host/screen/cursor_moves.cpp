/*
 * Builds the possible byte strings for a cursor move and keeps the shortest, the earlier one on a
 * tie. between begins with the absolute address, which needs no known start, and tries a move
 * within the line or line feeds downwards against it.
 */
#include "screen/cursor_moves.h"

#include <algorithm>

namespace zt {

namespace {

void take_shorter(std::string& best, std::string other) {
    if (other.size() < best.size()) best = std::move(other);
}

}  // namespace

std::size_t CursorMoves::cost(const std::string& bytes, bool newline_returns) {
    if (!newline_returns) return bytes.size();
    return bytes.size() + static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

std::string CursorMoves::from_margin(int column) const {
    std::string out = entry_.strings().cr;
    if (column > 0) out += entry_.cuf(column);
    return out;
}

std::string CursorMoves::along_line(std::optional<int> from_column, int column) const {
    if (from_column == column) return {};
    std::string best = from_margin(column);
    const std::string absolute = entry_.hpa(column);
    if (!absolute.empty()) take_shorter(best, absolute);
    // Relative steps need a known column; the candidates above do not.
    if (from_column && column > *from_column) take_shorter(best, entry_.cuf(column - *from_column));
    const std::string& left = entry_.strings().cub1;
    if (from_column && column == *from_column - 1 && !left.empty()) take_shorter(best, left);
    return best;
}

std::string CursorMoves::between(const std::optional<CursorPlace>& from, int row, int column,
                                 bool newline_returns) const {
    std::string best = entry_.address(row, column);
    if (!from) return best;
    if (from->row == row) {
        take_shorter(best, from->waiting ? from_margin(column) : along_line(from->column, column));
    } else if (row > from->row && row - from->row <= most_line_feeds) {
        const std::string feeds(static_cast<std::size_t>(row - from->row), '\n');
        std::string down;
        if (newline_returns) {
            // The returned carriage puts the cursor in column 0, whatever column it left.
            down = feeds + along_line(0, column);
        } else if (from->waiting) {
            // The carriage return comes first to end the waiting state, so the feeds start from a
            // known place.
            down = entry_.strings().cr + feeds + along_line(0, column);
        } else {
            down = feeds + along_line(from->column, column);
        }
        // Where feeds return the carriage, two feeds to column 0 count as 4 bytes and do not
        // replace a 4-byte address.
        if (cost(down, newline_returns) < cost(best, newline_returns)) best = std::move(down);
    }
    return best;
}

}  // namespace zt
