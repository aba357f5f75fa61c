// The inline way of showing, the prompt modes' (as any command in a shell): the terminal's
// current line is the screen's bottom row, drawn from the column where the shell left the
// cursor; the line feed moves the screen up with the terminal.
#pragma once

#include <optional>
#include <string>

#include "machine/video_hardware.h"
#include "pc/cell_styles.h"
#include "pc/cursor_moves.h"
#include "pc/glyphs.h"
#include "pc/rendition.h"
#include "pc/screen_shadow.h"
#include "pc/terminal_session.h"
#include "pc/terminfo_entry.h"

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
                   const std::vector<CellRun>& runs, int usable);
    // Brings the cursor to a column: a move, or the cells before it written again.
    void reach(std::string& out, const CellStyles& styles, std::span<const uint8_t> row, int column);
    // The columns the line may use: a terminal that wraps as soon as its last column is
    // written cannot be drawn there without losing the line.
    int usable_columns() const;
    // After the width changed: the line is cleared from its start, to be drawn again.
    void restart_line();
    const CellStyles& styles_for(uint8_t mode);
    void set_cursor_visible(bool visible, std::string& out);
    void write_out(const std::string& bytes) const;

    TerminalSession& session_;
    const TerminfoEntry& entry_;
    const GlyphTable& glyphs_;
    ColourDepth depth_;
    CursorMoves moves_;
    int columns_;
    std::optional<CellStyles> styles_;
    ScreenShadow shadow_;
    // Something was drawn on the line, from this column on.
    bool line_used_ = false;
    int line_start_ = text_columns;
    // The column of the line where the cursor stands, the rendition in force, whether the
    // cursor shows: as far as the bytes written tell.
    std::optional<int> cursor_column_;
    int rendition_ = -1;
    std::optional<bool> cursor_visible_;
    bool cursor_answer_late_ = false;
    std::string typed_ahead_;
};

}  // namespace zt
