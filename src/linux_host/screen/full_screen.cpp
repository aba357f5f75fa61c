#include "screen/full_screen.h"

#include <termios.h>

#include <algorithm>

#include "screen/cursor_style.h"
#include "terminfo/terminal_codes.h"

namespace zt {

FullScreen::FullScreen(TerminalSession& session, const TerminfoEntry& entry,
                       const GlyphTable& glyphs, ColourDepth depth)
    : session_(session), entry_(entry), glyphs_(glyphs), depth_(depth), renderer_(entry) {}

void FullScreen::write_out(const std::string& bytes) const {
    session_.write_out(TerminalSession::Output::screen, bytes);
}

void FullScreen::set_restore_bytes() {
    const TerminfoEntry::Strings& s = entry_.strings();
    // The terminal's own cursor style, then the normal cursor, which on xterm also stops the
    // blinking that style 0 (a blinking block there) sets.
    std::string bytes = s.sgr0 + entry_.cursor_style(cursor_style_default) + s.cnorm +
                        entry_.wheel_keys().restore + s.rmkx;
    if (!s.rmcup.empty()) {
        bytes += s.rmcup;
    } else {
        // Without an alternate screen the shell goes on below the last row.
        bytes += entry_.cup(rows_ - 1, 0) + "\r\n";
    }
    session_.set_restore_bytes(bytes);
}

void FullScreen::enter(int columns, int rows) {
    taken_back();
    resized(columns, rows);
}

void FullScreen::taken_back() {
    write_out(entry_.strings().smcup + entry_.strings().smkx + entry_.wheel_keys().keep_and_set);
    renderer_.forget();
    notice_shown_ = false;
    read_output_modes();
}

void FullScreen::redraw() {
    write_out(entry_.strings().smkx + entry_.wheel_keys().set);
    renderer_.forget();
    notice_shown_ = false;
    read_output_modes();
}

void FullScreen::resized(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    too_small_ = rows < screen_rows_min || columns < text_columns;
    notice_shown_ = false;
    renderer_.set_terminal_size(columns, rows);
    // The next page clears the terminal and draws everything.
    renderer_.forget();
    set_restore_bytes();
}

const CellStyles& FullScreen::styles_for(uint8_t mode) {
    if (!styles_ || styles_->mode() != mode) {
        // Cells drawn in the other mode's renditions look different now.
        if (styles_) renderer_.restyled();
        styles_.emplace(entry_, depth_, mode, glyphs_);
    }
    return *styles_;
}

void FullScreen::read_output_modes() {
    termios modes{};
    newline_returns_ = tcgetattr(session_.tty(), &modes) == 0 && (modes.c_oflag & OPOST) != 0 &&
                       (modes.c_oflag & ONLCR) != 0;
}

void FullScreen::update(const VideoHardware& video) {
    if (too_small_) {
        if (!notice_shown_) show_size_notice();
        return;
    }
    if (video.text_rows() != renderer_.rows()) renderer_.set_rows(video.text_rows());
    const CellStyles& styles = styles_for(video.mode());
    const CursorPosition cursor = video.cursor();
    const PageView page{video.memory(video.active_segment()).first(renderer_.rows() * row_bytes),
                        cursor.row, cursor.column, !video.cursor_hidden(), cursor_style_of(video)};
    const std::string out = renderer_.render(page, styles, newline_returns_);
    if (!out.empty()) write_out(out);
}

void FullScreen::show_size_notice() {
    const TerminfoEntry::Strings& s = entry_.strings();
    std::string out = s.sgr0 + s.civis;
    out += s.clear.empty() ? entry_.cup(0, 0) + s.ed : s.clear;
    // Word by word over as many rows as it takes, never in the last column.
    const std::string notice = size_notice(columns_, rows_);
    const std::size_t width = static_cast<std::size_t>(std::max(columns_ - 1, 1));
    std::size_t at = 0;
    for (int row = 0; row < rows_ && at < notice.size(); ++row) {
        std::size_t length = std::min(width, notice.size() - at);
        if (at + length < notice.size()) {
            const std::size_t space = notice.rfind(' ', at + length);
            if (space != std::string::npos && space > at) length = space - at;
        }
        out += entry_.cup(row, 0) + notice.substr(at, length);
        at += length;
        while (at < notice.size() && notice[at] == ' ') ++at;
    }
    write_out(out);
    // Once the screen fits again it is drawn on a cleared terminal.
    renderer_.forget();
    notice_shown_ = true;
}

}  // namespace zt
