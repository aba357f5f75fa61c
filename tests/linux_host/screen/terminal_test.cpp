// The terminal back end against a terminal emulator (libvterm on a pty): for each terminfo
// entry, what the emulator shows after Terminal brought it up to date must be the video
// memory, cell for cell (glyph, bold, blink, underline, reverse, colours) and the cursor.
#include "screen/terminal.h"

#include <clocale>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "pc_services/pc.h"
#include "machine/video_hardware.h"
#include "text/glyphs.h"
#include "screen/rendition.h"
#include "session/terminal_session.h"
#include "support/emulated_terminal.h"

namespace zt {
namespace {

using test::EmulatedTerminal;

struct Entry {
    const char* label;
    const char* term;
    bool no_colour;
    // The terminal wraps as soon as its last column is written (auto margins, no xenl).
    bool wraps_at_once;
    bool can_hide_cursor = true;
};

const Entry entries[] = {
    {"xterm_256color", "xterm-256color", false, false},
    {"tmux_256color", "tmux-256color", false, false},
    {"screen", "screen", false, false},
    {"linux", "linux", false, false},
    {"vt100_without_xenl", "vt100-noxenl", false, true, false},
    {"NO_COLOR", "xterm-256color", true, false},
};

void PrintTo(const Entry& entry, std::ostream* out) { *out << entry.label; }

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The locale's character type for the life of the object.
class ScopedCtype {
public:
    explicit ScopedCtype(const char* locale) : old_(std::setlocale(LC_CTYPE, nullptr)) {
        std::setlocale(LC_CTYPE, locale);
    }
    ~ScopedCtype() { std::setlocale(LC_CTYPE, old_.c_str()); }

private:
    std::string old_;
};

// A Terminal on an emulated terminal, made as the Linux PC makes its own, under a UTF-8
// locale unless told otherwise.
struct OnEmulator {
    const Entry& entry;
    ScopedCtype ctype;
    ScopedEnv terminfo{"TERMINFO", ZT_TEST_TERMINFO};
    ScopedEnv term;
    ScopedEnv no_colour;
    EmulatedTerminal emulator;
    TerminalSession session{emulator.terminal_fd()};
    GlyphTable glyphs = GlyphTable::for_current_locale();
    std::unique_ptr<Terminal> terminal;
    VideoHardware video;

    OnEmulator(const Entry& entry, int columns = 80, int rows = 25, bool utf8 = true,
               const std::string& before = "")
        : entry(entry),
          ctype(utf8 ? "C.UTF-8" : "C"),
          term("TERM", entry.term),
          no_colour("NO_COLOR", entry.no_colour ? "1" : nullptr),
          emulator(columns, rows, utf8, entry.wraps_at_once) {
        // What the shell left on the terminal before the program started.
        emulator.feed(before);
        terminal = std::make_unique<Terminal>(session, glyphs);
        if (terminal->colour_depth() == ColourDepth::none) video.set_mode(mode_mono_text);
    }

    std::span<uint8_t> cells() { return video.memory(video.active_segment()); }
    void put(int row, int column, uint8_t ch, uint8_t attr) {
        cells()[row * 160 + column * 2] = ch;
        cells()[row * 160 + column * 2 + 1] = attr;
    }
    void put_text(int row, int column, const std::string& text, uint8_t attr = attr_normal) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            put(row, column + static_cast<int>(i), static_cast<uint8_t>(text[i]), attr);
        }
    }
    void show() {
        terminal->update(video);
        ASSERT_TRUE(emulator.catch_up());
    }
};

// What a cell of attribute attr must look like on the emulator.
EmulatedTerminal::Cell expected_cell(const OnEmulator& on, uint8_t ch, uint8_t attr) {
    const ColourDepth depth = on.terminal->colour_depth();
    const Rendition r = rendition_for(attr, on.video.mode(), depth);
    EmulatedTerminal::Cell cell;
    const bool same_colours = depth != ColourDepth::none && r.foreground == r.background &&
                              r.foreground != default_colour;
    cell.character = r.hidden || same_colours ? U' ' : on.glyphs.character(ch);
    cell.bold = r.bold;
    cell.blink = r.blink;
    cell.underline = r.underline;
    cell.reverse = r.reverse;
    if (depth != ColourDepth::none) {
        cell.foreground = r.foreground;
        cell.background = r.background;
    }
    return cell;
}

std::string describe(const EmulatedTerminal::Cell& c) {
    return "U+" + std::to_string(static_cast<unsigned>(c.character)) + (c.bold ? " bold" : "") +
           (c.blink ? " blink" : "") + (c.underline ? " underline" : "") +
           (c.reverse ? " reverse" : "") + " fg " + std::to_string(c.foreground) + " bg " +
           std::to_string(c.background);
}

// Compares emulator row terminal_row, columns 0..count-1, with video row video_row; the
// foreground of a blank is not looked at (it cannot be seen). Answers the mismatches.
int compare_row(const OnEmulator& on, int video_row, int terminal_row, int first, int count) {
    int mismatches = 0;
    for (int column = first; column < first + count; ++column) {
        const uint8_t ch = on.video.char_at(video_row, column);
        const uint8_t attr = on.video.attr_at(video_row, column);
        EmulatedTerminal::Cell want = expected_cell(on, ch, attr);
        EmulatedTerminal::Cell got = on.emulator.cell(terminal_row, column);
        if (want.character == U' ' && got.character == U' ') got.foreground = want.foreground;
        const bool same = got.character == want.character && got.bold == want.bold &&
                          got.blink == want.blink && got.underline == want.underline &&
                          got.reverse == want.reverse && got.foreground == want.foreground &&
                          got.background == want.background;
        if (!same && ++mismatches <= 3) {
            ADD_FAILURE() << "row " << video_row << " column " << column << " (char "
                          << int(ch) << ", attr " << std::hex << int(attr) << std::dec
                          << "): want " << describe(want) << ", shows " << describe(got);
        }
    }
    return mismatches;
}

void expect_full_screen(const OnEmulator& on) {
    int mismatches = 0;
    for (int row = 0; row < on.video.text_rows(); ++row) mismatches += compare_row(on, row, row, 0, 80);
    EXPECT_EQ(mismatches, 0);
    const bool visible = !on.video.cursor_hidden();
    if (on.entry.can_hide_cursor) {
        EXPECT_EQ(on.emulator.cursor_visible(), visible);
    }
    if (visible) {
        EXPECT_EQ(on.emulator.cursor_row(), on.video.cursor().row);
        EXPECT_EQ(on.emulator.cursor_column(), on.video.cursor().column);
    }
}

// The screens the system shows, and the extremes of what video memory can hold.
struct Screen {
    const char* label;
    void (*draw)(OnEmulator&);
    // A second state drawn over the first, as the next key would make it.
    void (*next)(OnEmulator&);
};

const char* const menu_text[] = {
    "    1. View or Print the 50 page Zandertoft Manual",
    "    2. View or Print the README file, \"README.DOC\"",
    "    3. View or Print the CHANGES file, \"CHANGES.DOC\"",
    "    4. View or Print the Registration Order form, \"ORDER.DOC\"",
    "    5. View or Print the Quick Startup screen, \"GO.DOC\"",
};

void draw_menu(OnEmulator& on) {
    on.put_text(0, 0, std::string(44, '\xdc'));
    on.put_text(1, 0, "\xddZandertoft Home/Business Reminder Program \xde");
    on.put_text(2, 0, "\xdd" "DOCUMENTATION Viewer and Printer          \xde");
    on.put_text(3, 0, std::string(44, '\xdf'));
    for (int i = 0; i < 5; ++i) on.put_text(5 + i, 0, menu_text[i]);
    on.put_text(11, 0, "    6. Exit");
    on.put_text(13, 0, "Enter an option (1-6): ");
    on.video.set_cursor(13, 23);
}

void menu_key(OnEmulator& on) {
    on.put_text(13, 23, "2");
    on.video.set_cursor(13, 24);
}

void draw_page(OnEmulator& on, int first_line) {
    for (int row = 0; row < 24; ++row) {
        const int line = first_line + row;
        std::string text = "Line " + std::to_string(line) + ": the reminder program keeps";
        if (line % 3 == 0) text += " your dates \xfa and ";
        if (line % 5 == 0) text = "";
        text.resize(80, ' ');
        on.put_text(row, 0, text);
    }
    std::string status = "  README.DOC   Line " + std::to_string(first_line + 1) +
                         "   \x18\x19 PgUp PgDn Home End   Esc to exit";
    status.resize(80, ' ');
    on.put_text(24, 0, status, attr_status_line);
    on.video.set_cursor_shape(hidden_cursor_shape.start_line, hidden_cursor_shape.end_line);
}

void draw_viewer(OnEmulator& on) { draw_page(on, 0); }
void viewer_down(OnEmulator& on) { draw_page(on, 1); }
void viewer_page_down(OnEmulator& on) { draw_page(on, 24); }

void draw_attributes(OnEmulator& on) {
    for (int i = 0; i < 256; ++i) on.put(i / 80, i % 80, static_cast<uint8_t>('A' + i % 26), static_cast<uint8_t>(i));
    for (int i = 0; i < 256; ++i) on.put(5 + i / 80, i % 80, ' ', static_cast<uint8_t>(i));
    on.video.set_cursor(20, 5);
}

void attributes_shifted(OnEmulator& on) {
    for (int i = 0; i < 256; ++i) on.put(i / 80, i % 80, static_cast<uint8_t>('a' + i % 26), static_cast<uint8_t>(255 - i));
    on.video.set_cursor(24, 79);
}

void draw_glyphs(OnEmulator& on) {
    for (int i = 0; i < 256; ++i) on.put(2 + i / 64, 8 + i % 64, static_cast<uint8_t>(i), attr_normal);
    on.video.set_cursor(0, 0);
}

void glyphs_in_corners(OnEmulator& on) {
    on.put(0, 79, 0xDB, attr_status_line);
    on.put(24, 0, 0x01, attr_normal);
    on.put(24, 79, 0xFE, attr_normal);
    on.video.set_cursor(12, 40);
}

// A page of text as the viewer shows it: rows of every length, one up to the last column,
// words and trailing blanks in colour, blank rows; the status row stays as it was.
void draw_text_page(OnEmulator& on, int first_line) {
    for (int row = 0; row < 24; ++row) {
        const int line = first_line + row;
        std::string text = line % 4 == 0 ? "" : "  Line " + std::to_string(line) + " of the text";
        text += std::string(static_cast<std::size_t>((line * 7) % 50), line % 2 == 0 ? '-' : ' ');
        text += "end";
        if (line % 11 == 0) text = std::string(80, '\xc4');
        if (line % 6 == 0) text.clear();
        text.resize(80, ' ');
        on.put_text(row, 0, text);
        if (line % 3 == 0) on.put_text(row, 2, "Word", 0x1e);
        // Blanks in a colour at the end of a row show as much as its text.
        if (line % 7 == 0) on.put_text(row, 72, std::string(8, ' '), 0x40);
    }
    on.put_text(24, 0, "  Viewing the text        Esc to exit", attr_status_line);
    on.video.set_cursor(24, 78);
}

void text_page(OnEmulator& on) { draw_text_page(on, 0); }
void next_text_page(OnEmulator& on) { draw_text_page(on, 24); }
void previous_text_page(OnEmulator& on) {
    draw_text_page(on, 24);
    // The page before, which also has the cursor elsewhere.
    on.show();
    draw_text_page(on, 3);
    on.video.set_cursor(5, 0);
}
// Every row goes blank but the status row, which changes too; the cursor is hidden.
void blank_page(OnEmulator& on) {
    for (int row = 0; row < 24; ++row) on.put_text(row, 0, std::string(80, ' '));
    on.put_text(24, 0, std::string(80, '\xb0'), attr_status_line);
    on.video.set_cursor_shape(hidden_cursor_shape.start_line, hidden_cursor_shape.end_line);
}

const Screen screens[] = {
    {"text_page_and_next_page", text_page, next_text_page},
    {"text_page_and_page_back", text_page, previous_text_page},
    {"text_page_and_blank_page", text_page, blank_page},
    {"menu", draw_menu, menu_key},
    {"viewer_page_and_down", draw_viewer, viewer_down},
    {"viewer_page_and_page_down", draw_viewer, viewer_page_down},
    {"every_attribute", draw_attributes, attributes_shifted},
    {"every_glyph", draw_glyphs, glyphs_in_corners},
};

void PrintTo(const Screen& screen, std::ostream* out) { *out << screen.label; }

class FullScreen : public ::testing::TestWithParam<std::tuple<Entry, Screen>> {};

TEST_P(FullScreen, EmulatorShowsVideoMemory) {
    const auto& [entry, screen] = GetParam();
    OnEmulator on(entry);
    ASSERT_TRUE(on.terminal->present());
    on.terminal->enter_full_screen();
    ASSERT_TRUE(on.terminal->full_screen());
    on.video.scroll_up(0, attr_normal, 0, 0, 24, 79);
    screen.draw(on);
    on.show();
    {
        SCOPED_TRACE("first state");
        expect_full_screen(on);
    }
    on.emulator.take_written();
    screen.next(on);
    on.show();
    {
        SCOPED_TRACE("next state");
        expect_full_screen(on);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, FullScreen, ::testing::Combine(::testing::ValuesIn(entries), ::testing::ValuesIn(screens)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).label) + "_" + std::get<1>(info.param).label;
    });

// The status line and the normal cells, said outright rather than through the rendition
// table: the terminal's own colours for attribute 07h, and the status line in those reversed,
// with colours or without.
TEST(TerminalScreen, StatusLineAndNormalCellsOnEachEntry) {
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.label);
        OnEmulator on(entry);
        on.terminal->enter_full_screen();
        on.video.scroll_up(0, attr_normal, 0, 0, 24, 79);
        draw_viewer(on);
        on.show();
        const bool colours = on.terminal->colour_depth() != ColourDepth::none;
        EXPECT_EQ(colours, !entry.no_colour && std::string(entry.term) != "vt100-noxenl");
        for (const int column : {0, 4, 40, 79}) {
            SCOPED_TRACE(column);
            const auto status = on.emulator.cell(24, column);
            EXPECT_TRUE(status.reverse) << "the status line is the normal cells reversed";
            EXPECT_EQ(status.foreground, -1) << "the terminal's own colours, reversed";
            EXPECT_EQ(status.background, -1) << "the terminal's own colours, reversed";
            EXPECT_EQ(colours, !entry.no_colour && std::string(entry.term) != "vt100-noxenl");
            const auto text = on.emulator.cell(3, column);
            EXPECT_EQ(text.foreground, -1) << "the terminal's own foreground";
            EXPECT_EQ(text.background, -1) << "the terminal's own background";
            EXPECT_FALSE(text.reverse);
        }
    }
}

// The PC's cursor is a blinking underline, where the terminal's entry or type takes cursor
// styles (xterm's and tmux's here), on the full screen and on the inline line, also once
// hidden and shown again; the terminal's own shape comes back with the terminal.
TEST(TerminalScreen, CursorTakesThePcsShape) {
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.label);
        const std::string term = entry.term;
        const bool styles = term.rfind("xterm", 0) == 0 || term.rfind("tmux", 0) == 0;
        const auto shape = styles ? EmulatedTerminal::CursorShape::underline : EmulatedTerminal::CursorShape::block;
        for (const bool full : {true, false}) {
            SCOPED_TRACE(full ? "full screen" : "inline");
            OnEmulator on(entry);
            if (full) on.terminal->enter_full_screen();
            on.put_text(24, 0, "Go on? ");
            on.video.set_cursor(24, 7);
            on.show();
            EXPECT_EQ(on.emulator.cursor_shape(), shape);
            EXPECT_TRUE(on.emulator.cursor_blinks());
            on.video.set_cursor_shape(hidden_cursor_shape.start_line, hidden_cursor_shape.end_line);
            on.show();
            const CursorShape normal = on.video.mode() == mode_mono_text ? mono_cursor_shape : colour_cursor_shape;
            on.video.set_cursor_shape(normal.start_line, normal.end_line);
            on.show();
            EXPECT_EQ(on.emulator.cursor_shape(), shape) << "shown again";
            EXPECT_TRUE(on.emulator.cursor_blinks()) << "shown again";
            on.session.restore();
            ASSERT_TRUE(on.emulator.catch_up());
            EXPECT_EQ(on.emulator.cursor_shape(), EmulatedTerminal::CursorShape::block);
        }
    }
}

// Every byte's glyph under a locale that is not UTF-8: the ASCII stand-ins, on a terminal
// that takes a byte as a character.
TEST(TerminalScreen, EveryGlyphUnderANonUtf8Locale) {
    for (const Entry& entry : {entries[0], entries[3]}) {
        SCOPED_TRACE(entry.label);
        OnEmulator on(entry, 80, 25, false);
        on.terminal->enter_full_screen();
        on.video.scroll_up(0, attr_normal, 0, 0, 24, 79);
        draw_glyphs(on);
        on.show();
        for (int i = 0; i < 256; ++i) {
            EXPECT_LT(on.glyphs.character(static_cast<uint8_t>(i)), 0x7Fu) << i;
            EXPECT_GE(on.glyphs.character(static_cast<uint8_t>(i)), 0x20u) << i;
        }
        expect_full_screen(on);
    }
}

// Compares the bottom row's cells from..to-1 with the terminal's, laid out from the start of
// terminal row top over lines of the terminal's width, as a shell's text wraps. Answers the
// mismatches.
int compare_wrapped(const OnEmulator& on, int top, int from, int to) {
    const int width = on.emulator.columns();
    int mismatches = 0;
    for (int cell = from; cell < to; ++cell) {
        const int row = top + cell / width;
        const int column = cell % width;
        const EmulatedTerminal::Cell want = expected_cell(on, on.video.char_at(24, cell), on.video.attr_at(24, cell));
        const EmulatedTerminal::Cell got = on.emulator.cell(row, column);
        if (got.character != want.character || got.reverse != want.reverse) {
            if (++mismatches <= 3) {
                ADD_FAILURE() << "cell " << cell << " at row " << row << " column " << column << ": want "
                              << describe(want) << ", shows " << describe(got);
            }
        }
    }
    return mismatches;
}

// The inline prompt: the terminal's current line is the bottom row, from the column where
// the shell left the cursor, on terminals of several widths; on a narrower one than the row
// it goes on over the lines below, as a shell's text wraps, the key echoed after it.
struct InlineCase {
    int width;
    int start_column;
};

void PrintTo(const InlineCase& c, std::ostream* out) {
    *out << "width " << c.width << " column " << c.start_column;
}

class InlinePrompt : public ::testing::TestWithParam<std::tuple<Entry, InlineCase>> {};

TEST_P(InlinePrompt, LineShowsThePromptAndItsKey) {
    const auto& [entry, where] = GetParam();
    const std::string before = "first line\r\n" + std::string(where.start_column, '$');
    OnEmulator on(entry, where.width, 25, true, before);
    const int line = on.emulator.cursor_row();
    std::string typed;
    const auto column = on.terminal->ask_cursor_column(typed);
    ASSERT_TRUE(column.has_value());
    EXPECT_EQ(*column, where.start_column);
    EXPECT_EQ(typed, "");
    const std::string prompt = "Press \"C\" to continue or \"X\" to exit: ";
    const int end = *column + static_cast<int>(prompt.size());
    ASSERT_LT(end, 80) << "the key fits the row";
    on.put_text(24, *column, prompt);
    on.video.set_cursor(24, static_cast<uint8_t>(end));
    on.show();
    on.put_text(24, end, "C");
    on.video.set_cursor(24, static_cast<uint8_t>(end + 1));
    on.show();

    EXPECT_EQ(on.emulator.row_text(line - 1), "first line") << "the line above is left alone";
    EXPECT_EQ(on.emulator.cell(line, 0).character, where.start_column > 0 ? U'$' : U'P');
    EXPECT_EQ(compare_wrapped(on, line, where.start_column, end + 1), 0);
    const int last_line = line + end / where.width;
    for (int row = last_line + 1; row < 25; ++row) EXPECT_EQ(on.emulator.row_text(row), "") << row;
    EXPECT_EQ(on.emulator.cursor_row(), line + (end + 1) / where.width);
    EXPECT_EQ(on.emulator.cursor_column(), (end + 1) % where.width);
}

const InlineCase inline_cases[] = {
    {80, 0}, {80, 17}, {80, 40}, {100, 40}, {60, 0}, {60, 30}, {40, 10}, {40, 2}, {30, 29}, {19, 4},
};

INSTANTIATE_TEST_SUITE_P(
    Entries, InlinePrompt,
    ::testing::Combine(::testing::ValuesIn(entries), ::testing::ValuesIn(inline_cases)),
    [](const auto& info) {
        const InlineCase& c = std::get<1>(info.param);
        return std::string(std::get<0>(info.param).label) + "_width" + std::to_string(c.width) +
               "_column" + std::to_string(c.start_column);
    });

// A terminal that does not rewrap its lines, narrowed and widened under the prompt: the
// line is drawn again where it starts, wrapped at the new width; the shell's line above it
// and its text before the prompt are left alone.
TEST(TerminalScreen, InlinePromptAfterResizesOnATerminalThatDoesNotRewrap) {
    OnEmulator on(entries[0], 80, 25, true, "first line\r\nGo? ");
    std::string typed;
    ASSERT_EQ(on.terminal->ask_cursor_column(typed), 4);
    const std::string prompt = "Press \"C\" to continue or \"X\" to exit: ";
    on.put_text(24, 4, prompt);
    on.video.set_cursor(24, 42);
    on.show();
    const std::string line = "Go? " + prompt;
    for (const int width : {30, 80, 20, 60}) {
        SCOPED_TRACE(width);
        on.emulator.resize(width, 25);
        on.terminal->resized();
        on.show();
        EXPECT_EQ(on.emulator.row_text(0), "first line");
        for (int row = 1; row < 5; ++row) {
            const std::size_t from = static_cast<std::size_t>((row - 1) * width);
            std::string shown = from < line.size() ? line.substr(from, width) : "";
            while (!shown.empty() && shown.back() == ' ') shown.pop_back();
            EXPECT_EQ(on.emulator.row_text(row), shown) << row;
        }
        EXPECT_EQ(on.emulator.cursor_row(), 1 + 42 / width);
        EXPECT_EQ(on.emulator.cursor_column(), 42 % width);
    }
    EXPECT_EQ(on.terminal->take_typed_ahead(), "");
}

// Everything the /PD prompt costs on the terminal: the cursor question, the prompt, the
// key's echo and the way back to the shell.
TEST(TerminalScreen, PdPromptTakesFewBytes) {
    OnEmulator on(entries[0]);
    std::string typed;
    ASSERT_EQ(on.terminal->ask_cursor_column(typed), 0);
    on.put_text(24, 0, "Press \"C\" to continue or \"X\" to exit: ");
    on.video.set_cursor(24, 38);
    on.show();
    on.put_text(24, 38, "C");
    on.video.set_cursor(24, 39);
    on.show();
    on.session.restore();
    ASSERT_TRUE(on.emulator.catch_up());
    const std::string written = on.emulator.take_written();
    EXPECT_LE(written.size(), 130u) << testing::PrintToString(written);
    EXPECT_EQ(on.emulator.row_text(0), "Press \"C\" to continue or \"X\" to exit: C");
    EXPECT_EQ(on.emulator.cursor_row(), 1) << "the shell goes on on a line of its own";
}

// What a page costs written row under row: each row's cells up to its last visible one, a
// rendition set wherever the attribute changes (none costs more than 20 bytes on these
// entries), the row erased past its end, a carriage return and a line feed; and a clear
// before it and the cursor placed after it.
std::size_t streamed_bytes(const OnEmulator& on) {
    std::size_t bytes = 30;
    for (int row = 0; row < 25; ++row) {
        int end = 80;
        while (end > 0 && on.video.attr_at(row, end - 1) == attr_normal && on.video.char_at(row, end - 1) == ' ') --end;
        for (int column = 0; column < end; ++column) {
            bytes += on.glyphs.bytes(on.video.char_at(row, column)).size();
            if (column == 0 || on.video.attr_at(row, column) != on.video.attr_at(row, column - 1)) bytes += 20;
        }
        bytes += 3 + 2;
    }
    return bytes;
}

// The first page on the screen just cleared, and a page that shares no rows with the one
// before, cost no more than their rows written under each other; and the page after them,
// a line further, is still right.
TEST(TerminalScreen, NewPageCostsNoMoreThanItsRowsStreamed) {
    for (const Entry& entry : {entries[0], entries[1], entries[4]}) {
        SCOPED_TRACE(entry.label);
        OnEmulator on(entry);
        on.terminal->enter_full_screen();
        on.video.scroll_up(0, attr_normal, 0, 0, 24, 79);
        ASSERT_TRUE(on.emulator.catch_up());
        on.emulator.take_written();
        draw_menu(on);
        on.show();
        EXPECT_LE(on.emulator.take_written().size(), streamed_bytes(on));
        expect_full_screen(on);
        text_page(on);
        on.show();
        on.emulator.take_written();
        next_text_page(on);
        on.show();
        EXPECT_LE(on.emulator.take_written().size(), streamed_bytes(on));
        expect_full_screen(on);
        draw_text_page(on, 25);
        on.show();
        expect_full_screen(on);
    }
}

// The page moved by a few lines or many, up and down, under a status line that stays: on
// each entry, on a terminal of the screen's size and on a larger one, whose rows below the
// screen stay blank.
TEST(TerminalScreen, PageMovedUnderTheStatusLine) {
    struct Size {
        int columns;
        int rows;
    };
    for (const Entry& entry : entries) {
        for (const Size size : {Size{80, 25}, Size{100, 30}}) {
            for (void (*draw)(OnEmulator&, int) : {draw_page, draw_text_page}) {
                SCOPED_TRACE(std::string(entry.label) + " " + std::to_string(size.columns) + "x" +
                             std::to_string(size.rows));
                OnEmulator on(entry, size.columns, size.rows);
                on.terminal->enter_full_screen();
                on.video.scroll_up(0, attr_normal, 0, 0, 24, 79);
                int top = 20;
                draw(on, top);
                on.show();
                for (const int by : {1, 1, -1, 3, -5, 12, -2, 23}) {
                    SCOPED_TRACE("moved by " + std::to_string(by));
                    top += by;
                    draw(on, top);
                    on.show();
                    expect_full_screen(on);
                    for (int row = 25; row < size.rows; ++row) EXPECT_EQ(on.emulator.row_text(row), "");
                }
            }
        }
    }
}

// A change of video mode shows every cell in the new mode's renditions, among them the
// monochrome adapter's, whose normal cells are not the terminal's own colours.
TEST(TerminalScreen, ModeChangeShowsTheNewRenditions) {
    for (const Entry& entry : {entries[0], entries[3], entries[5]}) {
        SCOPED_TRACE(entry.label);
        OnEmulator on(entry);
        on.terminal->enter_full_screen();
        for (const uint8_t mode : {mode_colour_text, mode_mono_text, mode_colour_text}) {
            SCOPED_TRACE(int(mode));
            on.video.set_mode(mode);
            on.show();
            expect_full_screen(on);
            draw_attributes(on);
            on.show();
            expect_full_screen(on);
        }
    }
}

// Streamed pages, then a larger terminal: the page after the resize is drawn on a cleared
// screen, with nothing left of the ones before.
TEST(TerminalScreen, ResizeAfterStreamedPages) {
    OnEmulator on(entries[0]);
    on.terminal->enter_full_screen();
    on.video.scroll_up(0, attr_normal, 0, 0, 24, 79);
    text_page(on);
    on.show();
    next_text_page(on);
    on.show();
    on.emulator.resize(100, 30);
    on.terminal->resized();
    on.video.scroll_up(0, attr_normal, 0, 0, 24, 79);
    on.put_text(12, 30, "a short page");
    on.show();
    expect_full_screen(on);
    for (int row = 0; row < 30; ++row) {
        EXPECT_EQ(on.emulator.row_text(row), row == 12 ? std::string(30, ' ') + "a short page" : "")
            << row;
    }
}

// Words on a line far apart: the blanks between them are sent when they cost less than
// moving the cursor.
TEST(TerminalScreen, InlineRunsWithGapsStayRight) {
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.label);
        OnEmulator on(entry);
        on.put_text(24, 0, "one two   three" + std::string(30, ' ') + "four");
        on.video.set_cursor(24, 60);
        on.show();
        on.put_text(24, 0, "ONE");
        on.put_text(24, 8, "THREE");
        on.put_text(24, 45, "FOUR", attr_status_line);
        on.show();
        EXPECT_EQ(compare_row(on, 24, 0, 0, 79), 0);
    }
}

// Ctrl-L's redraw: whatever others wrote over the screen, it shows video memory again.
TEST(TerminalScreen, RedrawMendsOutsideOutput) {
    for (const Entry& entry : {entries[0], entries[1], entries[4], entries[5]}) {
        SCOPED_TRACE(entry.label);
        {
            OnEmulator on(entry);
            on.terminal->enter_full_screen();
            on.video.scroll_up(0, attr_normal, 0, 0, 24, 79);
            draw_viewer(on);
            on.show();
            on.emulator.feed("\x1b[5;3H\x1b[1;31mBroadcast message from root\r\n\x1b[0mbye\x1b[2;70H");
            on.terminal->redraw();
            on.show();
            expect_full_screen(on);
        }

        OnEmulator inline_on(entry, 80, 25, true, "Go? ");
        inline_on.put_text(24, 4, "Press \"C\" to continue or \"X\" to exit: ");
        inline_on.video.set_cursor(24, 42);
        inline_on.show();
        inline_on.emulator.feed("\x1b[10G\x1b[7mjob 1 done and a long line of text\x1b[m");
        inline_on.terminal->redraw();
        inline_on.show();
        EXPECT_EQ(inline_on.emulator.row_text(0), "Go? Press \"C\" to continue or \"X\" to exit:");
        EXPECT_EQ(compare_row(inline_on, 24, 0, 4, 75), 0);
    }
}

// The screen has the terminal's rows, from the fewest the system needs to the most video
// memory holds (a taller terminal shows them at its top): a page over every row but the
// last, the status line on the last, then the page moved.
TEST(TerminalScreen, FullScreenOfTheTerminalsHeight) {
    struct Size {
        int terminal_rows;
        int screen_rows;
    };
    for (const Entry& entry : {entries[0], entries[1], entries[4]}) {
        for (const Size size : {Size{screen_rows_min, screen_rows_min}, Size{24, 24}, Size{50, 50},
                                Size{screen_rows_max + 10, screen_rows_max}}) {
            SCOPED_TRACE(std::string(entry.label) + ", " + std::to_string(size.terminal_rows) + " rows");
            OnEmulator on(entry, 80, size.terminal_rows);
            on.video.set_text_rows(size.screen_rows);
            on.terminal->enter_full_screen();
            ASSERT_FALSE(on.terminal->showing_notice());
            const int last = size.screen_rows - 1;
            for (const int top : {0, 1, 7, last}) {
                SCOPED_TRACE("top " + std::to_string(top));
                for (int row = 0; row < last; ++row) {
                    std::string text = (row + top) % 5 == 0 ? "" : "Line " + std::to_string(row + top) + " of the text";
                    text.resize(80, ' ');
                    on.put_text(row, 0, text);
                }
                std::string status = "  Status line on row " + std::to_string(last);
                status.resize(80, ' ');
                on.put_text(last, 0, status, attr_status_line);
                on.video.set_cursor(static_cast<uint8_t>(last), 78);
                on.show();
                expect_full_screen(on);
            }
            for (int row = size.screen_rows; row < size.terminal_rows; ++row) {
                EXPECT_EQ(on.emulator.row_text(row), "") << row;
            }
        }
    }
}

// A full screen resized as the Linux PC resizes it: the terminal first, then the screen's
// rows; the next update shows the whole screen at its new height.
TEST(TerminalScreen, FullScreenResizedTallerAndShorter) {
    OnEmulator on(entries[0], 80, 40);
    on.video.set_text_rows(40);
    on.terminal->enter_full_screen();
    for (int row = 0; row < 40; ++row) on.put_text(row, 0, "row " + std::to_string(row));
    on.video.set_cursor(39, 5);
    on.show();
    for (const int rows : {24, 60, 16, 25}) {
        SCOPED_TRACE(rows);
        on.emulator.resize(80, rows);
        on.terminal->resized();
        on.video.set_text_rows(rows);
        on.show();
        expect_full_screen(on);
        EXPECT_EQ(on.emulator.cursor_row(), on.video.cursor().row);
    }
}

// The notice that stands in for the screen while the terminal is too small.
TEST(TerminalScreen, SizeNoticeOnASmallTerminal) {
    OnEmulator on(entries[1], 30, 10);
    on.terminal->enter_full_screen();
    on.video.scroll_up(0, attr_normal, 0, 0, 24, 79);
    draw_menu(on);
    on.show();
    EXPECT_TRUE(on.terminal->showing_notice());
    std::string shown;
    for (int row = 0; row < 10; ++row) shown += on.emulator.row_text(row) + " ";
    EXPECT_NE(shown.find("80x16"), std::string::npos) << shown;
    EXPECT_NE(shown.find("30x10"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Ctrl-C quits"), std::string::npos) << shown;
    EXPECT_FALSE(on.emulator.cursor_visible()) << "the cursor would stand on the notice";

    on.emulator.resize(80, 25);
    on.terminal->resized();
    on.show();
    EXPECT_FALSE(on.terminal->showing_notice());
    expect_full_screen(on);

    // The fewest rows and columns every screen needs, and one fewer of either.
    struct Size {
        int columns;
        int rows;
        bool notice;
    };
    for (const Size size : {Size{80, screen_rows_min - 1, true}, Size{79, 40, true},
                            Size{80, screen_rows_min, false}}) {
        SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
        on.emulator.resize(size.columns, size.rows);
        on.terminal->resized();
        EXPECT_EQ(on.terminal->screen_rows().has_value(), size.rows >= screen_rows_min);
        on.video.set_text_rows(on.terminal->screen_rows().value_or(on.video.text_rows()));
        on.show();
        EXPECT_EQ(on.terminal->showing_notice(), size.notice);
        if (!size.notice) expect_full_screen(on);
    }
}

}  // namespace
}  // namespace zt
