/*
 * Sets up screens by writing into a VideoHardware's memory or placing its cursor, runs mode sets,
 * scrolls, teletype output and row changes on them, and reads the outcome back as cells, cursor
 * position and BIOS data area fields. Each test builds its own VideoHardware, so no screen state
 * passes between tests. Memory is written by byte offset but read back by row and column, so the
 * checks also hold the two views together.
 */
#include "machine/video_hardware.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zt {
namespace {

TEST(VideoHardware, ModeSetBlanksHomesAndKeepsTheDataArea) {
    VideoHardware video;
    // Dirties the first cell and moves the cursor off home, so the blank cell and row 0 found
    // below must come from the mode set.
    video.memory(colour_segment)[0] = 'x';
    video.set_cursor(4, 4);
    video.set_mode(3);
    EXPECT_EQ(video.char_at(0, 0), ' ');
    EXPECT_EQ(video.attr_at(0, 0), attr_normal);
    EXPECT_EQ(video.cursor().row, 0);
    EXPECT_EQ(video.bda_byte(bda_video_mode), 3);
    EXPECT_EQ(video.bda_byte(bda_screen_columns), 80);
    EXPECT_EQ(video.bda_word(bda_page_offset), 0);
    EXPECT_EQ(video.bda_word(bda_crtc_port), 0x3D4);
    video.set_mode(7);
    EXPECT_EQ(video.active_segment(), mono_segment);
    EXPECT_EQ(video.bda_word(bda_crtc_port), 0x3B4);
    EXPECT_EQ(video.cursor_start_line(), 11);
}

TEST(VideoHardware, FontInformationPerAdapter) {
    struct Case {
        AdapterKind adapter;
        int rows;
        uint8_t dl;
    };
    // EGA and VGA report the last row's index, so 43 rows give 42, while MDA and CGA are expected
    // to give 0 even with their 25 rows.
    const Case cases[] = {{AdapterKind::mda, 25, 0}, {AdapterKind::cga, 25, 0},
                          {AdapterKind::ega, 43, 42}, {AdapterKind::vga, 25, 24},
                          {AdapterKind::vga, 50, 49}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        VideoHardware video(c.adapter, c.rows);
        EXPECT_EQ(video.font_information(0), c.dl);
        // The row count is kept where the font information knows it.
        EXPECT_EQ(video.bda_byte(bda_last_row), c.dl);
    }
}

TEST(VideoHardware, ScrollUpMovesTheWindowAndBlanksWithTheAttribute) {
    VideoHardware video;
    // A row takes 160 bytes, a character and an attribute for each of 80 columns, so offset 160 *
    // 1 + 2 is row 1, column 1.
    video.memory(colour_segment)[160 * 1 + 2] = 'a';
    video.memory(colour_segment)[160 * 2 + 2] = 'b';
    // The window is rows 0 to 2 of column 1 alone: 'a' and 'b' go up one row and row 2 is blanked.
    // Column 0 lies outside and keeps its attribute.
    video.scroll_up(1, attr_status_line, 0, 1, 2, 1);
    EXPECT_EQ(video.char_at(0, 1), 'a');
    EXPECT_EQ(video.char_at(1, 1), 'b');
    EXPECT_EQ(video.char_at(2, 1), ' ');
    EXPECT_EQ(video.attr_at(2, 1), attr_status_line);
    EXPECT_EQ(video.attr_at(2, 0), attr_normal);
    // A count of 0 blanks the whole window instead of moving nothing.
    video.scroll_up(0, 0x1E, 0, 0, 24, 79);
    EXPECT_EQ(video.char_at(0, 1), ' ');
    EXPECT_EQ(video.attr_at(24, 79), 0x1E);
}

TEST(VideoHardware, TeletypeWrapsAndScrollsAtTheBottom) {
    VideoHardware video;
    // Two cells are left on the screen: 'y' takes column 78, 'z' column 79, and the wrap past the
    // last row scrolls both up to row 23.
    video.set_cursor(24, 78);
    video.teletype('y');
    video.teletype('z');
    EXPECT_EQ(video.char_at(23, 78), 'y');
    EXPECT_EQ(video.char_at(23, 79), 'z');
    EXPECT_EQ(video.cursor().row, 24);
    EXPECT_EQ(video.cursor().column, 0);
    video.teletype('\r');
    video.teletype('\n');
    EXPECT_EQ(video.char_at(22, 79), 'z');
    EXPECT_EQ(video.char_at(24, 0), ' ');
}

// The display's rows change under the screen: it stays where it is from the top while the
// cursor is on it, and moves up under the cursor otherwise; the BIOS's row count and font
// information follow, and the rows past the last are blank for a later growth.
TEST(VideoHardware, RowsChangeUnderTheScreen) {
    struct Case {
        const char* name;
        int rows;
        int cursor_row;
        int moved_by;
    };
    const Case cases[] = {
        {"grown", 60, 24, 0},
        {"shrunk above the cursor's row", 20, 19, 0},
        {"shrunk to the cursor's row", 20, 24, 5},
        {"shrunk to the fewest", 16, 24, 9},
        {"past what video memory holds", 1000, 24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoHardware video;
        // Marks column 0 of the 25 rows with 'A' to 'Y', so a row can be recognised after it has
        // moved.
        for (int row = 0; row < 25; ++row) video.memory(colour_segment)[row * 160] = static_cast<uint8_t>('A' + row);
        video.set_cursor(static_cast<uint8_t>(c.cursor_row), 7);
        video.set_text_rows(c.rows);
        const int rows = std::min(c.rows, screen_rows_max);
        EXPECT_EQ(video.text_rows(), rows);
        EXPECT_EQ(video.bda_byte(bda_last_row), rows - 1);
        EXPECT_EQ(video.font_information(0), rows - 1);
        EXPECT_EQ(video.cursor().row, c.cursor_row - c.moved_by);
        EXPECT_EQ(video.cursor().column, 7);
        for (int row = 0; row < screen_rows_max; ++row) {
            const int shown = row + c.moved_by;
            // With 20 rows and the cursor on row 24 the screen moves up by 24 - 19 = 5: row 0
            // shows 'F', row 19 shows 'Y', and row 20 onwards must be blank.
            const uint8_t want = row < rows && shown < 25 ? static_cast<uint8_t>('A' + shown) : ' ';
            ASSERT_EQ(video.char_at(row, 0), want) << "row " << row;
        }
        // The line feed on the new last row scrolls there.
        video.set_cursor(static_cast<uint8_t>(rows - 1), 0);
        video.teletype('\n');
        EXPECT_EQ(video.cursor().row, rows - 1);
    }
}

}  // namespace
}  // namespace zt
