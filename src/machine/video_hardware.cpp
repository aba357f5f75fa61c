/*
 * Keeps a text screen as character and attribute pairs in one array, and mirrors the mode, cursor
 * and row count into a second array of BIOS data bytes. The constructor runs set_mode(), so later
 * calls start from a blank screen and filled-in data bytes. Drawing goes through active_segment(),
 * which follows mode_, and cell_offset(), which follows columns_. teletype() and set_text_rows()
 * shift text with scroll_up() and place the cursor through set_cursor(), which keeps cursor_ and
 * its data bytes in step.
 */
#include "machine/video_hardware.h"

#include <algorithm>

namespace zt {

namespace {

constexpr uint8_t blank_char = 0x20;
constexpr uint16_t bda_base = 0x400;
// EGA/VGA information byte as a VGA BIOS leaves it: 256 KB, retrace waits not wanted.
constexpr uint8_t vga_adapter_info = 0x60;

}  // namespace

// The row count is at least 1 because text_rows_ - 1 serves as the last row's number, and it has
// to be set before set_mode() records it.
VideoHardware::VideoHardware(AdapterKind adapter, int text_rows)
    : adapter_(adapter), text_rows_(std::clamp(text_rows, 1, screen_rows_max)) {
    if (adapter_ == AdapterKind::ega || adapter_ == AdapterKind::vga) {
        set_bda_byte(bda_adapter_info, vga_adapter_info);
    }
    set_mode(adapter_ == AdapterKind::mda ? mode_mono_text : mode_colour_text);
}

void VideoHardware::set_mode(uint8_t mode) {
    // mode_ is changed first because active_segment() reads it: the blanks below then go to the
    // new mode's segment, and the other segment keeps its contents.
    mode_ = mode;
    columns_ = (mode == 0 || mode == 1) ? 40 : 80;
    auto video = memory(active_segment());
    for (std::size_t i = 0; i + 1 < video.size(); i += 2) {
        video[i] = blank_char;
        video[i + 1] = attr_normal;
    }
    const CursorShape shape = mode == mode_mono_text ? mono_cursor_shape : colour_cursor_shape;
    cursor_start_ = shape.start_line;
    cursor_end_ = shape.end_line;
    set_bda_byte(bda_video_mode, mode);
    set_bda_byte(bda_screen_columns, static_cast<uint8_t>(columns_));
    set_bda_byte(bda_screen_columns + 1, 0);
    set_bda_byte(bda_page_offset, 0);
    set_bda_byte(bda_page_offset + 1, 0);
    // Words in the data area are stored low byte first, the order in which bda_word() puts them
    // together.
    const uint16_t crtc = mode == mode_mono_text ? crtc_mono : crtc_colour;
    set_bda_byte(bda_crtc_port, crtc & 0xFF);
    set_bda_byte(bda_crtc_port + 1, crtc >> 8);
    keep_row_count();
    set_bda_byte(bda_cursor_shape, cursor_end_);
    set_bda_byte(bda_cursor_shape + 1, cursor_start_);
    set_cursor(0, 0);
}

void VideoHardware::set_text_rows(int rows) {
    rows = std::clamp(rows, 1, screen_rows_max);
    const int old_rows = text_rows_;
    const auto last_column = static_cast<uint8_t>(columns_ - 1);
    // The text moves up just far enough to keep the cursor's row: when 25 rows become 20 with the
    // cursor on row 24, by is 5, rows 5 to 24 move to 0 to 19 and the cursor goes to row 19.
    if (cursor_.row >= rows) {
        const int by = cursor_.row - rows + 1;
        scroll_up(static_cast<uint8_t>(by), attr_normal, 0, 0, static_cast<uint8_t>(old_rows - 1),
                  last_column);
        set_cursor(static_cast<uint8_t>(rows - 1), cursor_.column);
    }
    // This has to run before text_rows_ changes: scroll_up() clips to the current row count and
    // would return at once for a window below it.
    if (rows < old_rows) {
        scroll_up(0, attr_normal, static_cast<uint8_t>(rows), 0, static_cast<uint8_t>(old_rows - 1),
                  last_column);
    }
    text_rows_ = rows;
    keep_row_count();
}

void VideoHardware::keep_row_count() {
    // The EGA and VGA BIOS keep the last row's number; the older ones know of no other count.
    if (adapter_ == AdapterKind::ega || adapter_ == AdapterKind::vga) {
        set_bda_byte(bda_last_row, static_cast<uint8_t>(text_rows_ - 1));
    }
}

void VideoHardware::set_cursor_shape(uint8_t start_line, uint8_t end_line) {
    cursor_start_ = start_line;
    cursor_end_ = end_line;
    set_bda_byte(bda_cursor_shape, end_line);
    set_bda_byte(bda_cursor_shape + 1, start_line);
}

void VideoHardware::set_cursor(uint8_t row, uint8_t column) {
    cursor_ = {row, column};
    // Read as a word, the row is the high byte and the column the low one: row 2, column 5 gives
    // 0205h.
    set_bda_byte(bda_cursor_page0, column);
    set_bda_byte(bda_cursor_page0 + 1, row);
}

void VideoHardware::scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left,
                              uint8_t bottom, uint8_t right) {
    // A bottom or right edge beyond the screen is cut back to the last row or column, and a window
    // that starts outside the screen changes nothing.
    const int last_row = std::min<int>(bottom, text_rows_ - 1);
    const int last_column = std::min<int>(right, columns_ - 1);
    if (top > last_row || left > last_column) return;
    const int height = last_row - top + 1;
    const int shift = (lines == 0 || lines >= height) ? height : lines;
    auto video = memory(active_segment());
    // Going from top to bottom reads each source row before it is overwritten. With rows 0 to 24
    // and a shift of 1, row 0 takes row 1, and row 24 is blanked because its source would be 25. A
    // shift of the full height blanks every row.
    for (int row = top; row <= last_row; ++row) {
        const int source = row + shift;
        for (int column = left; column <= last_column; ++column) {
            const std::size_t to = cell_offset(row, column);
            if (source <= last_row) {
                const std::size_t from = cell_offset(source, column);
                video[to] = video[from];
                video[to + 1] = video[from + 1];
            } else {
                video[to] = blank_char;
                video[to + 1] = attr;
            }
        }
    }
}

uint8_t VideoHardware::font_information(uint8_t dl) const {
    if (adapter_ == AdapterKind::ega || adapter_ == AdapterKind::vga) {
        return static_cast<uint8_t>(text_rows_ - 1);
    }
    return dl;
}

uint8_t VideoHardware::bda_byte(uint16_t address) const {
    // Reads outside the data area give 0, so bda_word() at 04FFh has a zero high byte.
    if (address < bda_base || address >= bda_base + bios_data_.size()) return 0;
    return bios_data_[address - bda_base];
}

uint16_t VideoHardware::bda_word(uint16_t address) const {
    return static_cast<uint16_t>(bda_byte(address) | (bda_byte(address + 1) << 8));
}

void VideoHardware::set_bda_byte(uint16_t address, uint8_t value) {
    if (address < bda_base || address >= bda_base + bios_data_.size()) return;
    bios_data_[address - bda_base] = value;
}

std::span<uint8_t> VideoHardware::memory(uint16_t segment) {
    const std::size_t start = (static_cast<std::size_t>(segment) << 4) - 0xB0000;
    // A segment below mono_segment makes start wrap round, so it is refused by its own test. B800h
    // starts at 8000h and just fits; a higher segment gets an empty span.
    if (segment < mono_segment || start + video_segment_bytes > memory_.size()) return {};
    return std::span<uint8_t>(memory_).subspan(start, video_segment_bytes);
}

std::span<const uint8_t> VideoHardware::memory(uint16_t segment) const {
    const std::size_t start = (static_cast<std::size_t>(segment) << 4) - 0xB0000;
    if (segment < mono_segment || start + video_segment_bytes > memory_.size()) return {};
    return std::span<const uint8_t>(memory_).subspan(start, video_segment_bytes);
}

std::size_t VideoHardware::cell_offset(int row, int column) const {
    // Two bytes a cell: with 80 columns, row 1, column 2 is at 160 + 4 = 164.
    return static_cast<std::size_t>(row) * columns_ * 2 + static_cast<std::size_t>(column) * 2;
}

uint8_t VideoHardware::char_at(int row, int column) const {
    return memory(active_segment())[cell_offset(row, column)];
}

uint8_t VideoHardware::attr_at(int row, int column) const {
    return memory(active_segment())[cell_offset(row, column) + 1];
}

void VideoHardware::teletype(uint8_t ch) {
    int row = cursor_.row;
    int column = cursor_.column;
    if (ch == '\r') {
        column = 0;
    } else if (ch == '\n') {
        ++row;
    } else {
        // Only the character byte is written, so the cell keeps the attribute it had.
        memory(active_segment())[cell_offset(row, column)] = ch;
        if (++column >= columns_) {
            column = 0;
            ++row;
        }
    }
    // A call moves down one row at most, so from a cursor on the screen a single scroll brings it
    // back to the last row.
    if (row >= text_rows_) {
        scroll_up(1, attr_normal, 0, 0, static_cast<uint8_t>(text_rows_ - 1),
                  static_cast<uint8_t>(columns_ - 1));
        row = text_rows_ - 1;
    }
    set_cursor(static_cast<uint8_t>(row), static_cast<uint8_t>(column));
}

}  // namespace zt
