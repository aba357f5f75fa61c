#include "pc/inline_line.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "machine/clock.h"
#include "machine/posix_files.h"
#include "pc/terminal_codes.h"

namespace zt {

namespace {

// How long the terminal has to answer where its cursor stands.
constexpr int cursor_answer_wait_ms = 300;

}  // namespace

InlineLine::InlineLine(TerminalSession& session, const TerminfoEntry& entry,
                       const GlyphTable& glyphs, ColourDepth depth, int columns)
    : session_(session), entry_(entry), glyphs_(glyphs), depth_(depth), moves_(entry),
      columns_(columns) {}

void InlineLine::write_out(const std::string& bytes) const {
    session_.write_out(TerminalSession::Output::screen, bytes);
}

void InlineLine::set_restore_bytes() {
    std::string bytes = entry_.strings().sgr0 + entry_.strings().cnorm;
    // The shell's prompt comes on a line of its own, after the prompt and its key.
    if (line_used_) bytes += "\r\n";
    session_.set_restore_bytes(bytes);
}

std::optional<int> InlineLine::ask_cursor_column(std::string& typed) {
    const std::string& question = entry_.strings().u7;
    if (question.empty()) return std::nullopt;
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
            return report->column;
        }
    }
    typed += got;
    cursor_answer_late_ = true;
    return std::nullopt;
}

std::string InlineLine::take_typed_ahead() {
    std::string typed;
    typed.swap(typed_ahead_);
    return typed;
}

void InlineLine::line_feed() {
    write_out(entry_.strings().cr + "\n");
    shadow_.scroll_up();
    cursor_column_ = 0;
    line_used_ = false;
    line_start_ = text_columns;
    set_restore_bytes();
}

const CellStyles& InlineLine::styles_for(uint8_t mode) {
    if (!styles_ || styles_->mode() != mode) styles_.emplace(entry_, depth_, mode, glyphs_);
    return *styles_;
}

int InlineLine::usable_columns() const {
    int usable = std::min(columns_, text_columns);
    if (entry_.wraps_at_once() && columns_ <= text_columns) --usable;
    return usable;
}

void InlineLine::update(const VideoHardware& video) {
    const CellStyles& styles = styles_for(video.mode());
    const auto cells = video.memory(video.active_segment()).first(screen_bytes);
    const auto row = cells.subspan(last_text_row * row_bytes, row_bytes);
    const auto& runs = shadow_.update(cells, last_text_row, last_text_row);
    const int usable = usable_columns();
    std::string out;
    draw_runs(out, styles, row, runs, usable);
    reach(out, styles, row, std::min<int>(video.cursor().column, std::max(usable - 1, 0)));
    // Between updates the line stays in the plain rendition, as the shell would find it.
    if (rendition_ >= 0) out += styles.to_plain(rendition_);
    set_cursor_visible(!video.cursor_hidden(), out);
    if (!out.empty()) write_out(out);
}

void InlineLine::draw_runs(std::string& out, const CellStyles& styles, std::span<const uint8_t> row,
                           const std::vector<CellRun>& runs, int usable) {
    for (const CellRun& run : runs) {
        if (run.column >= usable) break;
        const int end = std::min(run.column + run.count, usable);
        reach(out, styles, row, run.column);
        styles.append_cells(out, row, run.column, end, rendition_);
        // The cursor stands after the last cell written, unless that was the last column.
        cursor_column_ = end < columns_ ? std::optional(end) : std::nullopt;
        line_start_ = std::min(line_start_, run.column);
        if (!line_used_) {
            line_used_ = true;
            set_restore_bytes();
        }
    }
}

void InlineLine::reach(std::string& out, const CellStyles& styles, std::span<const uint8_t> row,
                       int column) {
    if (cursor_column_ == column) return;
    const std::string move = moves_.along_line(cursor_column_, column);
    // The cells on the way show as the row has them: writing them again may cost less.
    if (cursor_column_ && *cursor_column_ < column) {
        if (auto again = styles.rewrite_instead(row, *cursor_column_, column, move.size(), rendition_)) {
            out += *again;
            cursor_column_ = column;
            return;
        }
    }
    out += move;
    cursor_column_ = column;
}

void InlineLine::set_cursor_visible(bool visible, std::string& out) {
    if (cursor_visible_ == visible) return;
    out += visible ? entry_.strings().cnorm : entry_.strings().civis;
    cursor_visible_ = visible;
}

void InlineLine::redraw() {
    disturbed();
    if (!line_used_) return;
    // The line from the first cell the program drew; the shell's text before it stays.
    write_out(moves_.along_line(std::nullopt, std::min(line_start_, std::max(columns_ - 1, 0))) +
              entry_.strings().el);
    shadow_.assume_blank();
}

void InlineLine::set_columns(int columns) {
    if (columns == columns_) return;
    columns_ = columns;
    restart_line();
}

void InlineLine::restart_line() {
    // Cells that did not fit before may fit now: the line is drawn again from its start.
    shadow_.assume_blank();
    if (!line_used_) return;
    std::string out;
    if (cursor_column_ && *cursor_column_ >= columns_) {
        // A terminal that rewraps its lines when it narrows (tmux, VTE) moved the cursor,
        // with the text before it, to a row further down; one that does not leaves it in
        // the last column. Its answer tells which.
        const int cursor = *cursor_column_;
        if (const auto column = ask_cursor_column(typed_ahead_);
            column && *column == cursor % columns_ && *column != columns_ - 1) {
            out += entry_.cuu(cursor / columns_);
        }
    }
    // From the first cell the program drew (what the shell wrote before it stays), to the
    // end of what the line wrapped onto.
    out += moves_.along_line(std::nullopt, std::min(line_start_, std::max(columns_ - 1, 0)));
    out += entry_.strings().ed.empty() ? entry_.strings().el : entry_.strings().ed;
    write_out(out);
    cursor_column_.reset();
    rendition_ = -1;
}

void InlineLine::on_new_line() {
    disturbed();
    shadow_.assume_blank();
    line_used_ = false;
    line_start_ = text_columns;
    set_restore_bytes();
}

void InlineLine::disturbed() {
    cursor_column_.reset();
    rendition_ = -1;
    cursor_visible_.reset();
}

}  // namespace zt
