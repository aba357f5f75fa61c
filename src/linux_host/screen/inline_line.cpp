#include "screen/inline_line.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "machine/clock.h"
#include "screen/cursor_style.h"
#include "terminfo/terminal_codes.h"

namespace zt {

namespace {

// How long the terminal has to answer where its cursor stands.
constexpr int cursor_answer_wait_ms = 300;

}  // namespace

InlineLine::InlineLine(TerminalSession& session, const TerminfoEntry& entry,
                       const GlyphTable& glyphs, ColourDepth depth, int columns)
    : session_(session), entry_(entry), glyphs_(glyphs), depth_(depth), moves_(entry),
      columns_(std::max(columns, 1)) {}

void InlineLine::write_out(const std::string& bytes) const {
    session_.write_out(TerminalSession::Output::screen, bytes);
}

void InlineLine::set_restore_bytes() {
    // The terminal's own cursor style, then the normal cursor, which on xterm also stops the
    // blinking that style 0 (a blinking block there) sets.
    std::string bytes = entry_.strings().sgr0;
    if (cursor_styled_) bytes += entry_.cursor_style(cursor_style_default);
    bytes += entry_.strings().cnorm;
    // The shell's prompt comes on a line of its own, after the prompt and its key.
    if (line_used_) bytes += to_next_line();
    if (bytes == restore_bytes_) return;
    restore_bytes_ = bytes;
    session_.set_restore_bytes(bytes);
}

std::optional<int> InlineLine::ask_cursor_column(std::string& typed) {
    const std::string& question = entry_.strings().u7;
    if (question.empty() || question_unanswered_) return std::nullopt;
    cursor_answer_late_ = false;
    write_out(question);
    // A question the terminal did not take (the program is ending) gets no answer.
    if (session_.output_dropped()) return std::nullopt;
    std::string got;
    const int64_t give_up = monotonic_milliseconds() + cursor_answer_wait_ms;
    for (int64_t now = monotonic_milliseconds(); now < give_up; now = monotonic_milliseconds()) {
        pollfd watch{session_.tty(), POLLIN, 0};
        const int ready = poll(&watch, 1, static_cast<int>(give_up - now));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        if ((watch.revents & POLLIN) == 0) break;
        char buffer[256];
        const ssize_t count = read(session_.tty(), buffer, sizeof buffer);
        if (count <= 0) break;
        got.append(buffer, static_cast<std::size_t>(count));
        if (const auto report = take_cursor_report(got)) {
            typed += got;
            cursor_column_ = report->column;
            cursor_waiting_ = false;
            return report->column;
        }
    }
    typed += got;
    cursor_answer_late_ = true;
    // A terminal that did not answer in time is not asked again: every question would wait
    // as long.
    question_unanswered_ = true;
    return std::nullopt;
}

std::string InlineLine::take_typed_ahead() {
    std::string typed;
    typed.swap(typed_ahead_);
    return typed;
}

std::string InlineLine::to_next_line() const {
    // Below every line that the row's cells reach and the cursor's own, unless the cursor
    // stands at the start of a line that nothing was drawn on.
    const bool on_fresh_line =
        cursor_column_ == 0 && !cursor_waiting_ && cursor_line_ > last_line_drawn();
    const int line = std::max(last_line_drawn() + 1, on_fresh_line ? cursor_line_ : cursor_line_ + 1);
    if (on_fresh_line && line == cursor_line_) return {};
    return entry_.strings().cr + std::string(static_cast<std::size_t>(line - cursor_line_), '\n');
}

void InlineLine::line_feed() {
    write_out(to_next_line());
    shadow_.scroll_up();
    cursor_line_ = 0;
    cursor_column_ = 0;
    cursor_waiting_ = false;
    line_used_ = false;
    line_start_ = text_columns;
    drawn_end_ = 0;
    set_restore_bytes();
}

const CellStyles& InlineLine::styles_for(uint8_t mode) {
    if (!styles_ || styles_->mode() != mode) styles_.emplace(entry_, depth_, mode, glyphs_);
    return *styles_;
}

void InlineLine::update(const VideoHardware& video) {
    const CellStyles& styles = styles_for(video.mode());
    const auto row = video.memory(video.active_segment())
                         .subspan(static_cast<std::size_t>(video.text_rows() - 1) * row_bytes, row_bytes);
    const auto& runs = shadow_.update(row, 0, 0);
    std::string out;
    const bool fresh_line = !line_used_;
    draw_runs(out, styles, row, runs);
    // The first cells drawn on a line clear the line behind them: what the shell left there
    // (the tail of a longer text, when the prompt starts at the line's first column) is not
    // the row's. A cursor waiting in the last column would clear the cell it stands on.
    if (fresh_line && line_used_ && !cursor_waiting_) out += entry_.strings().el;
    reach(out, styles, row, std::min<int>(video.cursor().column, last_text_column));
    // Between updates the line stays in the plain rendition, as the shell would find it.
    if (rendition_ >= 0) out += styles.to_plain(rendition_);
    set_cursor_visible(!video.cursor_hidden(), cursor_style_of(video), out);
    if (!out.empty()) write_out(out);
    set_restore_bytes();
}

void InlineLine::draw_runs(std::string& out, const CellStyles& styles, std::span<const uint8_t> row,
                           const std::vector<CellRun>& runs) {
    for (const CellRun& run : runs) {
        const int end = run.column + run.count;
        for (int cell = run.column; cell < end;) {
            const int line_end = std::min(end, (cell / columns_ + 1) * columns_);
            reach(out, styles, row, cell, true);
            write_cells(out, styles, row, cell, line_end);
            cell = line_end;
        }
        line_start_ = std::min(line_start_, run.column);
        drawn_end_ = std::max(drawn_end_, end);
        line_used_ = true;
    }
}

void InlineLine::write_cells(std::string& out, const CellStyles& styles, std::span<const uint8_t> row,
                             int from, int to) {
    styles.append_cells(out, row, from, to, rendition_);
    const int line = (to - 1) / columns_;
    const int column = (to - 1) % columns_;
    cursor_waiting_ = false;
    if (column < columns_ - 1) {
        cursor_line_ = line;
        cursor_column_ = column + 1;
    } else if (!entry_.auto_margins() || entry_.eats_newline()) {
        // In the last column the cursor stays: for the next character to wrap (the newline
        // glitch), or to overwrite it (no auto margins).
        cursor_line_ = line;
        cursor_column_ = column;
        cursor_waiting_ = entry_.auto_margins();
    } else {
        cursor_line_ = line + 1;
        cursor_column_ = 0;
    }
}

std::string InlineLine::move_to(int line, int column) const {
    if (line == cursor_line_) {
        return moves_.along_line(cursor_waiting_ ? std::nullopt : cursor_column_, column);
    }
    std::string out = entry_.strings().cr;
    if (line > cursor_line_) {
        out.append(static_cast<std::size_t>(line - cursor_line_), '\n');
    } else {
        out += entry_.cuu(cursor_line_ - line);
    }
    return out + moves_.along_line(0, column);
}

void InlineLine::reach(std::string& out, const CellStyles& styles, std::span<const uint8_t> row,
                       int cell, bool writing) {
    const int line = cell / columns_;
    const int column = cell % columns_;
    if (cursor_column_) {
        const int at = cursor_waiting_ ? (cursor_line_ + 1) * columns_ : cursor_line_ * columns_ + *cursor_column_;
        // A cursor waiting at the end of the line before writes the cell there itself.
        if (at == cell && (!cursor_waiting_ || writing)) return;
        if (at <= cell && line > cursor_line_ && entry_.auto_margins()) {
            // Across the end of a line the cells on the way are written again, so that the
            // terminal wraps the line there itself.
            for (int from = at; from < cell;) {
                const int line_end = std::min(cell, (from / columns_ + 1) * columns_);
                write_cells(out, styles, row, from, line_end);
                from = line_end;
            }
            if (cursor_waiting_ && !writing) {
                // The cursor shows at the start of the next line once a cell is written there.
                write_cells(out, styles, row, cell, cell + 1);
                out += entry_.strings().cr;
                cursor_column_ = 0;
            }
            return;
        }
        if (line == cursor_line_ && !cursor_waiting_ && at < cell) {
            // The cells on the way show as the row has them: writing them again may cost less.
            const std::string move = moves_.along_line(cursor_column_, column);
            if (auto again = styles.rewrite_instead(row, at, cell, move.size(), rendition_)) {
                out += *again;
                cursor_column_ = column;
                return;
            }
        }
    }
    out += move_to(line, column);
    cursor_line_ = line;
    cursor_column_ = column;
    cursor_waiting_ = false;
}

void InlineLine::set_cursor_visible(bool visible, int style, std::string& out) {
    if (cursor_visible_ != visible) {
        out += visible ? entry_.strings().cnorm : entry_.strings().civis;
        cursor_visible_ = visible;
        // Showing the cursor may set its blinking too (xterm's): the style comes after it.
        cursor_style_.reset();
    }
    if (!visible || cursor_style_ == style) return;
    const std::string bytes = entry_.cursor_style(style);
    cursor_styled_ = cursor_styled_ || !bytes.empty();
    out += bytes;
    cursor_style_ = style;
}

void InlineLine::redraw() {
    disturbed();
    if (!line_used_) return;
    clear_from_start(cursor_line_);
}

void InlineLine::clear_from_start(int lines_down) {
    // The line from the first cell the program drew; the shell's text before it stays.
    std::string out = entry_.strings().cr;
    if (lines_down > 0) out += entry_.cuu(lines_down);
    cursor_line_ = 0;
    cursor_column_ = 0;
    cursor_waiting_ = false;
    const int line = line_start_ / columns_;
    const int column = line_start_ % columns_;
    out += move_to(line, column);
    out += entry_.strings().ed.empty() ? entry_.strings().el : entry_.strings().ed;
    write_out(out);
    cursor_line_ = line;
    cursor_column_ = column;
    drawn_end_ = 0;
    rendition_ = -1;
    shadow_.assume_blank();
}

void InlineLine::set_columns(int columns) {
    columns = std::max(columns, 1);
    if (columns == columns_) return;
    const int old_columns = columns_;
    columns_ = columns;
    follow_width(old_columns);
}

bool InlineLine::rewrapped(int old_columns) {
    if (!cursor_column_ || cursor_waiting_) return false;
    // Where the cursor is now: on its line, as a terminal that keeps its lines has it, or
    // moved with the text, as one that rewraps them does.
    const int cell = cursor_line_ * old_columns + *cursor_column_;
    const int kept_column = std::min(*cursor_column_, columns_ - 1);
    const int wrapped_column = cell % columns_;
    // Where both give the same column, the answer cannot tell them apart: the line is
    // drawn again, as a terminal that keeps its lines needs.
    if (wrapped_column == kept_column) return false;
    const auto column = ask_cursor_column(typed_ahead_);
    if (column != wrapped_column) return false;
    cursor_line_ = cell / columns_;
    cursor_column_ = wrapped_column;
    return true;
}

void InlineLine::follow_width(int old_columns) {
    if (!line_used_) {
        shadow_.assume_blank();
        cursor_column_.reset();
        return;
    }
    // Everything drawn and the cursor on the first line at either width: nothing moved.
    const int cursor_end = cursor_column_ ? cursor_line_ * old_columns + *cursor_column_ + 1 : text_columns;
    if (cursor_line_ == 0 && !cursor_waiting_ &&
        std::max(drawn_end_, cursor_end) <= std::min(old_columns, columns_)) {
        return;
    }
    // A rewrapped line is where it would be drawn at the new width, as its cells were written
    // across each line's end. Any other is drawn again from its first line.
    if (rewrapped(old_columns)) return;
    clear_from_start(cursor_line_);
}

void InlineLine::on_new_line() {
    disturbed();
    shadow_.assume_blank();
    line_used_ = false;
    line_start_ = text_columns;
    drawn_end_ = 0;
    cursor_line_ = 0;
    set_restore_bytes();
}

void InlineLine::disturbed() {
    cursor_column_.reset();
    cursor_waiting_ = false;
    rendition_ = -1;
    cursor_visible_.reset();
    cursor_style_.reset();
}

}  // namespace zt
