// The screen of the Linux PC on a real terminal. Two ways of showing: inline, where the
// terminal's current line is the screen's bottom row (the prompt modes, like any command
// in a shell), and full screen, the whole screen on the terminal's alternate screen. Only
// what changed is sent, each byte as its code page 437 glyph. The terminal's terminfo entry
// is read once, at start; everything written is made here, without a curses library.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "machine/video_hardware.h"
#include "screen/full_screen.h"
#include "text/glyphs.h"
#include "screen/inline_line.h"
#include "terminfo/key_sequences.h"
#include "screen/rendition.h"
#include "session/terminal_session.h"
#include "terminfo/terminfo_entry.h"

namespace zt {

class Terminal {
public:
    Terminal(TerminalSession& session, const GlyphTable& glyphs);
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Whether there is a terminal to show the screen on.
    bool present() const { return entry_.has_value(); }
    // The colours the screen may use (none when NO_COLOR asks for none).
    ColourDepth colour_depth() const { return depth_; }
    // What the terminal sends for the extended keys, as its terminfo entry says.
    std::vector<KeySequence> key_sequences() const;
    bool full_screen() const { return full_.has_value(); }
    bool showing_inline() const { return line_.has_value() && !full_; }

    // Asks the terminal in which column its cursor stands. Bytes that arrive meanwhile
    // (keys typed ahead) are added to typed.
    std::optional<int> ask_cursor_column(std::string& typed);
    // Keys typed while the terminal was asked a question since the last call.
    std::string take_typed_ahead();
    // Whether an answer to that question may still come, after it was given up waiting for.
    bool cursor_answer_late() const;
    // The terminal is known not to answer that question: it is not asked.
    void question_unanswered() {
        if (line_) line_->question_unanswered();
    }

    // Inline: the terminal's line feed; the screen's bottom row moved up with it.
    void line_feed();
    // From now on the whole screen, on the terminal's alternate screen.
    void enter_full_screen();
    // Brings the terminal up to date with the displayed page and the hardware cursor.
    void update(const VideoHardware& video);
    // Full screen: asks the terminal to answer once it has taken everything written so far
    // (the answer comes with the keys); false when there is no full screen to ask on.
    bool request_status();
    // Shows the whole screen again, whatever the terminal shows now (output from others).
    void redraw();
    // The terminal is too small for the screen: a notice stands in its place.
    bool showing_notice() const { return full_ && full_->showing_notice(); }
    // The terminal's size changed (or may have).
    void resized();
    // The rows a full screen has on this terminal: all of the terminal's (at most
    // screen_rows_max); nothing when it has fewer than every screen needs, or when there is no
    // terminal.
    std::optional<int> screen_rows() const;
    // Gives the terminal back and stops; once continued, shows the screen again.
    void stop();
    // The program was continued after a stop it did not ask for: the display again.
    void continued();

private:
    // The terminal's size: columns and rows.
    std::pair<int, int> size() const;

    TerminalSession& session_;
    const GlyphTable& glyphs_;
    std::optional<TerminfoEntry> entry_;
    ColourDepth depth_ = ColourDepth::none;
    std::optional<InlineLine> line_;
    std::optional<FullScreen> full_;
};

}  // namespace zt
