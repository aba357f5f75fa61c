#include "viewer/viewer.h"

#include <algorithm>
#include <optional>
#include <string>

#include "viewer/page_highlight.h"

namespace zt {

namespace {

constexpr int line_feed = 10;
constexpr int form_feed = 12;
constexpr int carriage_return = 13;
constexpr int tab = 9;
constexpr std::size_t tab_width = 8;
constexpr uint8_t blank = ' ';
constexpr uint16_t crtc_status_offset = 6;
constexpr uint32_t segment_mask = 0xFFFF;
// The page highlight holds enough cells for a tab's at each byte of the pattern.
static_assert(PageHighlight::cells_max >= search_text_max * tab_width);
constexpr uint8_t first_text_byte = ' ';
constexpr int status_columns = text_columns;
// Keys kept for later during a search; more are dropped.
constexpr std::size_t typed_ahead_max = 64;
// Between two readings of the clock during a search, which cost a system call each, go
// this many milliseconds at least and at most: the number of blocks between them adapts.
constexpr int32_t clock_gap_min_ms = 4;
constexpr int32_t clock_gap_max_ms = 40;
constexpr uint32_t clock_stride_max = 1024;
// How far a search has come when the file's length is not known: it shows no figure.
constexpr int percent_unknown = -2;

}  // namespace

Viewer::Viewer(Pc& pc, Console& console)
    : pc_(pc),
      console_(console),
      window_(pc),
      file_search_(pc) {
    // The scan codes without a command (keypad minus, keypad 5, keypad plus) redraw alone.
    command_table_.fill(nullptr);
    const auto entry = [this](uint8_t scan_code) -> Command& {
        return command_table_[scan_code - scan_first_command];
    };
    entry(scan_home) = &Viewer::go_home;
    entry(scan_up) = &Viewer::line_up;
    entry(scan_page_up) = &Viewer::page_up;
    entry(scan_left) = &Viewer::scroll_left;
    entry(scan_right) = &Viewer::scroll_right;
    entry(scan_end) = &Viewer::go_to_end;
    entry(scan_down) = &Viewer::line_down;
    entry(scan_page_down) = &Viewer::page_down;
}

int Viewer::view_file(const std::string& name) {
    console_.read_screen_size();
    console_.move_cursor(status_row(), 0);
    console_.put_text(viewer_status_text);
    console_.fill_attrs_row(status_row(), 0, attr_status_line, status_columns);
    status_shown_ = viewer_status_text;
    return viewer_run(name);
}

int Viewer::viewer_run(const std::string& name) {
    if (!viewer_open(name)) return viewer_cannot_open;
    render_page();
    for (;;) {
        const uint8_t ch = read_char();
        const bool extended = ch == key_extended_prefix;
        const uint8_t scan_code = extended ? read_char() : 0;
        if (extended && scan_code == scan_screen_resized) {
            // Not a key: whatever the status row shows stays, on the new last row.
            viewer_resized();
            continue;
        }
        // A message on the status line stays until the next key, which then acts as usual.
        if (status_message_) restore_status_line();
        if (ch == key_escape) {
            viewer_close();
            return viewer_left_by_escape;
        }
        if (extended) {
            if (scan_code >= scan_first_command && scan_code <= scan_last_command) {
                viewer_command(scan_code);
                render_page();
            }
        } else if (ch == key_find) {
            find_prompt();
        } else if ((ch == key_find_next || ch == key_find_previous) && !last_search_.empty()) {
            viewer_find(last_search_.text(),
                        ch == key_find_next ? FindDirection::forward : FindDirection::backward);
        }
    }
}

bool Viewer::viewer_open(const std::string& name) {
    const std::optional<int> handle = pc_.dos_open_read(name);
    if (!handle) return false;
    window_.window_attach(*handle);
    set_up_page();
    Position position = 0;
    go_home(position);
    window_.page_top = position;
    pc_.keyboard_reports_resizes(true);
    return true;
}

void Viewer::set_up_page() {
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
}

void Viewer::viewer_resized() {
    set_up_screen();
    render_page();
}

void Viewer::set_up_screen() {
    console_.read_screen_size();
    set_up_page();
    show_status(status_shown_);
}

void Viewer::viewer_command(uint8_t scan_code) {
    if (scan_code < scan_first_command || scan_code > scan_last_command) return;
    Position position = static_cast<Position>(window_.page_top);
    const Command command = command_table_[scan_code - scan_first_command];
    if (command != nullptr) (this->*command)(position);
    window_.page_top = position;
    highlight_ = SearchPattern();
}

void Viewer::viewer_close() {
    pc_.keyboard_reports_resizes(false);
    pc_.dos_close(window_.view_handle());
}

void Viewer::store_cell(std::span<uint8_t> video, uint32_t offset, uint8_t ch, uint8_t attr) {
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
    if (attr_at < video.size()) video[attr_at] = attr;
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

    // With matches to show, the cells go through the page highlight, which gives them back
    // once it knows whether they are reversed.
    std::optional<PageHighlight> page_highlight;
    if (!highlight_.empty()) page_highlight.emplace(highlight_);
    const auto store = [&](const PageHighlight::Cell& c) {
        store_cell(video, c.offset, c.ch, c.reversed ? attr_status_line : page_attr_);
    };
    const auto after_byte = [&](uint8_t byte) {
        if (!page_highlight) return;
        page_highlight->byte_read(byte);
        while (const auto settled = page_highlight->take_settled()) store(*settled);
    };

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
        if (byte == line_feed || byte == form_feed) {
            after_byte(static_cast<uint8_t>(byte));
            if (++row == page_lines_) break;
            column = 0;
            cell = page_origin_.offset + row * row_bytes;
            continue;
        }
        if (byte != carriage_return) {
            uint64_t count = 1;
            auto ch = static_cast<uint8_t>(byte);
            if (byte == tab) {
                count = tab_width - column % tab_width;
                ch = blank;
            }
            for (; count > 0; --count, ++column) {
                if (column >= left_column_ && column < right_limit_) {
                    if (page_highlight) {
                        page_highlight->hold(cell, ch);
                    } else {
                        store_cell(video, cell, ch, page_attr_);
                    }
                    cell += 2;
                }
            }
        }
        after_byte(static_cast<uint8_t>(byte));
    }
    if (page_highlight) {
        while (const auto rest = page_highlight->take_any()) store(*rest);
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
        // The bytes before the nearest line feed in the window are passed over at once; the
        // step then takes the line feed, or slides the window back a block.
        window_.window_skip_back_to(position, line_feed);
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
    const int first = window_.window_next_byte(position);
    if (first == window_no_byte) return;
    const int64_t line_start = window_.offset_of(position) - 1;
    for (;;) {
        // Up to the next line feed in the window at once; the step then takes it, or slides.
        window_.window_skip_to(position, line_feed);
        const int byte = window_.window_next_byte(position);
        if (byte == line_feed) return;
        if (byte == window_no_byte) break;
    }
    // The data ended first: back to the first byte of the file's last line, the one this
    // line began (or, after a bare line feed, the byte after it), as every byte passed was
    // another. Once the window has slid past it, it is loaded where the line begins rather
    // than slid back over the bytes just read.
    const int64_t last_line = line_start + (first == line_feed ? 1 : 0);
    if (last_line < window_.window_offset()) {
        position = window_.window_load_at(static_cast<uint64_t>(last_line));
        return;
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

uint8_t Viewer::read_char() {
    if (typed_ahead_.empty()) return pc_.dos_read_char();
    const uint8_t ch = typed_ahead_.front();
    typed_ahead_.pop_front();
    return ch;
}

void Viewer::show_status(const std::string& text) {
    status_shown_ = text;
    const int row = status_row();
    console_.fill_chars_row(row, 0, blank, status_columns);
    console_.put_text_at(row, 0, text.c_str());
    console_.fill_attrs_row(row, 0, attr_status_line, status_columns);
    console_.move_cursor(row, static_cast<int>(text.size()));
}

void Viewer::restore_status_line() {
    status_message_ = false;
    show_status(viewer_status_text);
    if (page_lines_ > status_row()) render_page();
}

void Viewer::find_prompt() {
    std::string text;
    for (;;) {
        show_status(find_prompt_text + text);
        const uint8_t ch = read_char();
        if (ch == key_escape) {
            restore_status_line();
            return;
        }
        if (ch == key_enter) {
            if (text.empty()) text = last_search_.text();
            if (text.empty()) {
                restore_status_line();
                return;
            }
            viewer_find(text, FindDirection::forward);
            return;
        }
        if (ch == key_backspace) {
            if (!text.empty()) text.pop_back();
        } else if (ch == key_extended_prefix) {
            // An extended key has no meaning here; a resize lays the screen out again.
            if (read_char() == scan_screen_resized) viewer_resized();
        } else if (ch >= first_text_byte && text.size() < search_text_max) {
            text.push_back(static_cast<char>(ch));
        }
    }
}

bool Viewer::viewer_find(const std::string& text, FindDirection direction) {
    last_search_ = SearchPattern(text);
    highlight_ = SearchPattern();
    search_started_ms_ = pc_.milliseconds();
    search_clock_ms_ = search_started_ms_;
    search_clock_stride_ = 1;
    search_blocks_unclocked_ = 0;
    search_long_ = false;
    search_percent_shown_ = -1;
    const auto top = static_cast<uint64_t>(page_top_offset());
    const SearchProgress progress = [this](uint64_t done, uint64_t total) {
        return search_progress(done, total);
    };
    const SearchResult result =
        direction == FindDirection::forward
            ? file_search_.find_after_line(window_.view_handle(), top, last_search_, progress)
            : file_search_.find_before(window_.view_handle(), top, last_search_, progress);
    const bool found = result.outcome == SearchResult::Outcome::found;
    if (found) {
        window_.page_top = window_.window_load_at(result.line_start);
        highlight_ = last_search_;
    }
    show_status(viewer_status_text);
    render_page();
    if (result.outcome == SearchResult::Outcome::not_found) {
        show_status(not_found_text + last_search_.text());
        status_message_ = true;
    }
    return found;
}

bool Viewer::search_progress(uint64_t done, uint64_t total) {
    if (!search_long_) {
        // The clock is read only every so many blocks, as many as take a few milliseconds.
        if (++search_blocks_unclocked_ < search_clock_stride_) return true;
        search_blocks_unclocked_ = 0;
        const int32_t now = pc_.milliseconds();
        const int32_t gap = now - search_clock_ms_;
        search_clock_ms_ = now;
        if (gap < clock_gap_min_ms && search_clock_stride_ < clock_stride_max) search_clock_stride_ *= 2;
        if (gap > clock_gap_max_ms && search_clock_stride_ > 1) search_clock_stride_ /= 2;
        if (now - search_started_ms_ < search_quiet_ms) return true;
        search_long_ = true;
    }
    // From here on, the keys typed are looked at between every two blocks.
    while (pc_.dos_key_waiting()) {
        const uint8_t ch = pc_.dos_read_char();
        if (ch == key_escape) return false;
        // An extended key is kept whole or not at all.
        const bool extended = ch == key_extended_prefix;
        const uint8_t key[2] = {ch, extended ? pc_.dos_read_char() : uint8_t{0}};
        if (extended && key[1] == scan_screen_resized) {
            // The search goes on; the page is drawn after it, at its new length.
            set_up_screen();
            continue;
        }
        const std::size_t count = extended ? 2 : 1;
        if (typed_ahead_.size() + count <= typed_ahead_max) typed_ahead_.insert(typed_ahead_.end(), key, key + count);
    }
    const int percent = total == 0 ? percent_unknown
                                   : static_cast<int>(std::min<uint64_t>(done, total - 1) * 100 / total);
    if (percent != search_percent_shown_) {
        search_percent_shown_ = percent;
        std::string line = searching_text;
        if (percent >= 0) line += std::to_string(percent) + "%";
        show_status(line);
    }
    return true;
}

void Viewer::scroll_right(Position&) { left_column_ += scroll_step_; }

}  // namespace zt
