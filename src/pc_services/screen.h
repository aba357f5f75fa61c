// The text screen the system draws: 25 rows of 80 cells, a character byte and an attribute
// byte a cell.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zt {

constexpr int text_rows = 25;
constexpr int text_columns = 80;
constexpr int last_text_row = text_rows - 1;
constexpr int last_text_column = text_columns - 1;
// Bytes of video memory that one row and the whole screen take.
constexpr std::size_t row_bytes = text_columns * 2;
constexpr std::size_t screen_bytes = row_bytes * text_rows;

// Attributes the system uses: light grey on black, which every blanked cell gets, and black
// on light grey, the viewer's status line.
constexpr uint8_t attr_normal = 0x07;
constexpr uint8_t attr_status_line = 0x70;

}  // namespace zt
