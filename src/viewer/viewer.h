// The full-screen read-only viewer: the page drawn straight into video memory from the
// file window, the key loop and the commands that move through the file.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <string>

#include "console/console.h"
#include "pc_services/pc.h"
#include "viewer/file_search.h"
#include "viewer/file_window.h"
#include "viewer/search_pattern.h"

namespace zt {

// Scan codes of the extended keys that command_table covers.
constexpr uint8_t scan_first_command = scan_home;
constexpr uint8_t scan_last_command = scan_page_down;

// The status line written on the screen's last row for the whole viewing (78 characters).
constexpr const char* viewer_status_text =
    "Press \x18, \x19, \x1a, \x1b, PgDn, PgUp, Home or End to move. Press the ESC key to Exit: ";

// The plain keys of Find: the Find line, the next match and the previous one.
constexpr uint8_t key_find = '/';
constexpr uint8_t key_find_next = 'n';
constexpr uint8_t key_find_previous = 'N';

// What the Find line and a search show on the status line's row.
constexpr const char* find_prompt_text = "Find: ";
constexpr const char* not_found_text = "Not found: ";
constexpr const char* searching_text = "Searching... ";
// How long a search runs before it shows how far it has come and Esc can cancel it.
constexpr int32_t search_quiet_ms = 500;

enum class FindDirection { forward, backward };

// viewer_run's results.
constexpr int viewer_left_by_escape = 0;
constexpr int viewer_cannot_open = 2;

class Viewer {
public:
    Viewer(Pc& pc, Console& console);

    // Writes the status line on the screen's last row and runs the viewer: 0 after Esc, 2
    // when the file cannot be opened.
    int view_file(const std::string& name);
    // The viewer itself: set-up, then the key loop until Esc.
    int viewer_run(const std::string& name);

    // The pieces of viewer_run, for whoever drives the viewer without its key loop.
    // Opens the file and sets the page up from the BIOS (steps up to the first redraw), with
    // the screen's resizes reported as a key from then on; false when the file cannot be
    // opened.
    bool viewer_open(const std::string& name);
    // Runs the command_table entry of an extended key's scan code (Home to PgDn), as the
    // key loop does before it redraws.
    void viewer_command(uint8_t scan_code);
    // Redraws the page from page_top.
    void render_page();
    // Closes the file; resizes are no longer reported.
    void viewer_close();
    // The screen was resized: the page set up from the BIOS again, the status line's row
    // shown again on the screen's last row (as it was: the status line, a message or the Find
    // line) and the page redrawn at its new length from the same top line and column.
    void viewer_resized();
    // Searches for the text as Enter on the Find line does (forward, from the line after
    // the top line) or as N does (backward, before the top line), then redraws the page:
    // at the match's line with the matches reversed, or where it was. Whether it found.
    bool viewer_find(const std::string& text, FindDirection direction);

    // Settings and state, kept from one viewing to the next.
    int page_lines() const { return page_lines_; }
    int page_columns() const { return page_columns_; }
    bool page_wait_retrace() const { return page_wait_retrace_ != 0; }
    FarAddress page_origin() const { return page_origin_; }
    uint16_t crtc_port() const { return crtc_port_; }
    uint64_t left_column() const { return left_column_; }
    const FileWindow& window() const { return window_; }
    // The text of the last search, empty before the first.
    const std::string& last_search() const { return last_search_.text(); }
    // The file offset of the page's top line.
    int64_t page_top_offset() const { return window_.offset_of(window_.page_top); }

private:
    using Command = void (Viewer::*)(Position&);

    // Commands on the working position, a position at the first byte of a line.
    void go_home(Position& position);
    void line_up(Position& position);
    void back_to_line_start(Position& position);
    void line_down(Position& position);
    void page_up(Position& position);
    void page_down(Position& position);
    void go_to_end(Position& position);
    void walk_to_end(Position& position);
    void scroll_left(Position& position);
    void scroll_right(Position& position);

    // The page's geometry from the BIOS's record of the display: its video memory, cells per
    // row, rows and whether stores wait for a retrace.
    void set_up_page();
    // The row of the status line: the screen's last one.
    int status_row() const { return console_.screen_rows() - 1; }

    // One cell of the page, stored at the start of a retrace when the adapter needs it.
    void store_cell(std::span<uint8_t> video, uint32_t offset, uint8_t ch, uint8_t attr);

    // The next key byte: one kept back during a search first, else from the keyboard.
    uint8_t read_char();
    // The Find line, from / to Enter or Esc.
    void find_prompt();
    // The status line's row in its colours showing text, the cursor behind it.
    void show_status(const std::string& text);
    // The status line of the whole viewing back on its row (under the page, when a page
    // longer than the screen covers that row).
    void restore_status_line();
    // The screen's geometry from the BIOS and the console again, after a resize: the page set
    // up, the status row shown again on the screen's last row as it was.
    void set_up_screen();
    // Between two blocks of a search: keeps keys typed meanwhile for later (Esc cancels),
    // and after search_quiet_ms shows how far the search has come. Whether it goes on.
    bool search_progress(uint64_t done, uint64_t total);

    Pc& pc_;
    Console& console_;
    FileWindow window_;
    FileSearch file_search_;

    uint16_t page_lines_ = last_text_row;
    uint8_t page_wait_retrace_ = 1;
    FarAddress page_origin_{colour_segment, 0};
    // Text columns are counted wide, so that lines of any length and any number of presses
    // of Right never wrap them round.
    uint64_t left_column_ = 0;
    uint64_t right_limit_ = 0;
    std::array<Command, scan_last_command - scan_first_command + 1> command_table_;
    uint8_t page_attr_ = attr_normal;
    uint8_t scroll_step_ = 8;
    uint8_t page_columns_ = 80;
    // Wide, so that no geometry the BIOS reports can wrap it.
    uint32_t page_bytes_ = 0;
    uint16_t crtc_port_ = 0;

    // Find: the last text searched for; the text whose matches the page shows reversed,
    // until the next command; whether the status row shows a message until the next key,
    // and what it shows.
    SearchPattern last_search_;
    SearchPattern highlight_;
    bool status_message_ = false;
    std::string status_shown_ = viewer_status_text;
    // Keys typed during a search, taken before the keyboard's (at most a few dozen).
    std::deque<uint8_t> typed_ahead_;
    // The state of the search under way: when it began, the clock's last reading, how many
    // blocks go between readings, whether it has run past search_quiet_ms, the percentage
    // shown (-1: none yet).
    int32_t search_started_ms_ = 0;
    int32_t search_clock_ms_ = 0;
    uint32_t search_clock_stride_ = 1;
    uint32_t search_blocks_unclocked_ = 0;
    bool search_long_ = false;
    int search_percent_shown_ = -1;
};

}  // namespace zt
