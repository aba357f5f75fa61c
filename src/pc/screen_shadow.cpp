/*
 * Keeps a copy of the character and attribute bytes last taken as shown, and compares each new
 * screen with it to find what must be drawn. An update both reports the differences and stores the
 * new cells, so the caller has to draw every run it gets. While the copy is not valid, no cell
 * counts as equal.
 */
#include "pc/screen_shadow.h"

#include <algorithm>
#include <cstring>

namespace zt {

namespace {

constexpr uint8_t blank_char = 0x20;

void blank(std::span<uint8_t> cells) {
    for (std::size_t i = 0; i + 1 < cells.size(); i += 2) {
        cells[i] = blank_char;
        cells[i + 1] = attr_normal;
    }
}

}  // namespace

ScreenShadow::ScreenShadow() {
    assume_blank();
    // Alternating changed and unchanged cells give the most runs, 40 on each of 25 rows: 4000 / 4
    // = 1000, so update never has to grow the vector.
    runs_.reserve(screen_bytes / 4);
}

void ScreenShadow::assume_blank() {
    blank(cells_);
    valid_ = true;
}

void ScreenShadow::invalidate() { valid_ = false; }

// The result refers to runs_, which the next call clears and refills.
const std::vector<CellRun>& ScreenShadow::update(std::span<const uint8_t> screen, int first_row,
                                                 int last_row) {
    runs_.clear();
    first_row = std::max(first_row, 0);
    last_row = std::min(last_row, text_rows - 1);
    // A short screen or an empty row range leaves the copy and valid_ untouched.
    if (screen.size() < screen_bytes || first_row > last_row) return runs_;
    const std::size_t begin = first_row * row_bytes;
    const std::size_t length = (last_row - first_row + 1) * row_bytes;
    if (valid_ && std::memcmp(cells_.data() + begin, screen.data() + begin, length) == 0) {
        return runs_;
    }
    for (int row = first_row; row <= last_row; ++row) {
        const uint8_t* shown = cells_.data() + row * row_bytes;
        const uint8_t* wanted = screen.data() + row * row_bytes;
        if (valid_ && std::memcmp(shown, wanted, row_bytes) == 0) continue;
        int column = 0;
        while (column < text_columns) {
            const auto same = [&](int c) {
                return valid_ && shown[c * 2] == wanted[c * 2] &&
                       shown[c * 2 + 1] == wanted[c * 2 + 1];
            };
            if (same(column)) {
                ++column;
                continue;
            }
            const int start = column;
            while (column < text_columns && !same(column)) ++column;
            // If only columns 3, 4 and 6 differ, the row gives {row, 3, 2} and {row, 6, 1}.
            runs_.push_back({row, start, column - start});
        }
    }
    std::memcpy(cells_.data() + begin, screen.data() + begin, length);
    // The rows outside the update keep what they showed; the whole screen is known only
    // when every row was taken.
    if (!valid_ && first_row == 0 && last_row == text_rows - 1) valid_ = true;
    return runs_;
}

// valid_ stays as it was: moving unknown rows does not make them known.
void ScreenShadow::scroll_up() {
    std::memmove(cells_.data(), cells_.data() + row_bytes, screen_bytes - row_bytes);
    blank(std::span<uint8_t>(cells_).subspan(screen_bytes - row_bytes));
}

}  // namespace zt
