// The full screen's page on the terminal. From what the terminal shows (the shadow) and the
// page wanted, it makes the bytes that bring the one to the other, the fewest of several
// ways: the cells that changed, each run reached by the cheapest cursor move; the rows from
// the first change down written under each other on a screen erased below them; the rows
// that changed erased as a block first; or the rows that moved scrolled by as many lines,
// the rows around them kept in place. Every byte of the full screen's cells comes from here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "screen/cell_styles.h"
#include "screen/cursor_moves.h"
#include "screen/screen_shadow.h"
#include "terminfo/terminfo_entry.h"

namespace zt {

// The page as it is to be shown.
struct PageView {
    // The renderer's rows of row_bytes each.
    std::span<const uint8_t> cells;
    int cursor_row = 0;
    int cursor_column = 0;
    bool cursor_visible = true;
    // The cursor's style (cursor_style.h), where the terminal shows styles.
    int cursor_style = 0;
};

class PageRenderer {
public:
    // rows: the screen's rows, shown from the terminal's top left corner.
    explicit PageRenderer(const TerminfoEntry& entry, int rows = text_rows);

    int rows() const { return shadow_.rows(); }
    // The screen's rows, which changed: nothing is known of what the terminal shows.
    void set_rows(int rows);
    // The terminal's size, at least the screen's.
    void set_terminal_size(int columns, int rows);
    // Nothing is known of what the terminal shows, nor of its cursor and rendition (others
    // wrote on it, or it was just taken): the next page clears it and draws everything.
    void forget();
    // The cells shown were drawn in renditions that have changed since: every row that
    // shows anything is drawn again.
    void restyled();

    // The bytes that bring the terminal from what it shows to page in styles; from then on
    // the terminal is taken to show it. newline_returns: the terminal driver turns each
    // line feed into a new line.
    std::string render(const PageView& page, const CellStyles& styles, bool newline_returns);

private:
    friend class PageRender;

    const TerminfoEntry& entry_;
    CursorMoves moves_;
    ScreenShadow shadow_;
    int terminal_columns_ = text_columns;
    int terminal_rows_ = text_rows;
    bool must_clear_ = true;
    // Where the cursor stands, the rendition in force, whether the cursor shows and in which
    // style: as far as the bytes written tell (nothing when unknown).
    std::optional<CursorPlace> cursor_;
    int rendition_ = -1;
    std::optional<bool> cursor_visible_;
    std::optional<int> cursor_style_;
};

}  // namespace zt
