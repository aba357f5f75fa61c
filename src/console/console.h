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

// read_key's code of an extended key: 256 plus its scan code; every code below is a byte.
constexpr int extended_key_base = 256;
constexpr int extended_key(uint8_t scan_code) { return extended_key_base + scan_code; }

// The console the system writes through: it keeps a logical cursor of its own, apart from
// the video BIOS cursor, and writes text straight into the video memory of the mode in use.
class Console {
public:
    explicit Console(Pc& pc) : pc_(pc) {}

    // Takes over the screen: keeps the mono text mode when the PC is in it, else switches to
    // colour text; picks that mode's video memory and cursor shape, takes the logical cursor
    // from the BIOS cursor and shows the cursor.
    void console_init();
    // Gives the screen back in the mode found at start, when the console changed it.
    void console_restore();
    // The adapter's video mode (video BIOS 0Fh).
    int get_video_mode();
    // Sets a video mode (video BIOS 00h), which blanks the screen and homes the BIOS cursor.
    void set_video_mode(int mode);
    // Moves the BIOS cursor and the logical cursor to a cell.
    void move_cursor(int row, int column);
    // Sets the logical cursor to where the BIOS cursor is.
    void read_cursor();
    // Takes the screen's row count from the BIOS (25 where the BIOS keeps none). When it has
    // changed since (the display was resized), the cursor is taken from the BIOS as well: the
    // display kept it on the screen. The text operations do this first themselves.
    void read_screen_size();
    // Shows the cursor, in the mode's shape, at the logical cursor.
    void cursor_on();
    // Hides the cursor; the logical cursor goes on moving.
    void cursor_off();
    // Blanks every row in the normal attribute and homes both cursors.
    void clear_screen();

    // Writes one character at the logical cursor and moves the logical cursor on, but not the
    // BIOS cursor: CR goes to column 0, LF to the next row's column 0, any other code is
    // stored as its glyph and the cursor wraps after the last column. Only on the screen's
    // last row does a line feed or a character in the last cell go through DOS console output
    // (with the BIOS cursor placed there first), which scrolls the screen up a row.
    void put_char(int ch);
    // put_char, then the BIOS cursor follows the logical one when the cursor is shown: the
    // echo of a typed key.
    void echo_char(int ch);
    // put_char for each character of a text, then the BIOS cursor follows once, when shown.
    void put_text(const char* text);
    // put_text without its cursor move, then a line feed as echo_char writes it.
    void put_line(const char* text);

    // The character or the attribute byte of the cell at row and column of a screen that
    // starts at base, stored after a wait for the start of a horizontal retrace when
    // wait_retrace is not 0; neither cursor moves and nothing scrolls.
    void poke_char(FarAddress base, int row, int column, int ch, int wait_retrace);
    void poke_attr(FarAddress base, int row, int column, int attr, int wait_retrace);
    // One character or attribute in count cells of the console's screen, rightwards along a
    // row or downwards along a column from row and column; no cursor moves.
    void fill_chars_row(int row, int column, int ch, int count);
    void fill_chars_column(int row, int column, int ch, int count);
    void fill_attrs_row(int row, int column, int attr, int count);
    void fill_attrs_column(int row, int column, int attr, int count);
    // A text's characters into the cells from row and column on, keeping their attributes;
    // no cursor moves, nothing wraps or scrolls.
    void put_text_at(int row, int column, const char* text);

    // Waits for a key: its code, or 256 plus the scan code for an extended key.
    int read_key();
    // Waits for one of the allowed keys (a lower-case letter counts as its upper case),
    // echoes it and gives it; every other key is ignored.
    int choose_key(const char* allowed);
    // Writes text ("Press any key to continue..." when it is empty) and waits for any key.
    void wait_key(const char* text);

    // The video mode found at start, and the one the console writes in.
    int mode_at_start() const { return mode_at_start_; }
    int mode_in_use() const { return mode_in_use_; }
    // Where the console's screen starts in video memory, and its size in cells.
    FarAddress screen_base() const { return screen_base_; }
    int screen_rows() const { return screen_rows_; }
    int screen_columns() const { return screen_columns_; }
    // The logical cursor.
    int cursor_row() const { return cursor_row_; }
    int cursor_column() const { return cursor_column_; }
    // Whether the cursor is shown, and the shape cursor_on gives it.
    bool cursor_visible() const { return cursor_visible_ != 0; }
    int cursor_start_line() const { return cursor_start_line_; }
    int cursor_end_line() const { return cursor_end_line_; }

private:
    // Stores one byte of a cell, at the start of a horizontal retrace when asked to.
    void store_video_byte(FarAddress base, std::size_t offset, int value, int wait_retrace);
    // Whether cells are stored during a retrace: in colour text, not in mono text.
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
