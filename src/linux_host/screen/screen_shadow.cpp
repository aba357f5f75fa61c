/*
 * Compares a wanted screen with a copy of the cells last taken as shown, and gives the runs that
 * differ. Each row also has a state, and a row that is not known counts as different in every
 * cell, whatever the copy holds. update stores the wanted rows as shown at once, so its caller has
 * to send the runs it gets. all_known_ sums up the row states for the quick block comparisons, so
 * code that changes a state must keep it in step.
 */
#include "screen/screen_shadow.h"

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

ScreenShadow::ScreenShadow(int rows)
    : rows_(rows), cells_(static_cast<std::size_t>(rows) * row_bytes), states_(rows) {
    assume_blank();
    // Two runs on a row have an unchanged cell between them, so a row of 80 cells (160 bytes)
    // gives at most 40 runs, a quarter of its bytes.
    runs_.reserve(cells_.size() / 4);
}

void ScreenShadow::assume_blank() {
    blank(cells_);
    std::fill(states_.begin(), states_.end(), RowState::known);
    all_known_ = true;
}

void ScreenShadow::invalidate() {
    std::fill(states_.begin(), states_.end(), RowState::unknown);
    all_known_ = false;
}

void ScreenShadow::take(std::span<const uint8_t> screen) {
    std::memcpy(cells_.data(), screen.data(), std::min(screen.size(), cells_.size()));
    std::fill(states_.begin(), states_.end(), RowState::known);
    all_known_ = true;
}

bool ScreenShadow::shows(std::span<const uint8_t> screen) const {
    return all_known_ && screen.size() >= cells_.size() &&
           std::memcmp(cells_.data(), screen.data(), cells_.size()) == 0;
}

const std::vector<CellRun>& ScreenShadow::update(std::span<const uint8_t> screen, int first_row,
                                                 int last_row) {
    // The caller's reference is to this same list, so runs from an earlier call are gone from here
    // on.
    runs_.clear();
    first_row = std::max(first_row, 0);
    last_row = std::min(last_row, rows_ - 1);
    if (screen.size() < cells_.size() || first_row > last_row) return runs_;
    const std::size_t begin = first_row * row_bytes;
    const std::size_t length = (last_row - first_row + 1) * row_bytes;
    // Equal bytes prove nothing for an unknown row, hence the test of all_known_ first.
    if (all_known_ && std::memcmp(cells_.data() + begin, screen.data() + begin, length) == 0) {
        return runs_;
    }
    for (int row = first_row; row <= last_row; ++row) {
        const uint8_t* shown = cells_.data() + row * row_bytes;
        const uint8_t* wanted = screen.data() + row * row_bytes;
        const bool known = states_[row] == RowState::known;
        if (known && std::memcmp(shown, wanted, row_bytes) == 0) continue;
        int column = 0;
        while (column < text_columns) {
            // False for every column of an unknown row, which so becomes one run of the full
            // width.
            const auto same = [&](int c) {
                return known && shown[c * 2] == wanted[c * 2] && shown[c * 2 + 1] == wanted[c * 2 + 1];
            };
            if (same(column)) {
                ++column;
                continue;
            }
            const int start = column;
            while (column < text_columns && !same(column)) ++column;
            // If columns 3, 4 and 6 changed, the runs are 3 with count 2 and 6 with count 1.
            runs_.push_back({row, start, column - start});
        }
        states_[row] = RowState::known;
    }
    std::memcpy(cells_.data() + begin, screen.data() + begin, length);
    if (!all_known_) all_known_ = every_row_known();
    return runs_;
}

void ScreenShadow::scroll_up() {
    std::memmove(cells_.data(), cells_.data() + row_bytes, cells_.size() - row_bytes);
    // The states move with their rows: an unknown row 5 is an unknown row 4 afterwards.
    std::move(states_.begin() + 1, states_.end(), states_.begin());
    blank(std::span<uint8_t>(cells_).subspan(cells_.size() - row_bytes));
    states_.back() = RowState::known;
    // The only unknown row may have left at the top, so the flag can turn true here.
    all_known_ = every_row_known();
}

bool ScreenShadow::every_row_known() const {
    return std::all_of(states_.begin(), states_.end(),
                       [](RowState state) { return state == RowState::known; });
}

}  // namespace zt
