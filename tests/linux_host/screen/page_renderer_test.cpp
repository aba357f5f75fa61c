// The page renderer alone: its bytes, given to a terminal emulator as a terminal driver would
// pass them (with or without a carriage return added before each line feed), must show the
// page; and what they cost is the point here: a page moved by a line costs about its new
// line, a page unchanged costs nothing.
#include "screen/page_renderer.h"

#include <string>

#include <gtest/gtest.h>

#include "machine/video_hardware.h"
#include "screen/cell_styles.h"
#include "text/glyphs.h"
#include "terminfo/terminfo_entry.h"
#include "support/emulated_terminal.h"

namespace zt {
namespace {

using test::EmulatedTerminal;

struct Case {
    const char* term;
    // The terminal driver turns each line feed into a carriage return and a line feed.
    bool newline_returns;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.term << (c.newline_returns ? " with" : " without") << " carriage returns added";
}

const Case cases[] = {
    {"xterm-256color", true}, {"xterm-256color", false}, {"linux", true},
    {"screen", false},        {"vt100", true},
};

// A renderer on an emulated terminal of 80x25 (or larger), the page in video memory.
struct Rendered {
    Case c;
    EmulatedTerminal emulator;
    TerminfoEntry entry;
    GlyphTable glyphs = GlyphTable::utf8();
    CellStyles styles;
    PageRenderer renderer{entry};
    VideoHardware video;

    explicit Rendered(const Case& c, int columns = 80, int rows = 25)
        : c(c),
          emulator(columns, rows),
          entry(*TerminfoEntry::load(c.term, emulator.terminal_fd())),
          styles(entry, entry.colours() >= 8 ? ColourDepth::sixteen : ColourDepth::none,
                 mode_colour_text, glyphs) {
        renderer.set_terminal_size(columns, rows);
    }

    // The bytes that bring the emulator up to date, which it is then given.
    std::string render() {
        const CursorPosition at = video.cursor();
        const PageView page{video.memory(video.active_segment()).first(screen_bytes), at.row,
                            at.column, !video.cursor_hidden()};
        const std::string bytes = renderer.render(page, styles, c.newline_returns);
        std::string passed;
        for (const char b : bytes) passed += b == '\n' && c.newline_returns ? "\r\n" : std::string(1, b);
        emulator.feed(passed);
        return passed;
    }

    void put_text(int row, const std::string& text, uint8_t attr = attr_normal) {
        auto cells = video.memory(video.active_segment());
        for (int column = 0; column < 80; ++column) {
            const std::size_t at = row * row_bytes + column * 2;
            cells[at] = column < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[column]) : ' ';
            cells[at + 1] = attr;
        }
    }
    static std::string line(int n) {
        return n % 4 == 3 ? "" : "  Line " + std::to_string(n) + " of the document, as the viewer shows it";
    }
    // Lines top..top+23 under a status line, the cursor behind it.
    void page_from(int top) {
        for (int row = 0; row < 24; ++row) put_text(row, line(top + row));
        put_text(24, "  README.DOC   PgUp PgDn Home End   Esc to exit", attr_status_line);
        video.set_cursor(24, 79);
    }
    void expect_page_from(int top) const {
        for (int row = 0; row < 24; ++row) EXPECT_EQ(emulator.row_text(row), line(top + row)) << row;
        EXPECT_EQ(emulator.row_text(24), "  README.DOC   PgUp PgDn Home End   Esc to exit");
        for (const int column : {0, 40, 79}) {
            EXPECT_EQ(emulator.cell(24, column).reverse || emulator.cell(24, column).background == 7, true)
                << "the status line keeps its rendition, column " << column;
        }
        for (int row = 25; row < emulator.rows(); ++row) EXPECT_EQ(emulator.row_text(row), "");
        EXPECT_EQ(emulator.cursor_row(), 24);
        EXPECT_EQ(emulator.cursor_column(), 79);
    }
};

class PageRendererBytes : public ::testing::TestWithParam<Case> {};

// Down and Up, a few lines, and a page: the moved rows are scrolled, not written again; the
// status line stays; a changed page costs no more than its text and a few bytes a row.
TEST_P(PageRendererBytes, MovedPageCostsAboutItsNewLines) {
    for (const int rows : {25, 30}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        Rendered r(GetParam(), 80, rows);
        r.page_from(0);
        EXPECT_EQ(r.render().substr(0, r.entry.strings().sgr0.size()), r.entry.strings().sgr0)
            << "the first page starts from the plain rendition on a cleared screen";
        r.expect_page_from(0);
        struct Step {
            int top;
            // What the step may cost beyond the text of the lines that come in.
            std::size_t overhead;
        };
        const Step steps[] = {{1, 40}, {2, 40}, {1, 40}, {4, 50}, {28, 24 * 5 + 40}, {0, 24 * 5 + 40}};
        int top = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE("from line " + std::to_string(top) + " to " + std::to_string(step.top));
            std::size_t new_text = 0;
            for (int n = step.top; n < step.top + 24; ++n) {
                if (n < top || n >= top + 24) new_text += Rendered::line(n).size();
            }
            top = step.top;
            r.page_from(top);
            EXPECT_LE(r.render().size(), new_text + step.overhead);
            r.expect_page_from(top);
        }
    }
}

// What stays the same costs nothing; a cursor moved alone costs a move.
TEST_P(PageRendererBytes, UnchangedPageCostsNothing) {
    Rendered r(GetParam());
    r.page_from(5);
    r.render();
    EXPECT_EQ(r.render(), "");
    r.video.set_cursor(3, 10);
    EXPECT_LE(r.render().size(), r.entry.cup(3, 10).size());
    EXPECT_EQ(r.emulator.cursor_row(), 3);
    EXPECT_EQ(r.emulator.cursor_column(), 10);
    // Hidden, it is not moved at all.
    r.video.set_cursor_shape(hidden_cursor_shape.start_line, hidden_cursor_shape.end_line);
    r.video.set_cursor(7, 7);
    EXPECT_EQ(r.render(), r.entry.strings().civis);
    if (!r.entry.strings().civis.empty()) {
        EXPECT_FALSE(r.emulator.cursor_visible());
    }
}

// Forgotten (others wrote on the terminal): the next page clears it first, whatever it shows.
TEST_P(PageRendererBytes, ForgottenTerminalIsClearedAndDrawnAgain) {
    Rendered r(GetParam());
    r.page_from(0);
    r.render();
    r.emulator.feed("\x1b[3;5Hnoise from elsewhere\x1b[41m on a red ground\x1b[20;1H");
    r.renderer.forget();
    r.render();
    r.expect_page_from(0);
    for (int column = 0; column < 80; ++column) EXPECT_EQ(r.emulator.cell(2, column).background, -1);
}

INSTANTIATE_TEST_SUITE_P(Entries, PageRendererBytes, ::testing::ValuesIn(cases), [](const auto& info) {
    std::string name = std::string(info.param.term) + (info.param.newline_returns ? "_returns" : "_raw");
    for (char& c : name) {
        if (c == '-') c = '_';
    }
    return name;
});

}  // namespace
}  // namespace zt
