// What the terminal shows of the text screen, row by row, so that bringing it up to date
// sends only what changed.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pc_services/screen.h"

namespace zt {

// Cells next to each other on one row that changed.
struct CellRun {
    int row = 0;
    int column = 0;
    int count = 0;

    friend bool operator==(const CellRun&, const CellRun&) = default;
};

class ScreenShadow {
public:
    explicit ScreenShadow(int rows = text_rows);

    int rows() const { return rows_; }

    // What the terminal shows on a row: the cells held here; the terminal's own blanks,
    // which erasing leaves; or nothing known.
    enum class RowState { known, erased, unknown };
    RowState row_state(int row) const { return states_[row]; }
    std::span<const uint8_t> row(int row) const {
        return std::span<const uint8_t>(cells_).subspan(row * row_bytes, row_bytes);
    }

    // The terminal shows blanks of attribute 07h (a new, clear line or screen).
    void assume_blank();
    // Nothing is known of what the terminal shows: the next update gives every cell.
    void invalidate();
    // Whether every row is known.
    bool valid() const { return all_known_; }
    // Whether the terminal shows screen (rows of row_bytes) on every row.
    bool shows(std::span<const uint8_t> screen) const;
    // The terminal shows screen (rows of row_bytes) on every row.
    void take(std::span<const uint8_t> screen);

    // The runs of cells in rows first_row..last_row of screen that differ from what the
    // terminal shows (every cell of a row not known); those cells then count as shown.
    const std::vector<CellRun>& update(std::span<const uint8_t> screen, int first_row,
                                       int last_row);

    // The terminal scrolled up one row: a blank row comes in at the bottom.
    void scroll_up();

    std::span<const uint8_t> cells() const { return cells_; }

private:
    bool every_row_known() const;

    int rows_;
    std::vector<uint8_t> cells_;
    std::vector<RowState> states_;
    bool all_known_ = true;
    std::vector<CellRun> runs_;
};

}  // namespace zt
