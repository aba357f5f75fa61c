// What the terminal shows of the 80x25 text screen, cell for cell, so that bringing it up
// to date sends only the cells that changed.
#pragma once

#include <array>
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
    ScreenShadow();

    // The terminal shows blanks of attribute 07h (a new, clear line or screen).
    void assume_blank();
    // Nothing is known of what the terminal shows: the next update gives every cell.
    void invalidate();
    bool valid() const { return valid_; }

    // The runs of cells in rows first_row..last_row of screen (25 rows of 160 bytes) that
    // differ from what the terminal shows; those cells then count as shown.
    const std::vector<CellRun>& update(std::span<const uint8_t> screen, int first_row,
                                       int last_row);

    // The terminal scrolled up one row: a blank row comes in at the bottom.
    void scroll_up();

    std::span<const uint8_t> cells() const { return cells_; }

private:
    std::array<uint8_t, screen_bytes> cells_{};
    bool valid_ = true;
    std::vector<CellRun> runs_;
};

}  // namespace zt
