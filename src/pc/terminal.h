// The screen of the Linux PC on a real terminal. Two ways of showing: inline, where the
// terminal's current line is the screen's bottom row (the prompt modes, like any command
// in a shell), and full screen, the whole 80x25 screen on the terminal's alternate screen.
// Only what changed is sent, each byte as its code page 437 glyph.
#pragma once

#include <array>
#include <cstdio>
#include <span>
#include <optional>
#include <string>
#include <vector>

#include "machine/video_hardware.h"
#include "pc/glyphs.h"
#include "pc/key_decoder.h"
#include "pc/rendition.h"
#include "pc/screen_shadow.h"
#include "pc/terminal_session.h"

// The curses screen, kept opaque here so that the library's macros stay in terminal.cpp.
struct screen;

namespace zt {

class Terminal {
public:
    // full_screen_ahead: the first screen shown is the full screen, not a line.
    Terminal(TerminalSession& session, const GlyphTable& glyphs, bool full_screen_ahead = false);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Whether there is a terminal to show the screen on.
    bool present() const { return present_; }
    // The colours the screen may use (none when NO_COLOR asks for none).
    ColourDepth colour_depth() const { return depth_; }
    // What the terminal sends for the extended keys, as its terminfo entry says.
    std::vector<KeySequence> key_sequences() const;
    bool full_screen() const { return full_; }
    bool showing_inline() const { return present_ && !full_; }

    // Asks the terminal in which column its cursor stands. Bytes that arrive meanwhile
    // (keys typed ahead) are added to typed.
    std::optional<int> ask_cursor_column(std::string& typed);
    // Keys typed while the terminal was asked a question since the last call.
    std::string take_typed_ahead();
    // Whether an answer to that question may still come, after it was given up waiting for.
    bool cursor_answer_late() const { return cursor_answer_late_; }

    // Inline: the terminal's line feed; the screen's bottom row moved up with it.
    void line_feed();
    // From now on the whole screen, on the terminal's alternate screen.
    void enter_full_screen();
    // Brings the terminal up to date with the displayed page and the hardware cursor.
    void update(const VideoHardware& video);
    // Shows the whole screen again, whatever the terminal shows now (output from others).
    void redraw();
    // The terminal is too small for the screen: a notice stands in its place.
    bool showing_notice() const { return present_ && full_ && too_small_; }
    // The terminal's size changed (or may have).
    void resized();
    // Gives the terminal back and stops; once continued, shows the screen again.
    void stop();
    // The program was continued after a stop it did not ask for: the display again.
    void continued();

private:
    // How one attribute shows: curses attributes and colour pair, or the bytes that set it.
    struct CellStyle {
        unsigned long curses_attrs = 0;
        short pair = 0;
        bool blank = false;
        std::string sgr;
    };

    // Opens the curses screen on the terminal type name, which becomes the entry in use;
    // false when there is none or its entry cannot place the cursor.
    bool open_screen(const char* name);
    void load_capabilities();
    // The style of every attribute; with_bytes: also the bytes that set it.
    void make_styles(uint8_t mode, bool with_bytes);
    short colour_pair(int foreground, int background) const;
    void set_restore_bytes();
    void update_inline(const VideoHardware& video);
    void update_full(const VideoHardware& video);
    // A page that shares no rows with the one shown, written row under row as a stream
    // (cheaper than the cursor addresses curses places each row with); false when the page
    // is better left to curses. cleared: the terminal shows a screen just cleared; after:
    // bytes sent with the page.
    bool write_whole_page(std::span<const uint8_t> before, std::span<const uint8_t> cells,
                          const std::vector<CellRun>& runs, std::pair<int, int> cursor,
                          bool cleared, const std::string& after);
    // The bytes that place the cursor anywhere.
    std::string cursor_move(int row, int column) const;
    // One past the last cell of a row that shows anything but the terminal's own blank.
    int visible_end(std::span<const uint8_t> row) const;
    // When pages were streamed past curses: it takes what stdscr holds as shown, and the
    // cursor at its place, writing nothing.
    void curses_catch_up();
    void show_size_notice();
    // Inline, after the width changed: the line is cleared from its start, to be drawn again.
    void restart_inline_line();
    // The bytes that move the cursor to a column of its line.
    std::string column_move(int column) const;
    // The bytes that show a cell's character in its style.
    const std::string& cell_bytes(uint8_t ch, uint8_t attr) const;
    void set_cursor_visible(bool visible, std::string& out);
    void write_out(const std::string& bytes) const;
    std::string capability(const char* name) const;

    TerminalSession& session_;
    const GlyphTable& glyphs_;
    bool present_ = false;
    std::string term_name_;
    ColourDepth depth_ = ColourDepth::none;
    int terminal_columns_ = text_columns;
    int terminal_rows_ = text_rows;
    bool full_ = false;
    bool too_small_ = false;
    bool notice_shown_ = false;
    // Inline: something was drawn on the terminal's current line, from this column on.
    bool line_used_ = false;
    int line_start_ = text_columns;
    bool cursor_answer_late_ = false;
    std::string typed_ahead_;
    // Inline: the terminal's rendition is known to be the plain one (sgr0).
    bool plain_rendition_ = false;
    // What the terminal shows of the cursor; unknown after the terminal was given back.
    std::optional<bool> cursor_shown_visible_;
    std::optional<std::pair<int, int>> cursor_shown_at_;
    int styles_mode_ = -1;
    bool style_bytes_ = false;
    // Full screen: the terminal was cleared and nothing was drawn since.
    bool screen_cleared_ = false;
    // Curses has yet to take the pages streamed past it as shown (curses_catch_up).
    bool curses_behind_ = false;
    std::array<CellStyle, 256> styles_{};
    std::array<std::array<short, 8>, 16> pairs_{};
    // The foreground and background of each pair, and whether curses has it yet.
    static constexpr int pair_count = 1 + 8 * 15;
    std::array<std::array<short, 2>, pair_count> pair_colours_{};
    std::array<bool, pair_count> pair_made_{};
    ScreenShadow shadow_;
    screen* curses_ = nullptr;
    // The stream curses writes through.
    std::FILE* curses_out_ = nullptr;

    // Terminfo strings, without padding.
    struct Capabilities {
        std::string sgr0, bold, blink, underline, reverse, setaf, setab;
        std::string civis, cnorm, hpa, cuf, cuf1, cr, el, ed, cuu;
        std::string smcup, rmcup, smkx, rmkx, cup, u7, home, csr, dl;
        bool auto_margins = false;
        bool eats_newline = false;
    } caps_;
};

}  // namespace zt
