// The text console: a logical cursor of its own, text written straight into video
// memory, attribute and character fills, keys and one-key prompts.
#pragma once

#include <cstdint>

#include "pc_services/pc.h"

namespace zt {

// A far address into video memory.
struct FarAddress {
    uint16_t segment = 0;
    uint16_t offset = 0;
};

// Extended key codes as read_key gives them: 256 plus the scan code.
constexpr int key_escape = 27;
constexpr int key_home = 327;
constexpr int key_up = 328;
constexpr int key_page_up = 329;
constexpr int key_left = 331;
constexpr int key_right = 333;
constexpr int key_end = 335;
constexpr int key_down = 336;
constexpr int key_page_down = 337;

// Attributes the system uses.
constexpr uint8_t attr_normal = 0x07;
constexpr uint8_t attr_status_line = 0x70;

class Console {
public:
    explicit Console(Pc& pc) : pc_(pc) {}

    // Set-up and cursor.
    void console_init();
    void console_restore();
    int get_video_mode();
    void set_video_mode(int mode);
    void move_cursor(int row, int column);
    void read_cursor();
    void cursor_on();
    void cursor_off();
    void clear_screen();

    // Text at the logical cursor.
    void put_char(int ch);
    void echo_char(int ch);
    void put_text(const char* text);
    void put_line(const char* text);

    // Cells, without cursor or scrolling.
    void poke_char(FarAddress base, int row, int column, int ch, int wait_retrace);
    void poke_attr(FarAddress base, int row, int column, int attr, int wait_retrace);
    void fill_chars_row(int row, int column, int ch, int count);
    void fill_chars_column(int row, int column, int ch, int count);
    void fill_attrs_row(int row, int column, int attr, int count);
    void fill_attrs_column(int row, int column, int attr, int count);
    void put_text_at(int row, int column, const char* text);

    // Keyboard.
    int read_key();
    int choose_key(const char* allowed);
    void wait_key(const char* text);

    // Console state, read by the tests and by the viewer's status line.
    int mode_at_start() const { return mode_at_start_; }
    int mode_in_use() const { return mode_in_use_; }
    FarAddress screen_base() const { return screen_base_; }
    int screen_rows() const { return screen_rows_; }
    int screen_columns() const { return screen_columns_; }
    int cursor_row() const { return cursor_row_; }
    int cursor_column() const { return cursor_column_; }
    bool cursor_visible() const { return cursor_visible_ != 0; }
    int cursor_start_line() const { return cursor_start_line_; }
    int cursor_end_line() const { return cursor_end_line_; }

private:
    // Stores one byte of a cell, at the start of a horizontal retrace when asked to.
    void store_video_byte(FarAddress base, std::size_t offset, int value, int wait_retrace);
    int store_wait() const { return mode_in_use_ == mode_mono_text ? 0 : 1; }

    Pc& pc_;
    int mode_at_start_ = 0;
    int mode_in_use_ = 0;
    FarAddress screen_base_{};
    int screen_rows_ = 0;
    int screen_columns_ = 0;
    int cursor_row_ = 0;
    int cursor_column_ = 0;
    int cursor_visible_ = 0;
    int cursor_start_line_ = 0;
    int cursor_end_line_ = 0;
};

}  // namespace zt
