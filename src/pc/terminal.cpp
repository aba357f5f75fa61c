#include "pc/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/clock.h"
#include "machine/posix_files.h"
#include "pc/terminal_codes.h"

// Last: terminfo names every capability with a macro.
#include <curses.h>
#include <term.h>

namespace zt {

namespace {

// How long the terminal has to answer where its cursor stands.
constexpr int cursor_answer_wait_ms = 300;
// Bytes curses gathers before writing them out; a whole screen of glyphs fits.
constexpr std::size_t curses_output_buffer = 16384;
// The terminal type to drive when the user's is unknown or cannot place the cursor.
constexpr const char* fallback_terminal = "vt100";

// A terminfo string capability, or nothing when the terminal lacks it.
const char* terminfo_string(const char* name) {
    char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return nullptr;
    return value;
}

// Frees the terminfo entry last loaded, if any: one that was refused, or one being dropped.
void release_entry() {
    if (cur_term != nullptr) del_curterm(cur_term);
}

}  // namespace

Terminal::Terminal(TerminalSession& session, const GlyphTable& glyphs, bool full_screen_ahead)
    : session_(session), glyphs_(glyphs) {
    if (session_.tty() < 0) return;
    const char* user_term = std::getenv("TERM");
    const bool named = user_term != nullptr && *user_term != '\0';
    // Going to full screen first, the entry is loaded once, with the curses screen.
    if (full_screen_ahead) {
        if (named && open_screen(user_term)) {
            term_name_ = user_term;
        } else if (open_screen(fallback_terminal)) {
            term_name_ = fallback_terminal;
        }
    }
    if (curses_ == nullptr) {
        int error = 0;
        const bool user_entry = named && setupterm(user_term, session_.tty(), &error) == OK &&
                                terminfo_string("cup") != nullptr;
        if (user_entry) {
            term_name_ = user_term;
        } else {
            // An entry that cannot place the cursor is dropped for the fallback.
            release_entry();
            if (setupterm(fallback_terminal, session_.tty(), &error) != OK) return;
            term_name_ = fallback_terminal;
        }
    }
    present_ = true;
    load_capabilities();
    const char* no_colour = std::getenv("NO_COLOR");
    const bool colour_refused = no_colour != nullptr && *no_colour != '\0';
    const int colours = tigetnum("colors");
    const int pairs = tigetnum("pairs");
    const bool can_set = !caps_.setaf.empty() && !caps_.setab.empty();
    if (!colour_refused && can_set && colours >= 16 && pairs >= 16 * 8) {
        depth_ = ColourDepth::sixteen;
    } else if (!colour_refused && can_set && colours >= 8 && pairs >= 8 * 8) {
        depth_ = ColourDepth::eight;
    }
    resized();
    set_restore_bytes();
}

bool Terminal::open_screen(const char* name) {
    std::FILE* out = fdopen(dup(session_.tty()), "w");
    std::FILE* in = fdopen(dup(session_.tty()), "r");
    // A stream on a terminal is line buffered: each line feed curses moves down with would
    // be a write of its own.
    if (out != nullptr) std::setvbuf(out, nullptr, _IOFBF, curses_output_buffer);
    screen* const opened = out != nullptr && in != nullptr ? newterm(name, out, in) : nullptr;
    if (opened != nullptr) {
        set_term(opened);
        // An entry that cannot place the cursor is dropped, with its screen.
        if (terminfo_string("cup") != nullptr) {
            curses_ = opened;
            curses_out_ = out;
            // The curses library may have set modes of its own; the session's are the ones
            // wanted.
            session_.reassert_program_modes();
            return true;
        }
        delscreen(opened);
    }
    if (out != nullptr) std::fclose(out);
    if (in != nullptr) std::fclose(in);
    return false;
}

// The program itself ends through exit, but a terminal dropped while its process goes on
// gives back what the curses library loaded for it.
Terminal::~Terminal() {
    if (curses_ != nullptr) {
        // Freed with the screen is the entry of the screen that is current.
        set_term(curses_);
        delscreen(curses_);
    }
    release_entry();
}

std::string Terminal::capability(const char* name) const {
    const char* value = terminfo_string(name);
    return value == nullptr ? std::string() : strip_padding(value);
}

void Terminal::load_capabilities() {
    caps_.sgr0 = capability("sgr0");
    caps_.bold = capability("bold");
    caps_.blink = capability("blink");
    caps_.underline = capability("smul");
    caps_.reverse = capability("rev");
    caps_.setaf = capability("setaf");
    caps_.setab = capability("setab");
    caps_.civis = capability("civis");
    caps_.cnorm = capability("cnorm");
    caps_.hpa = capability("hpa");
    caps_.cuf = capability("cuf");
    caps_.cuf1 = capability("cuf1");
    caps_.cr = capability("cr");
    caps_.el = capability("el");
    caps_.ed = capability("ed");
    caps_.cuu = capability("cuu");
    if (caps_.cr.empty()) caps_.cr = "\r";
    caps_.smcup = capability("smcup");
    caps_.rmcup = capability("rmcup");
    caps_.smkx = capability("smkx");
    caps_.rmkx = capability("rmkx");
    caps_.cup = capability("cup");
    caps_.home = capability("home");
    caps_.csr = capability("csr");
    caps_.dl = capability("dl");
    caps_.u7 = capability("u7");
    caps_.auto_margins = tigetflag("am") > 0;
    caps_.eats_newline = tigetflag("xenl") > 0;
}

std::vector<KeySequence> Terminal::key_sequences() const {
    std::vector<KeySequence> sequences;
    if (!present_) return sequences;
    for (const auto& table : {KeyDecoder::key_capabilities(), KeyDecoder::keypad_corner_capabilities()}) {
        for (const KeyCapability& key : table) {
            if (const char* bytes = terminfo_string(key.name)) sequences.push_back({bytes, key.scan_code});
        }
    }
    return sequences;
}

void Terminal::write_out(const std::string& bytes) const {
    write_all(session_.tty(), bytes.data(), bytes.size());
}

void Terminal::set_restore_bytes() {
    if (!present_) return;
    std::string bytes = caps_.sgr0 + caps_.cnorm;
    if (full_) {
        bytes += caps_.rmkx;
        if (!caps_.rmcup.empty()) {
            bytes += caps_.rmcup;
        } else if (!caps_.cup.empty()) {
            // Without an alternate screen the shell goes on below the last row.
            bytes += strip_padding(tiparm(caps_.cup.c_str(), terminal_rows_ - 1, 0));
            bytes += "\r\n";
        }
    } else if (line_used_) {
        // The shell's prompt comes on a line of its own, after the prompt and its key.
        bytes += "\r\n";
    }
    session_.set_restore_bytes(bytes);
}

short Terminal::colour_pair(int foreground, int background) const {
    if (foreground < 0 || foreground > 15 || background < 0 || background > 7) return 0;
    return pairs_[foreground][background];
}

void Terminal::make_styles(uint8_t mode, bool with_bytes) {
    styles_mode_ = mode;
    style_bytes_ = with_bytes;
    std::array<std::string, 16> foregrounds;
    std::array<std::string, 8> backgrounds;
    if (with_bytes && depth_ != ColourDepth::none) {
        for (int colour = 0; colour < 16; ++colour) {
            foregrounds[colour] = strip_padding(tiparm(caps_.setaf.c_str(), colour));
            if (colour < 8) backgrounds[colour] = strip_padding(tiparm(caps_.setab.c_str(), colour));
        }
    }
    for (int attr = 0; attr < 256; ++attr) {
        const Rendition r = rendition_for(static_cast<uint8_t>(attr), mode, depth_);
        CellStyle& style = styles_[attr];
        style = CellStyle{};
        style.blank = r.hidden;
        int foreground = r.foreground;
        const int background = r.background;
        if (depth_ != ColourDepth::none && foreground == background &&
            foreground != default_colour) {
            // The character cannot be seen: a blank in the background colour.
            style.blank = true;
            foreground = background == 7 ? 0 : 7;
        }
        style.sgr = caps_.sgr0;
        if (depth_ != ColourDepth::none && foreground != default_colour &&
            background != default_colour) {
            style.pair = colour_pair(foreground, background);
            if (with_bytes && foreground < 16 && background < 8) {
                style.sgr += foregrounds[foreground];
                style.sgr += backgrounds[background];
            }
        }
        if (r.bold) {
            style.curses_attrs |= A_BOLD;
            style.sgr += caps_.bold;
        }
        if (r.blink) {
            style.curses_attrs |= A_BLINK;
            style.sgr += caps_.blink;
        }
        if (r.underline) {
            style.curses_attrs |= A_UNDERLINE;
            style.sgr += caps_.underline;
        }
        if (r.reverse) {
            style.curses_attrs |= A_REVERSE;
            style.sgr += caps_.reverse;
        }
    }
}

std::string Terminal::column_move(int column) const {
    if (!caps_.hpa.empty()) return strip_padding(tiparm(caps_.hpa.c_str(), column));
    std::string out = caps_.cr;
    if (column == 0) return out;
    if (!caps_.cuf.empty()) {
        out += strip_padding(tiparm(caps_.cuf.c_str(), column));
    } else {
        for (int i = 0; i < column; ++i) out += caps_.cuf1;
    }
    return out;
}

void Terminal::set_cursor_visible(bool visible, std::string& out) {
    if (cursor_shown_visible_ == visible) return;
    out += visible ? caps_.cnorm : caps_.civis;
    cursor_shown_visible_ = visible;
}

std::optional<int> Terminal::ask_cursor_column(std::string& typed) {
    if (!present_ || caps_.u7.empty()) return std::nullopt;
    cursor_answer_late_ = false;
    write_out(caps_.u7);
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

void Terminal::line_feed() {
    if (!showing_inline()) return;
    write_out(caps_.cr + "\n");
    shadow_.scroll_up();
    cursor_shown_at_.reset();
    line_used_ = false;
    line_start_ = text_columns;
    set_restore_bytes();
}

void Terminal::enter_full_screen() {
    if (!present_ || full_) return;
    full_ = true;
    set_restore_bytes();
    if (curses_ == nullptr) {
        // The entry loaded at start goes; the curses screen loads one of its own.
        TERMINAL* const loaded_entry = cur_term;
        if (!open_screen(term_name_.c_str())) {
            // No full screen on this terminal: go on showing inline.
            set_curterm(loaded_entry);
            full_ = false;
            set_restore_bytes();
            return;
        }
        if (loaded_entry != nullptr) del_curterm(loaded_entry);
    }
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    idlok(stdscr, TRUE);
    if (depth_ != ColourDepth::none && start_color() == OK) {
        // Pair 0 is the terminal's own colours, those of attribute 07h.
        use_default_colors();
        // Pairs for every foreground on every other background (a colour on itself is drawn
        // as a blank), each given to curses when a cell first shows it.
        short next = 1;
        const int foregrounds = depth_ == ColourDepth::sixteen ? 16 : 8;
        for (int background = 0; background < 8; ++background) {
            for (int foreground = 0; foreground < foregrounds; ++foreground) {
                if (foreground == background) continue;
                pair_colours_[next] = {static_cast<short>(foreground), static_cast<short>(background)};
                pairs_[foreground][background] = next++;
            }
        }
    } else {
        depth_ = ColourDepth::none;
    }
    styles_mode_ = -1;
    resized();
    // The alternate screen, cleared, then the keypad in the mode terminfo's keys are for.
    wnoutrefresh(stdscr);
    doupdate();
    write_out(caps_.smkx);
    cursor_shown_visible_.reset();
    cursor_shown_at_.reset();
    // What the terminal shows now is known: blanks, the cells of attribute 07h. The first
    // page need not be drawn over a screen taken as unknown.
    if (!too_small_) {
        shadow_.assume_blank();
        screen_cleared_ = true;
    }
}

void Terminal::resized() {
    if (!present_) return;
    winsize size{};
    const int columns_before = terminal_columns_;
    if (ioctl(session_.tty(), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        terminal_columns_ = size.ws_col;
        terminal_rows_ = size.ws_row;
    }
    if (!full_) {
        if (terminal_columns_ != columns_before) restart_inline_line();
        return;
    }
    resize_term(terminal_rows_, terminal_columns_);
    too_small_ = terminal_rows_ < text_rows || terminal_columns_ < text_columns;
    notice_shown_ = false;
    werase(stdscr);
    // The next update clears the terminal and draws everything: what curses took as shown
    // no longer counts.
    clearok(curscr, TRUE);
    curses_behind_ = false;
    shadow_.invalidate();
    cursor_shown_at_.reset();
    set_restore_bytes();
}

void Terminal::restart_inline_line() {
    // Cells that did not fit before may fit now: the line is drawn again from its start.
    shadow_.assume_blank();
    if (!line_used_) return;
    std::string out;
    if (cursor_shown_at_ && cursor_shown_at_->second >= terminal_columns_) {
        // A terminal that rewraps its lines when it narrows (tmux, VTE) moved the cursor,
        // with the text before it, to a row further down; one that does not leaves it in
        // the last column. Its answer tells which.
        const int cursor = cursor_shown_at_->second;
        if (const auto column = ask_cursor_column(typed_ahead_);
            column && *column == cursor % terminal_columns_ && *column != terminal_columns_ - 1) {
            const int rows_down = cursor / terminal_columns_;
            out += caps_.cuu.empty() ? std::string()
                                     : strip_padding(tiparm(caps_.cuu.c_str(), rows_down));
        }
    }
    // From the first cell the program drew (what the shell wrote before it stays), to the
    // end of what the line wrapped onto.
    out += column_move(std::min(line_start_, std::max(terminal_columns_ - 1, 0)));
    out += caps_.ed.empty() ? caps_.el : caps_.ed;
    write_out(out);
    cursor_shown_at_.reset();
    plain_rendition_ = false;
}

std::string Terminal::take_typed_ahead() {
    std::string typed;
    typed.swap(typed_ahead_);
    return typed;
}

void Terminal::stop() {
    session_.stop();
    cursor_shown_visible_.reset();
    plain_rendition_ = false;
    if (full_) {
        write_out(caps_.smcup + caps_.smkx);
    } else {
        // Back on a new line of the shell: the bottom row is drawn there again.
        shadow_.assume_blank();
        line_used_ = false;
        line_start_ = text_columns;
    }
    set_restore_bytes();
    resized();
}

void Terminal::continued() {
    session_.reassert_program_modes();
    cursor_shown_visible_.reset();
    plain_rendition_ = false;
    if (full_) write_out(caps_.smcup + caps_.smkx);
    resized();
}

void Terminal::update(const VideoHardware& video) {
    if (!present_) return;
    if (full_) {
        update_full(video);
    } else {
        update_inline(video);
    }
}

void Terminal::update_inline(const VideoHardware& video) {
    if (styles_mode_ != video.mode() || !style_bytes_) make_styles(video.mode(), true);
    const auto cells = video.memory(video.active_segment()).first(screen_bytes);
    const auto& runs = shadow_.update(cells, last_text_row, last_text_row);
    // A terminal that wraps as soon as its last column is written cannot be drawn there
    // without losing the line.
    int usable = std::min(terminal_columns_, text_columns);
    if (caps_.auto_margins && !caps_.eats_newline && terminal_columns_ <= text_columns) --usable;
    const auto char_at = [&](int column) { return cells[last_text_row * row_bytes + column * 2]; };
    const auto attr_at = [&](int column) { return cells[last_text_row * row_bytes + column * 2 + 1]; };
    std::string out;
    std::size_t next = 0;
    while (next < runs.size() && runs[next].column < usable) {
        const int start = runs[next].column;
        int end = std::min(runs[next].column + runs[next].count, usable);
        ++next;
        // Runs a few cells apart are sent as one: the unchanged cells between them cost
        // fewer bytes than a cursor move and a new rendition.
        while (next < runs.size() && runs[next].column < usable) {
            std::size_t gap_bytes = 0;
            int gap_attr = attr_at(end - 1);
            for (int column = end; column < runs[next].column; ++column) {
                if (attr_at(column) != gap_attr) {
                    gap_attr = attr_at(column);
                    gap_bytes += styles_[gap_attr].sgr.size();
                }
                gap_bytes += cell_bytes(char_at(column), attr_at(column)).size();
            }
            const std::size_t move_bytes =
                column_move(runs[next].column).size() + styles_[attr_at(runs[next].column)].sgr.size();
            if (gap_bytes > move_bytes) break;
            end = std::min(runs[next].column + runs[next].count, usable);
            ++next;
        }
        if (cursor_shown_at_ != std::pair(last_text_row, start)) out += column_move(start);
        int shown_attr = -1;
        for (int column = start; column < end; ++column) {
            const uint8_t attr = attr_at(column);
            if (attr != shown_attr) {
                const bool plain = styles_[attr].sgr == caps_.sgr0;
                if (!(plain && plain_rendition_)) out += styles_[attr].sgr;
                plain_rendition_ = plain;
                shown_attr = attr;
            }
            out += cell_bytes(char_at(column), attr);
        }
        if (!plain_rendition_) {
            out += caps_.sgr0;
            plain_rendition_ = true;
        }
        // The cursor stands after the last cell written, unless that was the last column.
        if (end < terminal_columns_) {
            cursor_shown_at_ = std::pair(last_text_row, end);
        } else {
            cursor_shown_at_.reset();
        }
        line_start_ = std::min(line_start_, start);
        if (!line_used_) {
            line_used_ = true;
            set_restore_bytes();
        }
    }
    const CursorPosition cursor = video.cursor();
    const int column = std::min<int>(cursor.column, std::max(usable - 1, 0));
    if (cursor_shown_at_ != std::pair(last_text_row, column)) {
        // A few plain cells up to the cursor are cheaper to write again than a move.
        std::string cells_up_to;
        if (cursor_shown_at_ && cursor_shown_at_->first == last_text_row && plain_rendition_ &&
            cursor_shown_at_->second < column) {
            for (int c = cursor_shown_at_->second; c < column; ++c) {
                if (styles_[attr_at(c)].sgr != caps_.sgr0) {
                    cells_up_to.clear();
                    break;
                }
                cells_up_to += cell_bytes(char_at(c), attr_at(c));
            }
        }
        const std::string move = column_move(column);
        out += !cells_up_to.empty() && cells_up_to.size() < move.size() ? cells_up_to : move;
        cursor_shown_at_ = std::pair(last_text_row, column);
    }
    set_cursor_visible(!video.cursor_hidden(), out);
    if (!out.empty()) write_out(out);
}

const std::string& Terminal::cell_bytes(uint8_t ch, uint8_t attr) const {
    static const std::string blank(" ");
    return styles_[attr].blank ? blank : glyphs_.bytes(ch);
}

void Terminal::show_size_notice() {
    werase(stdscr);
    // Word by word over as many rows as it takes, never in the last column.
    const std::string notice = size_notice(terminal_columns_, terminal_rows_);
    const std::size_t width = static_cast<std::size_t>(std::max(terminal_columns_ - 1, 1));
    std::size_t at = 0;
    for (int row = 0; row < terminal_rows_ && at < notice.size(); ++row) {
        std::size_t length = std::min(width, notice.size() - at);
        if (at + length < notice.size()) {
            const std::size_t space = notice.rfind(' ', at + length);
            if (space != std::string::npos && space > at) length = space - at;
        }
        mvwaddnstr(stdscr, row, 0, notice.c_str() + at, static_cast<int>(length));
        at += length;
        while (at < notice.size() && notice[at] == ' ') ++at;
    }
    wnoutrefresh(stdscr);
    doupdate();
    std::string out;
    set_cursor_visible(false, out);
    if (!out.empty()) write_out(out);
    notice_shown_ = true;
}

void Terminal::redraw() {
    if (!present_) return;
    cursor_shown_visible_.reset();
    cursor_shown_at_.reset();
    plain_rendition_ = false;
    if (full_) {
        // Everything again from what the program holds, on a cleared screen.
        write_out(caps_.smkx);
        clearok(curscr, TRUE);
        curses_behind_ = false;
        shadow_.invalidate();
        notice_shown_ = false;
    } else if (line_used_) {
        // The line from the first cell the program drew; the shell's text before it stays.
        write_out(column_move(std::min(line_start_, std::max(terminal_columns_ - 1, 0))) +
                  caps_.el);
        shadow_.assume_blank();
    }
}

void Terminal::update_full(const VideoHardware& video) {
    if (too_small_) {
        if (!notice_shown_) show_size_notice();
        return;
    }
    if (styles_mode_ != video.mode()) {
        // Curses draws the styles; their bytes are made when a page is streamed.
        make_styles(video.mode(), false);
        // Cells drawn in other styles look different now. A screen just cleared shows only
        // the terminal's own blanks, which every mode shows alike.
        const CellStyle& normal = styles_[0x07];
        if (!screen_cleared_ || normal.pair != 0 || normal.curses_attrs != 0 || normal.blank) {
            shadow_.invalidate();
        }
    }
    const bool cleared = screen_cleared_;
    screen_cleared_ = false;
    const auto cells = video.memory(video.active_segment()).first(screen_bytes);
    const bool known = shadow_.valid();
    std::array<uint8_t, screen_bytes> before{};
    if (known) std::copy(shadow_.cells().begin(), shadow_.cells().end(), before.begin());
    const auto& runs = shadow_.update(cells, 0, last_text_row);
    const CursorPosition cursor = video.cursor();
    const std::pair<int, int> at{std::min<int>(cursor.row, last_text_row),
                                 std::min<int>(cursor.column, text_columns - 1)};
    const bool visible = !video.cursor_hidden();
    if (runs.empty() && cursor_shown_at_ == at && cursor_shown_visible_ == visible) return;
    std::string cursor_bytes;
    set_cursor_visible(visible, cursor_bytes);
    const bool streamed = known && write_whole_page(before, cells, runs, at, cleared, cursor_bytes);
    // Curses draws from what it takes the terminal to show: the pages streamed past it are
    // taken as shown first, while stdscr still holds the last of them.
    if (!streamed) curses_catch_up();
    for (const CellRun& run : runs) {
        for (int column = run.column; column < run.column + run.count; ++column) {
            const std::size_t cell_at = run.row * row_bytes + column * 2;
            const CellStyle& style = styles_[cells[cell_at + 1]];
            if (style.pair != 0 && !pair_made_[style.pair]) {
                init_pair(style.pair, pair_colours_[style.pair][0], pair_colours_[style.pair][1]);
                pair_made_[style.pair] = true;
            }
            const wchar_t shown[2] = {
                style.blank ? L' ' : static_cast<wchar_t>(glyphs_.character(cells[cell_at])), L'\0'};
            cchar_t cell;
            setcchar(&cell, shown, static_cast<attr_t>(style.curses_attrs), style.pair, nullptr);
            mvwadd_wch(stdscr, run.row, column, &cell);
        }
    }
    wmove(stdscr, at.first, at.second);
    cursor_shown_at_ = at;
    if (streamed) {
        // Taken as shown only when curses is next to draw: a run of pages streamed one after
        // another costs it nothing.
        curses_behind_ = true;
        return;
    }
    wnoutrefresh(stdscr);
    doupdate();
    if (!cursor_bytes.empty()) write_out(cursor_bytes);
}

int Terminal::visible_end(std::span<const uint8_t> row) const {
    for (int column = text_columns; column > 0; --column) {
        const uint8_t ch = row[(column - 1) * 2];
        const CellStyle& style = styles_[row[(column - 1) * 2 + 1]];
        const bool plain = style.pair == 0 && style.curses_attrs == 0;
        if (!plain || (!style.blank && glyphs_.character(ch) != U' ')) return column;
    }
    return 0;
}

std::string Terminal::cursor_move(int row, int column) const {
    if (row == 0 && column == 0 && !caps_.home.empty()) return caps_.home;
    return strip_padding(tiparm(caps_.cup.c_str(), row, column));
}

bool Terminal::write_whole_page(std::span<const uint8_t> before, std::span<const uint8_t> cells,
                                const std::vector<CellRun>& runs, std::pair<int, int> cursor,
                                bool cleared, const std::string& after) {
    if (runs.empty() || caps_.cup.empty() || caps_.el.empty()) return false;
    std::array<bool, text_rows> changed{};
    for (const CellRun& run : runs) changed[run.row] = true;
    int changed_rows = 0;
    for (bool row : changed) changed_rows += row ? 1 : 0;
    // A few rows are cheaper placed one by one; on a screen just cleared, the rows between
    // them cost a line feed each, and the page is one write instead of one a row.
    if (changed_rows * 2 < text_rows && !cleared) return false;
    const auto row_of = [](std::span<const uint8_t> screen, int row) {
        return screen.subspan(static_cast<std::size_t>(row) * row_bytes, row_bytes);
    };
    // A terminal that wraps as soon as its last column is written would move on a row.
    const bool wraps_early = caps_.auto_margins && !caps_.eats_newline;
    std::array<int, text_rows> ends{};
    // For each distance, the rows shown before that far away: many at one distance, and
    // the page moved, which curses scrolls for less. A line here and there that happens to
    // repeat one of the page before says nothing.
    std::array<int, 2 * text_rows> moved{};
    for (int row = 0; row < text_rows; ++row) {
        ends[row] = visible_end(row_of(cells, row));
        if (!changed[row]) continue;
        if (ends[row] >= terminal_columns_ && wraps_early) return false;
        if (ends[row] == 0) continue;
        const auto now = row_of(cells, row);
        for (int old = 0; old < text_rows; ++old) {
            const auto was = row_of(before, old);
            if (old != row && std::equal(now.begin(), now.end(), was.begin())) {
                ++moved[old - row + text_rows];
            }
        }
    }
    for (int count : moved) {
        if (count * 4 >= changed_rows) return false;
    }
    if (!style_bytes_) make_styles(styles_mode_, true);
    int first = 0;
    while (!changed[first]) ++first;
    int last = text_rows - 1;
    while (!changed[last]) --last;
    // A line feed the terminal driver turns into a new line needs no carriage return.
    termios modes{};
    const bool driver_returns = tcgetattr(session_.tty(), &modes) == 0 &&
                                (modes.c_oflag & OPOST) != 0 && (modes.c_oflag & ONLCR) != 0;
    const std::string next_row = driver_returns ? std::string("\n") : caps_.cr + "\n";
    enum class Clearing { each_row, screen_below, block };
    // Each row clears what it showed past its new end; or the screen is cleared from the
    // first row down and every row below is written again; or the changed rows are
    // scrolled out of a region of their own. The shortest is sent.
    const auto page_bytes = [&](Clearing clearing) {
        std::string out;
        if (clearing == Clearing::block) {
            out += strip_padding(tiparm(caps_.csr.c_str(), first, last));
            out += cursor_move(first, 0);
            out += strip_padding(tiparm(caps_.dl.c_str(), last - first + 1));
            out += strip_padding(tiparm(caps_.csr.c_str(), 0, terminal_rows_ - 1));
        }
        out += cursor_move(first, 0);
        if (clearing == Clearing::screen_below) out += caps_.ed;
        // Curses leaves the terminal in the plain rendition after each update.
        bool plain = true;
        const int end_row = clearing == Clearing::screen_below ? text_rows - 1 : last;
        int column_after = 0;
        for (int row = first; row <= end_row; ++row) {
            if (row != first) out += next_row;
            column_after = 0;
            // Only where each row clears itself are the rows left as they were skipped.
            if (!changed[row] && clearing == Clearing::each_row) continue;
            const auto now = row_of(cells, row);
            int shown_attr = -1;
            for (int column = 0; column < ends[row]; ++column) {
                const uint8_t attr = now[column * 2 + 1];
                if (attr != shown_attr) {
                    const bool attr_plain = styles_[attr].sgr == caps_.sgr0;
                    if (!(attr_plain && plain)) out += styles_[attr].sgr;
                    plain = attr_plain;
                    shown_attr = attr;
                }
                out += cell_bytes(now[column * 2], attr);
            }
            column_after = ends[row];
            if (!plain) {
                out += caps_.sgr0;
                plain = true;
            }
            if (clearing == Clearing::each_row && visible_end(row_of(before, row)) > ends[row]) {
                out += caps_.el;
            }
        }
        // To the cursor: from where the last row left it when that is known, else anywhere.
        std::string move = cursor_move(cursor.first, cursor.second);
        if (column_after < terminal_columns_ && !caps_.hpa.empty()) {
            std::string near;
            if (cursor.first == end_row + 1) near = next_row;
            if (cursor.first == end_row || !near.empty()) {
                if (!near.empty() || cursor.second != column_after) near += column_move(cursor.second);
                if (near.size() < move.size()) move = near;
            }
        }
        return out + move;
    };
    std::string out = page_bytes(Clearing::each_row);
    const auto take_shorter = [&](Clearing clearing) {
        std::string other = page_bytes(clearing);
        if (other.size() < out.size()) out.swap(other);
    };
    // Rows written again though unchanged must fit as the changed ones do.
    const auto rows_fit = [&](int from, int to) {
        for (int row = from; row <= to; ++row) {
            if (ends[row] >= terminal_columns_ && wraps_early) return false;
        }
        return true;
    };
    if (!caps_.ed.empty() && rows_fit(first, text_rows - 1)) take_shorter(Clearing::screen_below);
    if (!caps_.csr.empty() && !caps_.dl.empty() && last + 1 < terminal_rows_ && rows_fit(first, last)) {
        take_shorter(Clearing::block);
    }
    write_out(out + after);
    return true;
}

void Terminal::curses_catch_up() {
    if (!curses_behind_) return;
    curses_behind_ = false;
    // Curses brings its picture of the screen up to stdscr through its own output, which
    // goes nowhere for this once: the terminal was written already.
    const int fd = curses_out_ == nullptr ? -1 : fileno(curses_out_);
    const int nowhere = fd < 0 ? -1 : open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere >= 0) {
        std::fflush(curses_out_);
        dup2(nowhere, fd);
    }
    wnoutrefresh(stdscr);
    doupdate();
    if (nowhere >= 0) {
        std::fflush(curses_out_);
        dup2(session_.tty(), fd);
        close(nowhere);
    }
}

}  // namespace zt
