// The inline way of showing, the prompt modes' (as any command in a shell): the terminal's
// current line is the screen's bottom row, drawn from the column where the shell left the
// cursor; on a terminal narrower than the row, the row goes on over the lines below, as a
// shell's own prompt wraps; the line feed moves the screen up with the terminal.
#pragma once

#include <optional>
#include <string>

#include "machine/video_hardware.h"
#include "screen/cell_styles.h"
#include "screen/cursor_moves.h"
#include "text/glyphs.h"
#include "screen/rendition.h"
#include "screen/screen_shadow.h"
#include "session/terminal_session.h"
#include "terminfo/terminfo_entry.h"

namespace zt {

class InlineLine {
public:
    InlineLine(TerminalSession& session, const TerminfoEntry& entry, const GlyphTable& glyphs,
               ColourDepth depth, int columns);
    InlineLine(const InlineLine&) = delete;
    InlineLine& operator=(const InlineLine&) = delete;

    // Asks the terminal in which column its cursor stands. Bytes that arrive meanwhile
    // (keys typed ahead) are added to typed.
    std::optional<int> ask_cursor_column(std::string& typed);
    // Keys typed while the terminal was asked a question since the last call.
    std::string take_typed_ahead();
    // Whether an answer to that question may still come, after it was given up waiting for.
    bool cursor_answer_late() const { return cursor_answer_late_; }
    // The terminal is known not to answer that question (it did not, earlier): it is not
    // asked, and the line starts at its first column.
    void question_unanswered() { question_unanswered_ = true; }

    // The terminal's line feed; the screen's bottom row moved up with it.
    void line_feed();
    // Brings the line up to date with the bottom row and the hardware cursor.
    void update(const VideoHardware& video);
    // Draws the line again whatever the terminal shows on it now (output from others).
    void redraw();
    // The terminal's width, which changed (or may have).
    void set_columns(int columns);
    // The terminal was given back and taken again: the shell's new line is the line now.
    void on_new_line();
    // Others may have changed the terminal's rendition and cursor.
    void disturbed();
    // The bytes that undo the line's modes, for the session to write on the way out.
    void set_restore_bytes();

private:
    // Runs of the bottom row that changed, drawn from left to right.
    void draw_runs(std::string& out, const CellStyles& styles, std::span<const uint8_t> row,
                   const std::vector<CellRun>& runs);
    // Writes cells from..to-1, which lie on one terminal line, where the cursor stands.
    void write_cells(std::string& out, const CellStyles& styles, std::span<const uint8_t> row,
                     int from, int to);
    // Brings the cursor to a cell: a move, or the cells before it written again (across the
    // end of a line always, so that the terminal wraps there as it would for a shell's text).
    // writing: a cell is written there next, which a cursor waiting at the end of the line
    // before reaches by itself.
    void reach(std::string& out, const CellStyles& styles, std::span<const uint8_t> row, int cell,
               bool writing = false);
    // The moves from the cursor to a line and column, counted from the line's first line.
    std::string move_to(int line, int column) const;
    // From the cursor to the start of the line below everything the row shows.
    std::string to_next_line() const;
    // After the width changed: where a terminal that rewraps its lines put the line, it is
    // taken as it is; elsewhere it is cleared from its start, to be drawn again.
    void follow_width(int old_columns);
    // Whether the terminal rewrapped the line when its width changed from old_columns (tmux,
    // VTE), moving the cursor with the text; then the cursor is taken where it went.
    bool rewrapped(int old_columns);
    // The line cleared from its first cell drawn to the end of the screen, the cursor this
    // many lines below the line's first.
    void clear_from_start(int lines_down);
    // The last terminal line that the cells drawn reach (-1 when none).
    int last_line_drawn() const { return drawn_end_ == 0 ? -1 : (drawn_end_ - 1) / columns_; }
    const CellStyles& styles_for(uint8_t mode);
    void set_cursor_visible(bool visible, int style, std::string& out);
    void write_out(const std::string& bytes) const;

    TerminalSession& session_;
    const TerminfoEntry& entry_;
    const GlyphTable& glyphs_;
    ColourDepth depth_;
    CursorMoves moves_;
    int columns_;
    std::optional<CellStyles> styles_;
    // What the terminal shows of the bottom row.
    ScreenShadow shadow_{1};
    // Something was drawn on the line, from this cell on, up to the one before this.
    bool line_used_ = false;
    int line_start_ = text_columns;
    int drawn_end_ = 0;
    // Where the cursor stands: its line counted from the line's first (taken to be known),
    // its column as far as the bytes written tell, and whether it waits in the last column
    // for the next character to wrap (the newline glitch).
    int cursor_line_ = 0;
    std::optional<int> cursor_column_;
    bool cursor_waiting_ = false;
    // The rendition in force, whether the cursor shows and in which style, as far as the
    // bytes written tell.
    int rendition_ = -1;
    std::optional<bool> cursor_visible_;
    std::optional<int> cursor_style_;
    // A style was set: the terminal's own comes back on the way out.
    bool cursor_styled_ = false;
    std::string restore_bytes_;
    bool cursor_answer_late_ = false;
    bool question_unanswered_ = false;
    std::string typed_ahead_;
};

}  // namespace zt
