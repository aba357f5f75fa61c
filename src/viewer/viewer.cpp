#include "viewer/viewer.h"

namespace zt {

namespace {

constexpr int line_feed = 10;
constexpr int form_feed = 12;
constexpr int carriage_return = 13;
constexpr int tab = 9;
constexpr int tab_width = 8;
constexpr uint8_t blank = ' ';
constexpr uint16_t crtc_status_offset = 6;
constexpr uint32_t segment_mask = 0xFFFF;

}  // namespace

Viewer::Viewer(Pc& pc, Console& console)
    : pc_(pc),
      console_(console),
      window_(pc),
      command_table_{
          &Viewer::go_home,      // 71 Home
          &Viewer::line_up,      // 72 Up arrow
          &Viewer::page_up,      // 73 PgUp
          nullptr,               // 74 keypad minus
          &Viewer::scroll_left,  // 75 Left arrow
          nullptr,               // 76 keypad 5
          &Viewer::scroll_right, // 77 Right arrow
          nullptr,               // 78 keypad plus
          &Viewer::go_to_end,    // 79 End
          &Viewer::line_down,    // 80 Down arrow
          &Viewer::page_down,    // 81 PgDn
      } {}

int Viewer::view_file(const std::string& name) {
    console_.move_cursor(24, 0);
    console_.put_text(viewer_status_text);
    console_.fill_attrs_row(24, 0, attr_status_line, 80);
    return viewer_run(name);
}

int Viewer::viewer_run(const std::string& name) {
    if (!viewer_open(name)) return viewer_cannot_open;
    for (;;) {
        render_page();
        for (;;) {
            const uint8_t ch = pc_.dos_read_char();
            if (ch == key_escape) {
                viewer_close();
                return viewer_left_by_escape;
            }
            if (ch != 0) continue;
            const uint8_t scan_code = pc_.dos_read_char();
            if (scan_code >= scan_first_command && scan_code <= scan_last_command) {
                viewer_command(scan_code);
                break;
            }
        }
    }
}

bool Viewer::viewer_open(const std::string& name) {
    const std::optional<int> handle = pc_.dos_open_read(name);
    if (!handle) return false;
    window_.window_attach(*handle);

    if (pc_.bda_byte(bda_video_mode) == mode_mono_text) {
        page_origin_.segment = mono_segment;
        page_wait_retrace_ = 0;
    }
    page_columns_ = pc_.bda_byte(bda_screen_columns);
    page_origin_.offset = pc_.bda_word(bda_page_offset);
    crtc_port_ = pc_.bda_word(bda_crtc_port);
    // An EGA or VGA answers with the number of the screen's last row; older adapters leave DL.
    const uint8_t last_row = pc_.bios_font_information(0);
    if (last_row != 0) {
        page_lines_ = last_row;
        if ((pc_.bda_byte(bda_adapter_info) & adapter_info_wait_retrace) == 0) page_wait_retrace_ = 0;
    }
    page_bytes_ = static_cast<uint32_t>(page_columns_) * page_lines_ * 2;

    Position position = 0;
    go_home(position);
    window_.page_top = position;
    return true;
}

void Viewer::viewer_command(uint8_t scan_code) {
    if (scan_code < scan_first_command || scan_code > scan_last_command) return;
    Position position = static_cast<Position>(window_.page_top);
    const Command command = command_table_[scan_code - scan_first_command];
    if (command != nullptr) (this->*command)(position);
    window_.page_top = position;
}

void Viewer::viewer_close() { pc_.dos_close(window_.view_handle()); }

void Viewer::store_cell(std::span<uint8_t> video, uint32_t offset, uint8_t ch) {
    if (page_wait_retrace_ != 0) {
        // Wait for any retrace under way to end, then store as the next one begins. (On the
        // PC, interrupts stay off from the start of the retrace until the store.)
        const auto status_port = static_cast<uint16_t>(crtc_port_ + crtc_status_offset);
        while ((pc_.port_in(status_port) & status_in_retrace) != 0) {
        }
        while ((pc_.port_in(status_port) & status_in_retrace) == 0) {
        }
    }
    const uint32_t at = offset & segment_mask;
    const uint32_t attr_at = (offset + 1) & segment_mask;
    if (at < video.size()) video[at] = ch;
    if (attr_at < video.size()) video[attr_at] = page_attr_;
}

void Viewer::render_page() {
    const std::span<uint8_t> video = pc_.video_memory(page_origin_.segment);
    // One block store of blanks, without retrace waits.
    for (uint32_t i = 0; i < page_bytes_; i += 2) {
        const uint32_t at = (page_origin_.offset + i) & segment_mask;
        const uint32_t attr_at = (page_origin_.offset + i + 1) & segment_mask;
        if (at < video.size()) video[at] = blank;
        if (attr_at < video.size()) video[attr_at] = page_attr_;
    }
    right_limit_ = page_columns_ + left_column_;

    const uint32_t row_bytes = static_cast<uint32_t>(page_columns_) * 2;
    Position position = static_cast<Position>(window_.page_top);
    uint32_t row = 0;
    uint64_t column = 0;
    uint32_t cell = page_origin_.offset;
    for (;;) {
        // A page whose text runs past the window's end stops there when going on would slide
        // the top line out of the window: the top must stay where the commands can find it.
        if (position == window_bytes && window_.slide_would_lose_top()) break;
        const int byte = window_.window_next_byte(position);
        if (byte == window_no_byte) break;
        if (byte == carriage_return) continue;
        if (byte == line_feed || byte == form_feed) {
            if (++row == page_lines_) break;
            column = 0;
            cell = page_origin_.offset + row * row_bytes;
            continue;
        }
        uint64_t count = 1;
        auto ch = static_cast<uint8_t>(byte);
        if (byte == tab) {
            count = tab_width - column % tab_width;
            ch = blank;
        }
        for (; count > 0; --count, ++column) {
            if (column >= left_column_ && column < right_limit_) {
                store_cell(video, cell, ch);
                cell += 2;
            }
        }
    }
}

void Viewer::go_home(Position& position) {
    position = window_.window_home();
    left_column_ = 0;
}

void Viewer::line_up(Position& position) {
    // The byte before the top is the line feed that ends the line above.
    if (window_.window_prev_byte(position) == window_no_byte) return;
    back_to_line_start(position);
}

void Viewer::back_to_line_start(Position& position) {
    for (;;) {
        const int byte = window_.window_prev_byte(position);
        if (byte == window_no_byte) return;
        if (byte == line_feed) {
            window_.window_next_byte(position);
            return;
        }
    }
}

void Viewer::line_down(Position& position) {
    // The first byte is passed without a look, so a top line of a bare line feed goes
    // together with the line after it. A step that finds no data may still have slid the
    // window: the position it hands back is kept, as it names the same byte.
    if (window_.window_next_byte(position) == window_no_byte) return;
    for (;;) {
        const int byte = window_.window_next_byte(position);
        if (byte == line_feed) return;
        if (byte == window_no_byte) break;
    }
    back_to_line_start(position);
}

void Viewer::page_up(Position& position) {
    for (uint16_t i = 0; i < page_lines_; ++i) line_up(position);
}

void Viewer::page_down(Position& position) {
    for (uint16_t i = 0; i < page_lines_; ++i) line_down(position);
}

void Viewer::go_to_end(Position& position) {
    // Paging down until a page stays put ends at the end of the data when the file's last
    // byte is a line feed, and at the first byte of its last line otherwise. That place is
    // found from the file's end, so End costs the same on a file of any length.
    const std::optional<uint64_t> length = pc_.dos_seek_end(window_.view_handle());
    if (!length) {
        walk_to_end(position);
        return;
    }
    position = window_.window_load_at(*length);
    const int last = window_.window_prev_byte(position);
    if (last == window_no_byte) return;
    if (last == line_feed) {
        window_.window_next_byte(position);
        return;
    }
    back_to_line_start(position);
}

void Viewer::walk_to_end(Position& position) {
    // File offsets, not positions, tell whether a page moved: after a slide the same
    // position names a byte 16384 further on.
    for (;;) {
        const int64_t noted = window_.offset_of(position);
        page_down(position);
        if (window_.offset_of(position) == noted) return;
    }
}

void Viewer::scroll_left(Position&) { left_column_ = 0; }

void Viewer::scroll_right(Position&) { left_column_ += scroll_step_; }

}  // namespace zt
