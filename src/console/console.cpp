/*
 * Puts text on a text-mode screen and reads keys, with every hardware, BIOS and DOS access going
 * through pc_. Strings pass character by character through put_char, which either stores a byte in
 * video memory by way of poke_char and store_video_byte or, when the screen must scroll, hands the
 * character to DOS output. Fills and put_text_at share that store path but take their cell from
 * the caller and leave the cursor alone. console_init must run first, since the screen base, the
 * column count and the cursor shape are all zero until then.
 */
#include "console/console.h"

#include <algorithm>

#include "pc_services/ascii.h"

namespace zt {

namespace {

constexpr int line_feed = 10;
constexpr int carriage_return = 13;
constexpr const char* any_key_text = "Press any key to continue...";

}  // namespace

void Console::console_init() {
    mode_at_start_ = get_video_mode();
    if (mode_at_start_ == mode_mono_text) {
        mode_in_use_ = mode_mono_text;
        screen_base_ = {mono_segment, 0};
        cursor_start_line_ = mono_cursor_shape.start_line;
        cursor_end_line_ = mono_cursor_shape.end_line;
    } else {
        mode_in_use_ = mode_colour_text;
        // Has to precede the size and cursor reads below: a mode set homes the BIOS cursor and can
        // change the row count.
        if (mode_at_start_ != mode_colour_text) set_video_mode(mode_colour_text);
        screen_base_ = {colour_segment, 0};
        cursor_start_line_ = colour_cursor_shape.start_line;
        cursor_end_line_ = colour_cursor_shape.end_line;
    }
    // Zero marks the size as not yet known, so read_screen_size takes this as a first reading and
    // not as a resize.
    screen_rows_ = 0;
    read_screen_size();
    screen_columns_ = text_columns;
    read_cursor();
    cursor_on();
}

void Console::console_restore() {
    // The adapter is asked only when the mode was kept at start.
    if (mode_at_start_ == mode_in_use_ && get_video_mode() == mode_in_use_) return;
    // Reached when the console switched modes at start, or when it kept the mode but the adapter
    // has since left it.
    set_video_mode(mode_at_start_);
}

int Console::get_video_mode() { return pc_.bios_get_mode(); }

void Console::set_video_mode(int mode) { pc_.bios_set_mode(static_cast<uint8_t>(mode)); }

void Console::move_cursor(int row, int column) {
    pc_.bios_set_cursor(static_cast<uint8_t>(row), static_cast<uint8_t>(column));
    cursor_row_ = row;
    cursor_column_ = column;
}

void Console::read_cursor() {
    const CursorPosition position = pc_.bios_read_cursor();
    cursor_row_ = position.row;
    cursor_column_ = position.column;
}

void Console::read_screen_size() {
    // The EGA and VGA BIOS keep the last row's number; older ones leave the byte 0.
    const int last_row = pc_.bda_byte(bda_last_row);
    // The BIOS byte is the last row's index, not a count: 24 gives 25 rows and 49 gives 50.
    const int rows = last_row == 0 ? text_rows : std::min(last_row + 1, screen_rows_max);
    if (rows == screen_rows_) return;
    const bool resized = screen_rows_ != 0;
    screen_rows_ = rows;
    if (resized) read_cursor();
}

void Console::cursor_on() {
    cursor_visible_ = 1;
    // While the cursor was hidden, put_char and its callers moved only the logical cursor, so the
    // BIOS cursor is brought up to it here.
    move_cursor(cursor_row_, cursor_column_);
    pc_.bios_set_cursor_shape(static_cast<uint8_t>(cursor_start_line_),
                              static_cast<uint8_t>(cursor_end_line_));
}

void Console::cursor_off() {
    cursor_visible_ = 0;
    pc_.bios_set_cursor_shape(hidden_cursor_shape.start_line, hidden_cursor_shape.end_line);
}

void Console::clear_screen() {
    read_screen_size();
    // A scroll by 0 lines makes the BIOS blank the whole window; its corners are inclusive, hence
    // the - 1 on both.
    pc_.bios_scroll_up(0, attr_normal, 0, 0, static_cast<uint8_t>(screen_rows_ - 1),
                       static_cast<uint8_t>(screen_columns_ - 1));
    pc_.bios_set_cursor(0, 0);
    cursor_row_ = 0;
    cursor_column_ = 0;
}

void Console::put_char(int ch) {
    // Repeated for each character, so a resize in the middle of a text moves the last row before
    // the scroll decision below.
    read_screen_size();
    const int last_row = screen_rows_ - 1;
    const int last_column = screen_columns_ - 1;
    if (ch == line_feed) {
        if (cursor_row_ == last_row) {
            // Only the console stream scrolls the screen: hand it the line feed at the cursor.
            move_cursor(cursor_row_, cursor_column_);
            pc_.stdout_put(line_feed);
        } else {
            ++cursor_row_;
        }
        // After a scroll the row number stays as it was: the text moved up, and the cursor is now
        // on the fresh bottom row.
        cursor_column_ = 0;
        return;
    }
    if (ch == carriage_return) {
        cursor_column_ = 0;
        return;
    }
    if (cursor_column_ == last_column) {
        if (cursor_row_ == last_row) {
            move_cursor(last_row, last_column);
            pc_.stdout_put(static_cast<uint8_t>(ch));
        } else {
            // On a higher row nothing has to scroll, so the glyph is stored directly and the wrap
            // is done by hand: on an 80-column screen, column 79 of row 3 leads to column 0 of row
            // 4.
            poke_char(screen_base_, cursor_row_, last_column, ch, store_wait());
            ++cursor_row_;
        }
        cursor_column_ = 0;
        return;
    }
    poke_char(screen_base_, cursor_row_, cursor_column_, ch, store_wait());
    ++cursor_column_;
}

void Console::echo_char(int ch) {
    put_char(ch);
    if (cursor_visible_ == 1) move_cursor(cursor_row_, cursor_column_);
}

void Console::put_text(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) put_char(static_cast<uint8_t>(*p));
    if (cursor_visible_ == 1) move_cursor(cursor_row_, cursor_column_);
}

void Console::put_line(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) put_char(static_cast<uint8_t>(*p));
    echo_char(line_feed);
}

void Console::store_video_byte(FarAddress base, std::size_t offset, int value, int wait_retrace) {
    // With the second wait alone, a store could begin at the tail of a retrace and run into the
    // visible line, which shows as snow on a CGA.
    if (wait_retrace != 0) {
        // Wait for any retrace under way to end, then for the next one to begin.
        while ((pc_.port_in(cga_status_port) & status_in_retrace) != 0) {
        }
        while ((pc_.port_in(cga_status_port) & status_in_retrace) == 0) {
        }
    }
    const auto video = pc_.video_memory(base.segment);
    // Wraps within 64 KB as a 16-bit offset does: base offset 0xFFFE plus 4 lands on 2. An offset
    // beyond the video memory provided is dropped.
    const std::size_t at = (base.offset + offset) & 0xFFFF;
    if (at < video.size()) video[at] = static_cast<uint8_t>(value);
}

void Console::poke_char(FarAddress base, int row, int column, int ch, int wait_retrace) {
    // A cell is two bytes, character first: column 5 has its character 10 bytes into the row and
    // its attribute at 11.
    store_video_byte(base, static_cast<std::size_t>(row * row_bytes + column * 2), ch,
                     wait_retrace);
}

void Console::poke_attr(FarAddress base, int row, int column, int attr, int wait_retrace) {
    store_video_byte(base, static_cast<std::size_t>(row * row_bytes + column * 2 + 1), attr,
                     wait_retrace);
}

// A count of zero or less writes nothing. The run is not clipped at the screen's edge, so the
// caller keeps it in range; the same holds for the other three fills.
void Console::fill_chars_row(int row, int column, int ch, int count) {
    for (; count > 0; ++column, --count) poke_char(screen_base_, row, column, ch, store_wait());
}

void Console::fill_chars_column(int row, int column, int ch, int count) {
    for (; count > 0; ++row, --count) poke_char(screen_base_, row, column, ch, store_wait());
}

void Console::fill_attrs_row(int row, int column, int attr, int count) {
    for (; count > 0; ++column, --count) poke_attr(screen_base_, row, column, attr, store_wait());
}

void Console::fill_attrs_column(int row, int column, int attr, int count) {
    for (; count > 0; ++row, --count) poke_attr(screen_base_, row, column, attr, store_wait());
}

void Console::put_text_at(int row, int column, const char* text) {
    for (const char* p = text; *p != '\0'; ++p, ++column) {
        poke_char(screen_base_, row, column, static_cast<uint8_t>(*p), store_wait());
    }
}

int Console::read_key() {
    const uint8_t ch = pc_.dos_read_char();
    if (ch != key_extended_prefix) return ch;
    // DOS delivers an extended key as two reads. The scan code must be taken at once, or the next
    // call would return it as an ordinary character; F1, scan code 59, becomes 315.
    return extended_key(pc_.dos_read_char());
}

int Console::choose_key(const char* allowed) {
    for (;;) {
        int key = read_key();
        key = ascii_upper(key);
        // Extended keys start at 256 and can match no character of the set. With an empty set the
        // loop never ends.
        if (key < extended_key_base) {
            // Letters of the set count in either case too: a lower-case letter there would
            // otherwise be a key that nobody can type. The key comes back in upper case.
            for (const char* p = allowed; *p != '\0'; ++p) {
                if (static_cast<uint8_t>(ascii_upper(*p)) == key) {
                    echo_char(key);
                    return key;
                }
            }
        }
    }
}

void Console::wait_key(const char* text) {
    put_text(*text == '\0' ? any_key_text : text);
    // Going through read_key also consumes an extended key's second byte, so none is left over for
    // the next read.
    read_key();
}

}  // namespace zt
