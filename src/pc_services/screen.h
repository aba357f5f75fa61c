// The text screen the system draws: 25 rows of 80 cells, two bytes a cell.
#pragma once

namespace zt {

constexpr int screen_text_rows = 25;
constexpr int screen_text_columns = 80;
constexpr int screen_last_row = screen_text_rows - 1;
constexpr int screen_last_column = screen_text_columns - 1;
// Bytes of video memory a row takes: a character and an attribute per cell.
constexpr int screen_row_bytes = screen_text_columns * 2;

}  // namespace zt
