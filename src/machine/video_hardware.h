// The emulated text-mode video hardware: video memory, modes, cursor, teletype and
// scrolling, with the BIOS data area the way a video BIOS keeps it. Both machines
// (the Linux PC and the simulated PC) answer their video BIOS calls with one of these.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "pc_services/pc.h"

namespace zt {

// The display adapter a video BIOS drives; it decides what the font information call answers.
enum class AdapterKind { mda, cga, ega, vga };

class VideoHardware {
public:
    explicit VideoHardware(AdapterKind adapter = AdapterKind::vga,
                           int text_rows = zt::text_rows);

    // video BIOS 00h: blanks the mode's memory, homes the cursor, updates the data area
    void set_mode(uint8_t mode);
    // video BIOS 01h
    void set_cursor_shape(uint8_t start_line, uint8_t end_line);
    // video BIOS 02h
    void set_cursor(uint8_t row, uint8_t column);
    // video BIOS 03h
    CursorPosition cursor() const { return cursor_; }
    // video BIOS 06h; lines 0 (or more than the window holds) blanks the whole window
    void scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                   uint8_t right);
    // video BIOS 0Fh
    uint8_t mode() const { return mode_; }
    // The display now has this many rows (1 to screen_rows_max), as a resized terminal has:
    // the BIOS row count follows, the screen stays where it is from the top, unless the cursor
    // would fall below the last row: then it moves up under the cursor as a terminal's does.
    // The rows past the last are blank.
    void set_text_rows(int rows);
    // video BIOS 11h/30h: EGA and VGA give the last row's number in DL, older adapters leave DL
    uint8_t font_information(uint8_t dl) const;

    uint8_t bda_byte(uint16_t address) const;
    uint16_t bda_word(uint16_t address) const;
    void set_bda_byte(uint16_t address, uint8_t value);

    // The 32 KB of video memory from segment:0000 (B000h and B800h are both there).
    std::span<uint8_t> memory(uint16_t segment);
    std::span<const uint8_t> memory(uint16_t segment) const;
    // The segment that the current mode displays.
    uint16_t active_segment() const { return mode_ == mode_mono_text ? mono_segment : colour_segment; }
    // Character and attribute of a cell of the displayed page.
    uint8_t char_at(int row, int column) const;
    uint8_t attr_at(int row, int column) const;

    // The BIOS teletype as DOS console output uses it: CR to column 0, LF down a row,
    // any other code stored as its glyph; the screen scrolls up one row past the bottom.
    void teletype(uint8_t ch);

    uint8_t cursor_start_line() const { return cursor_start_; }
    uint8_t cursor_end_line() const { return cursor_end_; }
    bool cursor_hidden() const { return (cursor_start_ & cursor_hidden_bit) != 0; }
    int text_rows() const { return text_rows_; }
    int text_columns() const { return columns_; }
    AdapterKind adapter() const { return adapter_; }

private:
    std::size_t cell_offset(int row, int column) const;
    // The BIOS data area's row count, where the adapter's BIOS keeps one.
    void keep_row_count();

    AdapterKind adapter_;
    int text_rows_;
    int columns_ = zt::text_columns;
    uint8_t mode_ = mode_colour_text;
    CursorPosition cursor_{};
    uint8_t cursor_start_ = colour_cursor_shape.start_line;
    uint8_t cursor_end_ = colour_cursor_shape.end_line;
    // B000:0000 to BFFF:FFFF, both text segments.
    std::array<uint8_t, 0x10000> memory_{};
    // 0000:0400 to 0000:04FF.
    std::array<uint8_t, 0x100> bios_data_{};
};

}  // namespace zt
