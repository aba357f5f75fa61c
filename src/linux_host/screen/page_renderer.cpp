#include "screen/page_renderer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

namespace zt {

namespace {

// What a row of the terminal shows once a way's own bytes are written: a row of the shadow
// (its number), or the terminal's own blanks.
constexpr int erased_row = -1;

// The terminal's rendition (-1 when unknown) and cursor, as the bytes so far leave them.
struct Pen {
    std::optional<CursorPlace> cursor;
    int rendition = -1;
};

// A way to the page: bytes of its own first (an erase, a scroll), then what each row of the
// terminal shows after them.
struct Way {
    std::string bytes;
    std::vector<int> shows;
    std::optional<CursorPlace> cursor_after;
};

struct Shift {
    int top = 0;
    int bottom = 0;
    // Rows the lines move up (down when negative).
    int by = 0;
};

std::span<const uint8_t> row_of(std::span<const uint8_t> cells, int row) {
    return cells.subspan(static_cast<std::size_t>(row) * row_bytes, row_bytes);
}

bool same_bytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    return std::memcmp(a.data(), b.data(), row_bytes) == 0;
}

}  // namespace

// One bringing up to date of the terminal: the ways tried, and the painting of each.
class PageRender {
public:
    PageRender(const PageRenderer& renderer, const PageView& page, const CellStyles& styles,
               bool newline_returns)
        : r_(renderer), page_(page), styles_(styles), newline_returns_(newline_returns),
          kept_(renderer.rows()) {
        std::iota(kept_.begin(), kept_.end(), 0);
    }

    // Whether any row differs from what the terminal shows.
    bool changed() const {
        for (int row = 0; row < r_.rows(); ++row) {
            if (row_differs(row, row)) return true;
        }
        return false;
    }
    // The bytes of the way with the fewest.
    std::string draw(Pen& pen) const;
    // The bytes that clear the terminal and draw every row.
    std::string draw_cleared(Pen& pen) const;
    // Moves the cursor to a cell of the page.
    void place_cursor(std::string& out, Pen& pen, const CursorPlace& at) const {
        reach(out, pen, at.row, at.column);
    }

private:
    // The bytes of a way: its own, then every cell that still differs.
    std::string paint(const Way& way, Pen& pen) const;
    void paint_row(std::string& out, Pen& pen, int row, int source) const;
    // The cells from a row's visible end on: written as blanks, or the line erased.
    void finish_row(std::string& out, Pen& pen, int row, int source, int end) const;
    // Writes the cells that differ in from..to-1, each run reached in turn.
    void write_differing(std::string& out, Pen& pen, int row, int source, int from, int to) const;
    void write_cells(std::string& out, Pen& pen, int row, int from, int to) const;
    void write_last_column(std::string& out, Pen& pen, int row) const;
    // Brings the cursor to a cell: a move, or the cells before it written again.
    void reach(std::string& out, Pen& pen, int row, int column) const;

    bool differs(int row, int source, int column) const;
    bool row_differs(int row, int source) const;
    int next_differing(int row, int source, int from, int to) const {
        while (from < to && !differs(row, source, from)) ++from;
        return from;
    }

    std::optional<Way> erase_below(int first, const Pen& pen) const;
    std::optional<Way> scroll(const Shift& shift) const;
    std::optional<std::string> scroll_bytes(const Shift& shift) const;
    std::optional<Shift> best_shift() const;

    std::span<const uint8_t> wanted(int row) const { return row_of(page_.cells, row); }
    std::size_t cost(const std::string& bytes) const { return CursorMoves::cost(bytes, newline_returns_); }

    const PageRenderer& r_;
    const PageView& page_;
    const CellStyles& styles_;
    bool newline_returns_;
    std::vector<int> kept_;
};

bool PageRender::differs(int row, int source, int column) const {
    const auto want = wanted(row);
    const uint8_t ch = want[column * 2];
    const uint8_t attr = want[column * 2 + 1];
    const auto state = source == erased_row ? ScreenShadow::RowState::erased
                                            : r_.shadow_.row_state(source);
    switch (state) {
        case ScreenShadow::RowState::erased:
            return !styles_.looks_erased(ch, attr);
        case ScreenShadow::RowState::unknown:
            return true;
        case ScreenShadow::RowState::known:
            break;
    }
    const auto shown = r_.shadow_.row(source);
    return !styles_.look_alike(shown[column * 2], shown[column * 2 + 1], ch, attr);
}

bool PageRender::row_differs(int row, int source) const {
    if (source != erased_row && r_.shadow_.row_state(source) == ScreenShadow::RowState::known &&
        same_bytes(r_.shadow_.row(source), wanted(row))) {
        return false;
    }
    return next_differing(row, source, 0, text_columns) < text_columns;
}

std::string PageRender::draw(Pen& pen) const {
    Way kept{{}, kept_, pen.cursor};
    Pen best_pen = pen;
    std::string best = paint(kept, best_pen);
    const auto consider = [&](const std::optional<Way>& way) {
        if (!way) return;
        Pen tried = pen;
        std::string bytes = styles_.to_plain(tried.rendition) + way->bytes;
        tried.cursor = way->cursor_after;
        bytes += paint(*way, tried);
        if (cost(bytes) < cost(best)) {
            best.swap(bytes);
            best_pen = tried;
        }
    };
    int first = 0;
    while (first < r_.rows() && !row_differs(first, first)) ++first;
    if (first < r_.rows()) {
        int last = r_.rows() - 1;
        while (!row_differs(last, last)) --last;
        consider(erase_below(first, pen));
        if (last < r_.rows() - 1) consider(scroll({first, last, last - first + 1}));
        if (const auto shift = best_shift()) consider(scroll(*shift));
    }
    pen = best_pen;
    return best;
}

std::string PageRender::draw_cleared(Pen& pen) const {
    const TerminfoEntry::Strings& s = r_.entry_.strings();
    std::string out = styles_.to_plain(pen.rendition);
    if (!s.clear.empty()) {
        out += s.clear;
    } else if (!s.ed.empty()) {
        out += r_.entry_.address(0, 0) + s.ed;
    } else {
        for (int row = 0; row < r_.terminal_rows_; ++row) out += r_.entry_.address(row, 0) + s.el;
    }
    pen.cursor = CursorPlace{0, 0};
    const Way cleared{{}, std::vector<int>(kept_.size(), erased_row), pen.cursor};
    return out + paint(cleared, pen);
}

std::string PageRender::paint(const Way& way, Pen& pen) const {
    std::string out;
    for (int row = 0; row < r_.rows(); ++row) {
        if (row_differs(row, way.shows[row])) paint_row(out, pen, row, way.shows[row]);
    }
    return out;
}

void PageRender::paint_row(std::string& out, Pen& pen, int row, int source) const {
    const int end = styles_.visible_end(wanted(row));
    write_differing(out, pen, row, source, 0, end);
    finish_row(out, pen, row, source, end);
}

void PageRender::write_differing(std::string& out, Pen& pen, int row, int source, int from,
                                 int to) const {
    for (int column = next_differing(row, source, from, to); column < to;
         column = next_differing(row, source, column, to)) {
        int stop = column + 1;
        while (stop < to && differs(row, source, stop)) ++stop;
        reach(out, pen, row, column);
        write_cells(out, pen, row, column, stop);
        column = stop;
    }
}

void PageRender::finish_row(std::string& out, Pen& pen, int row, int source, int end) const {
    const int first = next_differing(row, source, end, text_columns);
    if (first >= text_columns) return;
    Pen written_pen = pen;
    std::string written;
    write_differing(written, written_pen, row, source, first, text_columns);
    const std::string& erase_line = r_.entry_.strings().el;
    if (!erase_line.empty()) {
        // Erasing fills with the rendition in force on some terminals: the plain one first.
        Pen erased_pen = pen;
        std::string erased;
        reach(erased, erased_pen, row, first);
        erased += styles_.to_plain(erased_pen.rendition) + erase_line;
        if (cost(erased) < cost(written)) {
            out += erased;
            pen = erased_pen;
            return;
        }
    }
    out += written;
    pen = written_pen;
}

void PageRender::write_cells(std::string& out, Pen& pen, int row, int from, int to) const {
    const int last_column = r_.terminal_columns_ - 1;
    const int before_last = std::min(to, last_column);
    if (from < before_last) {
        styles_.append_cells(out, wanted(row), from, before_last, pen.rendition);
        pen.cursor = CursorPlace{row, before_last};
    }
    if (to > last_column) write_last_column(out, pen, row);
}

void PageRender::write_last_column(std::string& out, Pen& pen, int row) const {
    const TerminfoEntry& entry = r_.entry_;
    const int column = r_.terminal_columns_ - 1;
    if (!entry.wraps_at_once()) {
        styles_.append_cells(out, wanted(row), column, column + 1, pen.rendition);
        pen.cursor = CursorPlace{row, column, entry.auto_margins()};
        return;
    }
    if (row < r_.terminal_rows_ - 1) {
        styles_.append_cells(out, wanted(row), column, column + 1, pen.rendition);
        pen.cursor = CursorPlace{row + 1, 0};
        return;
    }
    // The terminal's last cell would scroll the screen as soon as it is written: it is
    // written with the auto margins off, and left as it was where they cannot be turned off.
    const TerminfoEntry::Strings& s = entry.strings();
    if (s.rmam.empty() || s.smam.empty()) return;
    out += s.rmam;
    styles_.append_cells(out, wanted(row), column, column + 1, pen.rendition);
    out += s.smam;
    pen.cursor = CursorPlace{row, column};
}

void PageRender::reach(std::string& out, Pen& pen, int row, int column) const {
    if (pen.cursor == CursorPlace{row, column}) return;
    const std::string move = r_.moves_.between(pen.cursor, row, column, newline_returns_);
    // The cells on the way show as the page has them already: from the cursor on its row, or
    // from the start of a row a few line feeds below, writing them again may cost less than
    // moving over them.
    const std::optional<CursorPlace>& at = pen.cursor;
    std::string lead;
    int from = -1;
    if (at && at->row == row && !at->waiting && at->column < column) {
        from = at->column;
    } else if (at && at->row < row && row - at->row <= CursorMoves::most_line_feeds) {
        lead = newline_returns_ ? "" : r_.entry_.strings().cr;
        lead.append(static_cast<std::size_t>(row - at->row), '\n');
        from = 0;
    }
    if (from >= 0 && cost(lead) < cost(move)) {
        int rendition = pen.rendition;
        if (auto again = styles_.rewrite_instead(wanted(row), from, column, cost(move) - cost(lead),
                                                 rendition)) {
            out += lead + *again;
            pen.rendition = rendition;
            pen.cursor = CursorPlace{row, column};
            return;
        }
    }
    out += move;
    pen.cursor = CursorPlace{row, column};
}

std::optional<Way> PageRender::erase_below(int first, const Pen& pen) const {
    const std::string& erase = r_.entry_.strings().ed;
    if (erase.empty()) return std::nullopt;
    Way way{r_.moves_.between(pen.cursor, first, 0, newline_returns_) + erase, kept_,
            CursorPlace{first, 0}};
    std::fill(way.shows.begin() + first, way.shows.end(), erased_row);
    return way;
}

std::optional<Way> PageRender::scroll(const Shift& shift) const {
    auto bytes = scroll_bytes(shift);
    if (!bytes) return std::nullopt;
    Way way{std::move(*bytes), kept_, std::nullopt};
    for (int row = shift.top; row <= shift.bottom; ++row) {
        const int source = row + shift.by;
        way.shows[row] = source >= shift.top && source <= shift.bottom ? source : erased_row;
    }
    return way;
}

std::optional<std::string> PageRender::scroll_bytes(const Shift& shift) const {
    const TerminfoEntry& entry = r_.entry_;
    const int count = std::abs(shift.by);
    const bool up = shift.by > 0;
    const int last_line = r_.terminal_rows_ - 1;
    std::optional<std::string> best;
    const auto consider = [&](std::string bytes) {
        if (!best || cost(bytes) < cost(*best)) best = std::move(bytes);
    };
    const std::string deleted = entry.dl(count);
    const std::string inserted = entry.il(count);
    // A scroll region of the rows that move: lines leave at one edge and come in blank at
    // the other (the region's cursor movements scroll it, and so do the line operations).
    const std::string region = entry.csr(shift.top, shift.bottom);
    const std::string whole = entry.csr(0, last_line);
    if (!region.empty() && !whole.empty()) {
        const std::string steps = up ? entry.indn(count) : entry.rin(count);
        const std::string& lines = up ? deleted : inserted;
        if (!steps.empty()) {
            consider(region + entry.address(up ? shift.bottom : shift.top, 0) + steps + whole);
        }
        if (!lines.empty()) consider(region + entry.address(shift.top, 0) + lines + whole);
    }
    // Or lines deleted at one edge and as many inserted at the other, which puts the rows
    // below back in place.
    if (!deleted.empty() && !inserted.empty()) {
        const bool rows_below = shift.bottom < last_line;
        const std::string at_bottom =
            rows_below ? entry.address(shift.bottom - count + 1, 0) + (up ? inserted : deleted) : "";
        const std::string at_top = entry.address(shift.top, 0) + (up ? deleted : inserted);
        consider(up ? at_top + at_bottom : at_bottom + at_top);
    }
    return best;
}

std::optional<Shift> PageRender::best_shift() const {
    const int rows = r_.rows();
    const ScreenShadow& shadow = r_.shadow_;
    // For each distance, the rows wanted that the terminal shows that far away.
    std::vector<int> found(2 * rows);
    for (int row = 0; row < rows; ++row) {
        if (!row_differs(row, row) || styles_.visible_end(wanted(row)) == 0) continue;
        for (int old = 0; old < rows; ++old) {
            if (old != row && shadow.row_state(old) == ScreenShadow::RowState::known &&
                same_bytes(shadow.row(old), wanted(row))) {
                ++found[old - row + rows];
            }
        }
    }
    const auto most = std::max_element(found.begin(), found.end());
    if (*most == 0) return std::nullopt;
    const int by = static_cast<int>(most - found.begin()) - rows;
    int first = rows;
    int last = -1;
    for (int row = std::max(0, -by); row < std::min(rows, rows - by); ++row) {
        if (row_differs(row, row) && shadow.row_state(row + by) == ScreenShadow::RowState::known &&
            styles_.visible_end(wanted(row)) > 0 && same_bytes(shadow.row(row + by), wanted(row))) {
            first = std::min(first, row);
            last = std::max(last, row);
        }
    }
    return by > 0 ? Shift{first, last + by, by} : Shift{first + by, last, by};
}

PageRenderer::PageRenderer(const TerminfoEntry& entry, int rows)
    : entry_(entry), moves_(entry), shadow_(rows) {
    shadow_.invalidate();
}

void PageRenderer::set_rows(int rows) {
    shadow_ = ScreenShadow(rows);
    shadow_.invalidate();
    forget();
}

void PageRenderer::set_terminal_size(int columns, int rows) {
    terminal_columns_ = columns;
    terminal_rows_ = rows;
}

void PageRenderer::forget() {
    must_clear_ = true;
    cursor_.reset();
    rendition_ = -1;
    cursor_visible_.reset();
    cursor_style_.reset();
}

void PageRenderer::restyled() { shadow_.invalidate(); }

std::string PageRenderer::render(const PageView& page, const CellStyles& styles, bool newline_returns) {
    const CursorPlace at{std::min(page.cursor_row, rows() - 1),
                         std::min(page.cursor_column, text_columns - 1)};
    const bool cursor_right = cursor_visible_ == page.cursor_visible &&
                              (!page.cursor_visible || (cursor_ == at && cursor_style_ == page.cursor_style));
    // Most updates come at waits where nothing changed.
    if (!must_clear_ && cursor_right && shadow_.shows(page.cells)) return {};
    const PageRender render(*this, page, styles, newline_returns);
    if (!must_clear_ && cursor_right && !render.changed()) return {};
    const TerminfoEntry::Strings& s = entry_.strings();
    std::string out;
    if (!page.cursor_visible && cursor_visible_ != false) out += s.civis;
    Pen pen{cursor_, rendition_};
    out += must_clear_ ? render.draw_cleared(pen) : render.draw(pen);
    if (page.cursor_visible) render.place_cursor(out, pen, at);
    if (page.cursor_visible && cursor_visible_ != true) {
        // Showing the cursor may set its blinking too (xterm's): the style comes after it.
        out += s.cnorm;
        cursor_style_.reset();
    }
    if (page.cursor_visible && cursor_style_ != page.cursor_style) {
        out += entry_.cursor_style(page.cursor_style);
        cursor_style_ = page.cursor_style;
    }
    shadow_.take(page.cells);
    must_clear_ = false;
    cursor_ = pen.cursor;
    rendition_ = pen.rendition;
    cursor_visible_ = page.cursor_visible;
    return out;
}

}  // namespace zt
