/*
 * Checks that a remembered copy of the terminal's cells, compared with video memory, gives just
 * the runs of cells to be written again. Each update also takes what it gives as shown, so the
 * tests call it twice: the second result tells what the first one recorded.
 */
#include "screen/screen_shadow.h"

#include <gtest/gtest.h>

#include "machine/video_hardware.h"

namespace zt {
namespace {

struct TerminalShadow : ::testing::Test {
    VideoHardware video{AdapterKind::vga, 25};
    ScreenShadow shadow;

    std::span<const uint8_t> screen() const {
        return video.memory(video.active_segment()).first(screen_bytes);
    }
    void put(int row, int column, uint8_t ch, uint8_t attr = attr_normal) {
        auto cells = video.memory(video.active_segment());
        cells[row * row_bytes + column * 2] = ch;
        cells[row * row_bytes + column * 2 + 1] = attr;
    }
    std::vector<CellRun> update(int first = 0, int last = 24) {
        return shadow.update(screen(), first, last);
    }
};

TEST_F(TerminalShadow, OnlyChangedCellsAreGivenOnce) {
    EXPECT_TRUE(update().empty()) << "a cleared screen matches a blank terminal";
    put(3, 10, 'A');
    put(3, 11, 'B');
    put(3, 13, 'C');
    put(24, 79, 'Z');
    put(7, 0, ' ', attr_status_line);  // the attribute alone changes
    // A run is row, first column, length: untouched column 12 splits row 3 into 10-11 and 13. Runs
    // come in screen order, so row 7 precedes row 24 though stored later.
    const std::vector<CellRun> expected = {{3, 10, 2}, {3, 13, 1}, {7, 0, 1}, {24, 79, 1}};
    EXPECT_EQ(update(), expected);
    EXPECT_TRUE(update().empty());
    put(3, 10, 'A');  // stored again, unchanged
    EXPECT_TRUE(update().empty());
}

// The screen is still blank here, so a plain comparison would give nothing; invalidating overrides
// it until an update covers the rows.
TEST_F(TerminalShadow, InvalidatedShadowGivesEveryRowWhole) {
    shadow.invalidate();
    const auto runs = update();
    ASSERT_EQ(runs.size(), 25u);
    for (int row = 0; row < 25; ++row) EXPECT_EQ(runs[row], (CellRun{row, 0, 80}));
    EXPECT_TRUE(shadow.valid());
    EXPECT_TRUE(update().empty());
}

TEST_F(TerminalShadow, RowsOutsideAnUpdateStayPending) {
    put(0, 0, 'X');
    put(24, 5, 'Y');
    EXPECT_EQ(update(24, 24), (std::vector<CellRun>{{24, 5, 1}}));
    // X was outside the first range and so was not recorded as shown; Y was, and does not come
    // again.
    EXPECT_EQ(update(), (std::vector<CellRun>{{0, 0, 1}}));
}

TEST_F(TerminalShadow, ScrollFollowsTheTerminalsLineFeed) {
    for (int column = 0; column < 5; ++column) put(24, column, 'a' + column);
    update(24, 24);
    // The terminal and the screen both move up a row.
    video.scroll_up(1, attr_normal, 0, 0, 24, 79);
    // Moving only one of the two would leave rows 23 and 24 differing, and the update would give
    // them again.
    shadow.scroll_up();
    EXPECT_TRUE(update().empty());
    EXPECT_EQ(shadow.cells()[23 * row_bytes], 'a');
    EXPECT_EQ(shadow.cells()[24 * row_bytes], ' ');
}

TEST_F(TerminalShadow, AssumeBlankForgetsWhatWasShown) {
    put(24, 0, 'P');
    update(24, 24);
    shadow.assume_blank();  // a new line of the terminal
    // Video memory still holds P, which now differs from the assumed blank.
    EXPECT_EQ(update(24, 24), (std::vector<CellRun>{{24, 0, 1}}));
}

}  // namespace
}  // namespace zt
