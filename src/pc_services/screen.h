// The text screen the system draws: 80 cells a row, a character byte and an attribute byte a
// cell; 25 rows on the PC, as many as the display has where it can have more or fewer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc_services/bios.h"

namespace zt {

constexpr int text_rows = 25;
constexpr int text_columns = 80;
constexpr int last_text_row = text_rows - 1;
constexpr int last_text_column = text_columns - 1;
// Bytes of video memory that one row and the whole 25-row screen take.
constexpr std::size_t row_bytes = text_columns * 2;
constexpr std::size_t screen_bytes = row_bytes * text_rows;

// The rows a screen may have: the fewest that every screen of the system needs (the menu
// takes 14, and the question about a document goes on two rows below it), and the most that
// one segment of video memory holds (the BIOS row count could name 256).
constexpr int screen_rows_min = 16;
constexpr int screen_rows_max = static_cast<int>(video_segment_bytes / row_bytes);

// Attributes the system uses: light grey on black, which every blanked cell gets, and black
// on light grey, the viewer's status line.
constexpr uint8_t attr_normal = 0x07;
constexpr uint8_t attr_status_line = 0x70;

}  // namespace zt
