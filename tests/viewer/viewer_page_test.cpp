/*
 * Runs a text viewer on a simulated PC and checks the 80-column screen, the byte offset of the top
 * line, the cursor and the return code. Most tests hand view() a file's bytes and a script of
 * keys; a hook stores a Snapshot at each key wait, so shots.front() is the page before the first
 * key and shots.back() the page after the last. A file that opens gives one wait more than its
 * script has keys. The tests on Ctrl-C, adapters and kept settings build their own PC and viewer,
 * and call console_init before any viewing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/screen_rows.h"
#include "support/viewer_pc.h"

namespace zt::test {
namespace {

// The screen at a key wait, and what the viewer said about its place then.
struct Snapshot {
    // One string of 80 characters for each text row, the status line included, so a row compares
    // directly with padded().
    std::vector<std::string> rows;
    // Offset in bytes from the start of the file, not a line number.
    int64_t top = 0;
    int waits_colour = 0;
    int waits_mono = 0;
};

// A fresh simulated PC with the console set up, a viewer, and a record of every key wait.
struct ViewerFixture : ::testing::Test {
    // Both arguments need defaults, since TEST_F builds the fixture without any.
    explicit ViewerFixture(AdapterKind adapter = AdapterKind::vga, int rows = 25)
        : pc(adapter, rows) {
        console.console_init();
        // The hook uses viewer, which is declared after pc. That works because this body runs once
        // all members are built, and the hook is not called before a viewing waits for a key.
        pc.on_key_wait = [this] {
            Snapshot shot;
            for (int row = 0; row < pc.video().text_rows(); ++row) {
                std::string text;
                for (int column = 0; column < 80; ++column) text.push_back(static_cast<char>(pc.video().char_at(row, column)));
                shot.rows.push_back(text);
            }
            shot.top = viewer.page_top_offset();
            shot.waits_colour = pc.retrace_waits(0x3DA);
            shot.waits_mono = pc.retrace_waits(0x3BA);
            shots.push_back(shot);
        };
    }

    // One PC serves all the cases of a test, so what the case before left behind must go first:
    // the file is overwritten under the same name, unread keys are dropped before the new script
    // is set, and the shots are cleared so that front() and back() belong to this viewing. Returns
    // what view_file returns, 0 for a file that was shown.
    int view(const std::string& bytes, std::vector<ScriptKey> keys) {
        pc.write_file("TEXT.DOC", bytes);
        pc.drop_keys();
        press_at_waits(pc, keys);
        shots.clear();
        return viewer.view_file("TEXT.DOC");
    }

    // The order matters: console is built from pc, and viewer from both, and C++ builds members in
    // the order they are declared.
    ViewerPc pc;
    Console console{pc};
    Viewer viewer{pc, console};
    std::vector<Snapshot> shots;
};

// Tabs go to the next multiple of 8: in "abcde" TAB "X" the tab at column 5 adds 3 spaces, while
// after "abcdefgh" it stands at column 8 and adds 8, which puts Y at column 16.
TEST_F(ViewerFixture, PageShowsTheBytesAsTheRowsSay) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<ScriptKey> keys;
        std::vector<std::string> rows;  // the first rows after the keys; the rest are blank
    };
    // 103 characters: 16 digits and letters, 84 of w, then END at columns 100 to 102. Unscrolled,
    // a row ends at column 79; after two presses of Right, 8 columns each, it ends at 95, so END
    // stays off the screen in both cases. At that place the 15-character line is blank, and the y
    // that its tab puts at column 16 comes first.
    const std::string wide = std::string("0123456789abcdef") + std::string(84, 'w') + "END";
    // The glyph case gives its length, 10, because the text starts with a zero byte, which would
    // otherwise end the string at once. It also has 0x1A in the middle, so the bytes after that
    // must still be shown.
    const Case cases[] = {
        {"tabs at columns 5 and 8", "abcde\tX\nabcdefgh\tY\n\tZ\n", {},
         {"abcde   X", "abcdefgh        Y", "        Z"}},
        {"carriage returns are not shown", "ab\rcd\r\nx\r\r\ny\n", {}, {"abcd", "x", "y"}},
        {"a form feed ends the row", "one\ftwo\n\fthree", {}, {"one", "two", "", "three"}},
        {"control bytes and bytes 128-255 are glyphs",
         std::string("\x00\x07\x08\x1a\x1b\x7f\x80\xb0\xff|", 10) + "\n", {},
         {std::string("\x00\x07\x08\x1a\x1b\x7f\x80\xb0\xff|", 10)}},
        {"a line wider than 80 is cut", wide + "\nnext\n", {}, {wide.substr(0, 80), "next"}},
        {"two presses of Right show columns 16 to 95", wide + "\nshort line 16ch\n" + "\tx\ty\n",
         {ext(scan_right), ext(scan_right)},
         {wide.substr(16, 80), "", "y"}},
        {"Left brings column 0 back at once", wide + "\nnext\n",
         {ext(scan_right), ext(scan_right), ext(scan_right), ext(scan_left)}, {wide.substr(0, 80), "next"}},
        {"bare line feeds and CR LF lines", "a\n\nb\r\n\r\nc", {}, {"a", "", "b", "", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(view(c.file, c.keys), 0);
        const Snapshot& last = shots.back();
        // Rows 0 to 23 are the page; row 24 holds the status line and has its own test. Rows past
        // the expected ones must be blank, so text left from an earlier case would be caught here.
        for (int row = 0; row < 24; ++row) {
            const std::string want = row < static_cast<int>(c.rows.size()) ? c.rows[row] : "";
            EXPECT_EQ(last.rows[row], padded(want)) << "row " << row;
            for (int column = 0; column < 80; ++column) ASSERT_EQ(pc.attr_at(row, column), attr_normal);
        }
    }
}

// Compares the first and last waits, so moving down, paging and scrolling right must leave the
// status line alone.
TEST_F(ViewerFixture, StatusLineOnRow24InBlackOnGrey) {
    ASSERT_EQ(view("text\n", {ext(scan_down), ext(scan_page_down), ext(scan_right)}), 0);
    // The cursor rests right after the text, which is why a length of 78 goes with column 78
    // below. The attribute still has to cover all 80 cells.
    ASSERT_EQ(std::string(viewer_status_text).size(), 78u);
    EXPECT_EQ(shots.front().rows[24], padded(viewer_status_text));
    EXPECT_EQ(shots.back().rows[24], padded(viewer_status_text));
    // Bytes 0x18 to 0x1B are the arrow glyphs of the PC character set; four of them, each with a
    // comma and a space, make the 12 characters.
    EXPECT_EQ(shots.front().rows[24].substr(6, 12), "\x18, \x19, \x1a, \x1b, ");
    for (int column = 0; column < 80; ++column) EXPECT_EQ(pc.attr_at(24, column), attr_status_line) << column;
    EXPECT_EQ(console.cursor_row(), 24);
    EXPECT_EQ(console.cursor_column(), 78);
    EXPECT_EQ(pc.video().cursor().row, 24);
    EXPECT_EQ(pc.video().cursor().column, 78);
}

TEST_F(ViewerFixture, EscapeClosesTheFileAndOtherKeysDoNothing) {
    std::string file;
    for (int line = 0; line < 100; ++line) file += "line " + std::to_string(line) + "\r\n";
    // Plain keys, extended keys outside Home to PgDn and the three keys without a command.
    ASSERT_EQ(view(file, {{false, 'q'}, ext(scan_f1), ext(scan_keypad_minus), ext(scan_keypad_5),
                          ext(scan_keypad_plus), {false, key_extended_prefix}, {false, scan_up},
                          ext(scan_down)}),
              0);
    // Checks that closing the file also gave its handle back.
    EXPECT_EQ(pc.open_handles(), 0);
    // Every key wait but the last (after Down) shows the first page.
    ASSERT_EQ(shots.size(), 9u);
    // Eight script entries give nine shots: shot i is the screen before entry i, and shot 8 comes
    // after Down. The zero byte and the 72 are separate entries, so the wait between them has a
    // shot too, and shot 7 is the first one after the pair was read as Up.
    for (std::size_t i = 0; i + 1 < shots.size(); ++i) {
        EXPECT_EQ(shots[i].top, 0) << i;
        EXPECT_EQ(shots[i].rows[0], padded("line 0")) << i;
    }
    EXPECT_EQ(shots.back().rows[0], padded("line 1"));
    // The plain zero byte took the 72 after it as a scan code: Up, at the top already.
    EXPECT_EQ(shots[7].top, 0);
}

// Three causes, one result: no such file, a directory, and a file that exists but whose open is
// made to fail. view_file is called directly because view() would write and show its own file.
TEST_F(ViewerFixture, FilesThatCannotBeOpenedGiveTwo) {
    pc.make_directory("FOLDER.DOC");
    pc.write_file("LOCKED.DOC", "text");
    pc.failing_opens.insert("LOCKED.DOC");
    for (const char* name : {"MISSING.DOC", "FOLDER.DOC", "LOCKED.DOC"}) {
        SCOPED_TRACE(name);
        pc.drop_keys();
        press_at_waits(pc, {ext(scan_down)});
        EXPECT_EQ(viewer.view_file(name), 2);
        EXPECT_EQ(pc.keys_left(), 1u) << "no key was taken";
        EXPECT_EQ(pc.open_handles(), 0);
    }
    // The status line went up before the open was tried.
    EXPECT_EQ(pc.row_text(24), padded(viewer_status_text));
}

// Both keys are queued before the viewing starts. Down is carried out first, so row 0 shows "b"
// when Ctrl-C is read at the next wait and leaves view_file as a SimBreak exception.
TEST(ViewerBreak, CtrlCAtTheKeyWaitEndsTheRun) {
    SimPc pc;
    Console console(pc);
    console.console_init();
    Viewer viewer(pc, console);
    pc.write_file("A.DOC", "a\nb\n");
    pc.press(extended(scan_down));
    pc.press(ctrl_c());
    EXPECT_THROW(viewer.view_file("A.DOC"), SimBreak);
    EXPECT_EQ(pc.row_text(0), padded("b"));
}

// Each case checks the top offset as well as the first row, since a blank row alone does not tell
// an empty line from the end of the file. In "a\n\nb\nc\n" the first Down goes from 0 to the bare
// line feed at 2; the second takes that line and "b" together and lands on 5.
TEST_F(ViewerFixture, LinesPagesStartAndEnd) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<ScriptKey> keys;
        int64_t top;
        std::string first_row;
    };
    std::string hundred;
    for (int line = 0; line < 100; ++line) hundred += "line " + std::to_string(line) + "\r\n";
    std::string ends_in_lf(32768, 'x');
    for (std::size_t at = 99; at < ends_in_lf.size(); at += 100) ends_in_lf[at] = '\n';
    ends_in_lf.back() = '\n';
    const Case cases[] = {
        {"empty file", "", {ext(scan_down), ext(scan_end), ext(scan_up), ext(scan_page_down)}, 0, ""},
        {"no line feed: one line that stays", "just one line",
         {ext(scan_down), ext(scan_end), ext(scan_up)}, 0, "just one line"},
        {"a top line of a bare line feed goes with the next", "a\n\nb\nc\n",
         {ext(scan_down), ext(scan_down)}, 5, "c"},
        {"an empty CR LF line goes alone", "a\r\n\r\nb\r\n", {ext(scan_down), ext(scan_down)}, 5, "b"},
        {"Up goes back over either kind one at a time", "a\n\nb\r\n\r\nc\n",
         {ext(scan_end), ext(scan_up), ext(scan_up), ext(scan_up)}, 3, "b"},
        {"a line with a form feed is one line", "x\fy\nz\n", {ext(scan_down)}, 4, "z"},
        {"End on a last line without a line feed", "a\nb\nlast", {ext(scan_end)}, 4, "last"},
        {"End after a final line feed: a blank page", "a\nb\n", {ext(scan_end)}, 4, ""},
        {"Up from the end shows the last line", "a\nb\n", {ext(scan_end), ext(scan_up)}, 2, "b"},
        {"PgUp from the end shows the last 24 lines", hundred, {ext(scan_end), ext(scan_page_up)},
         static_cast<int64_t>(hundred.find("line 76")),
         "line 76"},
        {"PgUp near the start stops at the first line", hundred,
         {ext(scan_down), ext(scan_down), ext(scan_page_up)}, 0, "line 0"},
        {"PgDn near the end stops at the end", hundred,
         std::vector<ScriptKey>(6, ext(scan_page_down)), static_cast<int64_t>(hundred.size()), ""},
        {"Home from the end", hundred, {ext(scan_end), ext(scan_right), ext(scan_home)}, 0, "line 0"},
        {"a 32768-byte file whose last byte is a line feed reaches it", ends_in_lf,
         std::vector<ScriptKey>(14, ext(scan_page_down)), 32768, ""},
        {"and Up from there shows its last line", ends_in_lf, {ext(scan_end), ext(scan_up)}, 32700,
         std::string(67, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(view(c.file, c.keys), 0);
        EXPECT_EQ(shots.back().top, c.top);
        EXPECT_EQ(shots.back().rows[0], padded(c.first_row));
    }
}

// Adapters and what the viewer makes of them.
struct Geometry {
    const char* name;
    AdapterKind adapter;
    int rows;
    int page_lines;
    uint16_t segment;
    bool wait_retrace;
    uint16_t crtc_port;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Geometry. Without it a failing case would be printed as raw bytes.
void PrintTo(const Geometry& geometry, std::ostream* out) { *out << geometry.name; }

class ViewerGeometry : public ::testing::TestWithParam<Geometry> {};

// Keypad 5 has no command, so the first two waits show the same page and the third shows the page
// after PgDn.
TEST_P(ViewerGeometry, PageFromTheBiosDataArea) {
    const Geometry& g = GetParam();
    ViewerPc pc(g.adapter, g.rows);
    Console console(pc);
    console.console_init();
    Viewer viewer(pc, console);
    std::string file;
    std::size_t page_chars = 0;
    // 120 lines fill two pages on the tallest screen here, 2 * 49 = 98, so the row checked after
    // PgDn has text on every adapter.
    for (int line = 0; line < 120; ++line) {
        const std::string text = "line " + std::to_string(line);
        if (line < g.page_lines) page_chars += text.size();
        file += text + "\r\n";
    }
    pc.write_file("GEO.DOC", file);
    press_at_waits(pc, {ext(scan_keypad_5), ext(scan_page_down)});
    std::vector<int> waits;
    std::vector<std::string> row_zero, row_last;
    pc.on_key_wait = [&] {
        // The status port lies 6 above the CRTC port: 0x3D4 gives 0x3DA, and 0x3B4 gives 0x3BA.
        waits.push_back(pc.retrace_waits(static_cast<uint16_t>(g.crtc_port + 6)));
        row_zero.push_back(pc.row_text(0));
    };
    ASSERT_EQ(viewer.view_file("GEO.DOC"), 0);
    EXPECT_EQ(viewer.page_lines(), g.page_lines);
    EXPECT_EQ(viewer.page_columns(), 80);
    EXPECT_EQ(viewer.page_origin().segment, g.segment);
    EXPECT_EQ(viewer.page_origin().offset, 0);
    EXPECT_EQ(viewer.page_wait_retrace(), g.wait_retrace);
    EXPECT_EQ(viewer.crtc_port(), g.crtc_port);
    EXPECT_EQ(pc.font_information_calls, 1);
    // One retrace wait per cell stored, only where the adapter needs them.
    ASSERT_EQ(waits.size(), 3u);
    // The counts run on, so the difference is what one drawing of the page cost; keypad 5 redraws
    // it although nothing moved. For 24 lines that is 10 * 6 + 14 * 7 = 158 waits: the blank cells
    // after the text cost none.
    EXPECT_EQ(waits[1] - waits[0], g.wait_retrace ? static_cast<int>(page_chars) : 0);
    EXPECT_EQ(row_zero[0], padded("line 0"));
    EXPECT_EQ(row_zero[2], padded("line " + std::to_string(g.page_lines)));
    // The page's last row, and the row below it.
    const VideoHardware& video = pc.video();
    std::string last, below;
    for (int column = 0; column < 80; ++column) {
        last.push_back(static_cast<char>(video.char_at(g.page_lines - 1, column)));
        below.push_back(static_cast<char>(video.char_at(g.page_lines, column)));
    }
    EXPECT_EQ(last, padded("line " + std::to_string(2 * g.page_lines - 1)));
    // The status line is on the screen's last row, under the page however tall it is.
    EXPECT_EQ(below, padded(viewer_status_text));
    EXPECT_EQ(g.page_lines, pc.video().text_rows() - 1);
    for (int column = 0; column < 80; ++column) EXPECT_EQ(pc.attr_at(g.page_lines, column), attr_status_line);
    EXPECT_EQ(pc.video().cursor().row, g.page_lines);
    EXPECT_EQ(pc.video().cursor().column, 78);
}

// The last argument turns each name into part of the test's name, so the names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Adapters, ViewerGeometry,
    ::testing::Values(Geometry{"cga", AdapterKind::cga, 25, 24, 0xB800, true, 0x3D4},
                      Geometry{"ega43", AdapterKind::ega, 43, 42, 0xB800, false, 0x3D4},
                      Geometry{"vga50", AdapterKind::vga, 50, 49, 0xB800, false, 0x3D4},
                      Geometry{"vga", AdapterKind::vga, 25, 24, 0xB800, false, 0x3D4},
                      Geometry{"mda", AdapterKind::mda, 25, 24, 0xB000, false, 0x3B4}),
    [](const ::testing::TestParamInfo<Geometry>& info) { return std::string(info.param.name); });

// A PC whose font information answer the test sets before each viewing.
class FontAnswerPc : public ViewerPc {
public:
    using ViewerPc::ViewerPc;
    uint8_t font_answer = 0;
    // Handing dl back unchanged stands for a BIOS that does not answer the call; any other value
    // of font_answer is the answer.
    uint8_t bios_font_information(uint8_t dl) override {
        ++font_information_calls;
        return font_answer == 0 ? dl : font_answer;
    }
};

// One viewer goes through all the viewings, so each row of the table depends on the rows above it
// and their order must stay.
TEST(ViewerSettings, KeptFromOneViewingToTheNext) {
    FontAnswerPc pc(AdapterKind::ega, 25);
    Console console(pc);
    console.console_init();
    Viewer viewer(pc, console);
    std::string file;
    for (int line = 0; line < 100; ++line) file += "line " + std::to_string(line) + "\n";
    pc.write_file("S.DOC", file);
    struct Viewing {
        uint8_t font_answer;
        uint8_t adapter_info;
        int page_lines;
        bool wait_retrace;
    };
    // 0x60 and 0x64 differ in the bit 0x04, which asks for retrace waits. The byte counts only
    // together with a font answer: 0x60 leaves the waits on in the first and third rows, and turns
    // them off in the fourth.
    const Viewing viewings[] = {
        {0, 0x60, 24, true},    // no answer: both stay as they start
        {20, 0x64, 20, true},   // the adapter asks for retrace waits: they stay on
        {0, 0x60, 20, true},    // no answer: the last row count is kept
        {22, 0x60, 22, false},  // the adapter does not want them: off
        {24, 0x64, 24, false},  // and never on again
    };
    for (const Viewing& v : viewings) {
        SCOPED_TRACE("font answer " + std::to_string(v.font_answer));
        pc.font_answer = v.font_answer;
        pc.video().set_bda_byte(bda_adapter_info, v.adapter_info);
        pc.drop_keys();
        press_at_waits(pc, {ext(scan_right), ext(scan_page_down)});
        const std::size_t taken_before = pc.keys_taken();
        // Stays -1 if no wait comes before the first key, which fails the check below. Right is
        // pressed in each viewing, so a column carried over from the one before would show here.
        int left_at_start = -1;
        pc.on_key_wait = [&] {
            if (pc.keys_taken() == taken_before) left_at_start = static_cast<int>(viewer.left_column());
        };
        ASSERT_EQ(viewer.view_file("S.DOC"), 0);
        EXPECT_EQ(viewer.page_lines(), v.page_lines);
        EXPECT_EQ(viewer.page_wait_retrace(), v.wait_retrace);
        // Every viewing starts at the file's first line and column.
        EXPECT_EQ(left_at_start, 0);
        // One PgDn from the top moves by the page length, so the offset proves that the row count
        // was used, not just stored. The line feed in the search text makes the whole number
        // match.
        EXPECT_EQ(viewer.page_top_offset(), static_cast<int64_t>(file.find("line " + std::to_string(v.page_lines) + "\n")));
    }
}

}  // namespace
}  // namespace zt::test
