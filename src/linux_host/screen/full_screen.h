// The full screen: the whole text screen on the terminal's alternate screen, from its top
// left corner, with the keypad in the mode the terminal's key strings are for and the mouse
// wheel sending the cursor keys where the terminal can be asked for that; a notice in
// its place while the terminal is too small for any screen (narrower than the screen's 80
// columns, or with fewer rows than the fewest the system's screens need).
#pragma once

#include <optional>
#include <string>

#include "machine/video_hardware.h"
#include "screen/cell_styles.h"
#include "text/glyphs.h"
#include "screen/page_renderer.h"
#include "screen/rendition.h"
#include "session/terminal_session.h"
#include "terminfo/terminfo_entry.h"

namespace zt {

class FullScreen {
public:
    FullScreen(TerminalSession& session, const TerminfoEntry& entry, const GlyphTable& glyphs,
               ColourDepth depth);
    FullScreen(const FullScreen&) = delete;
    FullScreen& operator=(const FullScreen&) = delete;

    // Takes the alternate screen and the keypad; the terminal is columns x rows.
    void enter(int columns, int rows);
    // Brings the terminal up to date with the displayed page (as many rows as the video
    // hardware has) and the hardware cursor.
    void update(const VideoHardware& video);
    // Shows everything again, whatever the terminal shows now (output from others).
    void redraw();
    // The terminal's size, which changed (or may have).
    void resized(int columns, int rows);
    // The terminal is too small: the notice stands in the screen's place.
    bool showing_notice() const { return too_small_; }
    // The terminal is the program's again after it was given back (a stop), or others may
    // have changed its modes: the alternate screen, the keypad and the wheel are taken again.
    void taken_back();
    // The bytes that give the terminal back as it was, for the session to write on the way out.
    void set_restore_bytes();

private:
    void show_size_notice();
    const CellStyles& styles_for(uint8_t mode);
    // Whether a line feed also returns the carriage, as the terminal driver's output modes
    // are: read when the terminal is taken (they change only while it is given back, or by
    // others, which Ctrl-L's redraw mends).
    void read_output_modes();
    void write_out(const std::string& bytes) const;

    TerminalSession& session_;
    const TerminfoEntry& entry_;
    const GlyphTable& glyphs_;
    ColourDepth depth_;
    PageRenderer renderer_;
    std::optional<CellStyles> styles_;
    int columns_ = text_columns;
    int rows_ = text_rows;
    bool too_small_ = false;
    bool notice_shown_ = false;
    bool newline_returns_ = true;
};

}  // namespace zt
