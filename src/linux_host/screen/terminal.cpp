/*
 * Passes each event to one of two displays: the inline line, made at construction, or the full
 * screen, made on request. Once full_ exists it takes the updates, redraws and size changes, while
 * line_ is kept and still answers for keys typed ahead. Without a tty or a terminfo entry neither
 * is made, and the calls that would draw do nothing.
 */
#include "screen/terminal.h"

#include "terminfo/terminal_codes.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdlib>

namespace zt {

namespace {

// The colours of a terminal that sets this many, unless the user asked for none.
ColourDepth depth_for(int colours) {
    // NO_COLOR set to an empty string counts as not set. Otherwise the count is rounded down to a
    // depth: 256 colours give sixteen, 8 give eight, 4 give none.
    const char* no_colour = std::getenv("NO_COLOR");
    if (no_colour != nullptr && *no_colour != '\0') return ColourDepth::none;
    if (colours >= 16) return ColourDepth::sixteen;
    if (colours >= 8) return ColourDepth::eight;
    return ColourDepth::none;
}

}  // namespace

Terminal::Terminal(TerminalSession& session, const GlyphTable& glyphs)
    : session_(session), glyphs_(glyphs) {
    // Returning early leaves entry_ empty, which is what makes present() false.
    if (session_.tty() < 0) return;
    entry_ = TerminfoEntry::load(std::getenv("TERM"), session_.tty());
    if (!entry_) return;
    depth_ = depth_for(entry_->colours());
    line_.emplace(session_, *entry_, glyphs_, depth_, size().first);
    line_->set_restore_bytes();
}

std::pair<int, int> Terminal::size() const {
    winsize size{};
    // The call can succeed and still report 0 columns or rows, so both are checked before the
    // fixed text size is used instead.
    if (ioctl(session_.tty(), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        return {size.ws_col, size.ws_row};
    }
    return {text_columns, text_rows};
}

std::optional<int> Terminal::screen_rows() const {
    if (!present()) return std::nullopt;
    const int rows = size().second;
    // Too few rows give nothing rather than a smaller screen; too many are cut to screen_rows_max.
    if (rows < screen_rows_min) return std::nullopt;
    return std::min(rows, screen_rows_max);
}

std::vector<KeySequence> Terminal::key_sequences() const {
    if (!entry_) return {};
    return entry_->key_sequences();
}

std::optional<int> Terminal::ask_cursor_column(std::string& typed) {
    if (!showing_inline()) return std::nullopt;
    return line_->ask_cursor_column(typed);
}

std::string Terminal::take_typed_ahead() { return line_ ? line_->take_typed_ahead() : std::string(); }

bool Terminal::cursor_answer_late() const { return line_ && line_->cursor_answer_late(); }

void Terminal::line_feed() {
    if (showing_inline()) line_->line_feed();
}

void Terminal::enter_full_screen() {
    // A second emplace would destroy the full screen in use and start a new one.
    if (!present() || full_) return;
    full_.emplace(session_, *entry_, glyphs_, depth_);
    const auto [columns, rows] = size();
    full_->enter(columns, rows);
}

void Terminal::update(const VideoHardware& video) {
    if (full_) {
        full_->update(video);
    } else if (line_) {
        line_->update(video);
    }
}

bool Terminal::request_status() {
    if (!full_) return false;
    // Only sends the question; nothing waits for the answer here.
    session_.write_out(TerminalSession::Output::screen, status_request);
    return true;
}

void Terminal::redraw() {
    if (full_) {
        full_->redraw();
    } else if (line_) {
        line_->redraw();
    }
}

void Terminal::resized() {
    const auto [columns, rows] = size();
    if (full_) {
        full_->resized(columns, rows);
    } else if (line_) {
        line_->set_columns(columns);
    }
}

void Terminal::stop() {
    // What follows runs once the program is continued, when the terminal may hold other output.
    session_.stop();
    if (full_) {
        full_->taken_back();
    } else if (line_) {
        // Back on a new line of the shell: the bottom row is drawn there again.
        line_->on_new_line();
    }
    // The window may have changed size during the stop, so the size is read afresh.
    resized();
}

void Terminal::continued() {
    // The terminal's modes are put back before the displays are told to show anything again.
    session_.reassert_program_modes();
    if (full_) {
        full_->taken_back();
    } else if (line_) {
        line_->disturbed();
    }
    resized();
}

}  // namespace zt
