// The screen has the terminal's rows, with the real program in tmux: the menu and the viewer
// on the terminals people have (80x24, 100x50), and a terminal resized while a document is
// viewed or the menu waits.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e_fixture.h"
#include "support/scratch_files.h"

namespace zt::e2e {
namespace {

struct ScreenSizeE2eTest : E2eTest {
    std::string document;

    void SetUp() override {
        E2eTest::SetUp();
        if (IsSkipped()) return;
        const std::string source = std::string(ZTDOCS_SOURCE_SAMPLES) + "/README.DOC";
        std::filesystem::copy_file(source, tmux->folder() + "/README.DOC");
        document = test::file_bytes(source);
        ASSERT_FALSE(document.empty());
    }

    // The program at a size, at its menu.
    void start(int columns, int rows) {
        PaneOptions options;
        options.columns = columns;
        options.rows = rows;
        tmux->start_program({}, options);
        ASSERT_TRUE(tmux->wait_for_text(menu_prompt)) << shown();
    }

    // Waits until the pane shows the model's page over every row but the last, the status
    // line on the last with the cursor behind it, and nothing below; the test ends when it
    // does not come.
    void expect_viewer(const test::ViewerModel& model, int rows, const std::string& what) {
        SCOPED_TRACE(what);
        const std::vector<std::string> page = pane_page(model);
        ASSERT_EQ(static_cast<int>(page.size()), rows - 1);
        const auto shows_page = [&] {
            const std::vector<std::string> shown = tmux->screen();
            for (int row = 0; row < rows - 1; ++row) {
                if (ascii_cells(shown[row]) != page[row]) return false;
            }
            const PaneCursor at = tmux->cursor();
            return ascii_cells(shown[rows - 1]) == status_line && at.row == rows - 1 && at.column == 78;
        };
        if (tmux->wait_until(shows_page)) return;
        const std::vector<std::string> now = tmux->screen();
        for (int row = 0; row < rows; ++row) {
            ASSERT_EQ(ascii_cells(now[row]), row < rows - 1 ? page[row] : status_line)
                << "row " << row << "\n" << shown();
        }
        FAIL() << "the cursor is at row " << tmux->cursor().row << ", column " << tmux->cursor().column;
    }

    void view_readme() {
        tmux->type("2");
        ASSERT_TRUE(tmux->wait_for_text(offer_prompt)) << shown();
        tmux->type("v");
    }
};

// The default size of most terminal windows: the menu as on 25 rows, the viewer's page one
// line shorter, its status line in reverse video on the last row.
TEST_F(ScreenSizeE2eTest, MenuAndViewerOn80x24) {
    start(80, 24);
    EXPECT_EQ(tmux->screen()[13], menu_prompt);
    EXPECT_EQ(tmux->cursor().row, 13);
    EXPECT_EQ(tmux->cursor().column, 23);
    view_readme();
    test::ViewerModel model(document, 23, 80);
    expect_viewer(model, 24, "the first page");
    const PaneRow status = tmux->cells()[23];
    EXPECT_TRUE(status[0].attributes.reverse) << tmux->screen_text(true);
    tmux->send_keys({"NPage"});
    model.key({true, scan_page_down});
    expect_viewer(model, 24, "a page down: 23 lines");
    tmux->send_keys({"Escape"});
    ASSERT_TRUE(tmux->wait_for_text(menu_prompt)) << shown();
    tmux->type("6");
    ASSERT_EQ(tmux->exit_status(), 0);
}

TEST_F(ScreenSizeE2eTest, ViewerFillsA100x50Terminal) {
    start(100, 50);
    view_readme();
    test::ViewerModel model(document, 49, 80);
    expect_viewer(model, 50, "the first page, 49 lines");
    for (const uint8_t scan : {scan_page_down, scan_down, scan_end, scan_page_up}) {
        tmux->send_keys({scan == scan_page_down ? "NPage" : scan == scan_down ? "Down" : scan == scan_end ? "End" : "PPage"});
        model.key({true, scan});
        expect_viewer(model, 50, "after scan code " + std::to_string(scan));
    }
}

// Resized while viewing: the page keeps its top line and column and takes the new height at
// once; below the fewest rows the notice stands in its place, and growing back brings the
// page back. The menu after it has the terminal's rows too, and is drawn again as it was.
TEST_F(ScreenSizeE2eTest, ResizesWhileViewingAndAtTheMenu) {
    start(80, 25);
    view_readme();
    test::ViewerModel model(document, 24, 80);
    expect_viewer(model, 25, "the first page");
    tmux->send_keys({"Down", "Down", "Down", "Right"});
    for (int i = 0; i < 3; ++i) model.key({true, scan_down});
    model.key({true, scan_right});
    expect_viewer(model, 25, "three lines down, eight columns right");
    for (const int rows : {40, 20, screen_rows_min}) {
        tmux->resize(80, rows);
        model.key(test::resize_to(rows));
        expect_viewer(model, rows, std::to_string(rows) + " rows");
    }
    tmux->resize(80, 10);
    ASSERT_TRUE(tmux->wait_for_text("Ctrl-C quits")) << shown();
    tmux->resize(80, 30);
    model.key(test::resize_to(30));
    expect_viewer(model, 30, "grown back to 30 rows");
    tmux->send_keys({"NPage"});
    model.key({true, scan_page_down});
    expect_viewer(model, 30, "a page down on 30 rows: 29 lines");

    tmux->send_keys({"Escape"});
    ASSERT_TRUE(tmux->wait_for_text(menu_prompt)) << shown();
    const std::vector<std::string> menu = tmux->screen();
    EXPECT_EQ(menu[13], menu_prompt);
    tmux->resize(80, 18);
    ASSERT_TRUE(tmux->wait_until([&] {
        const std::vector<std::string> rows = tmux->screen();
        return std::vector<std::string>(rows.begin(), rows.begin() + 14) ==
               std::vector<std::string>(menu.begin(), menu.begin() + 14);
    })) << shown();
    // The document question goes on below the menu, on the shorter screen.
    tmux->type("2");
    ASSERT_TRUE(tmux->wait_until([&] { return ascii_cells(tmux->screen()[15]) == offer_prompt; })) << shown();
    EXPECT_EQ(tmux->screen()[0], menu[0]) << "the menu did not scroll";
    tmux->type("x");
    ASSERT_TRUE(tmux->wait_for_text(menu_prompt)) << shown();
    tmux->type("6");
    ASSERT_EQ(tmux->exit_status(), 0);
}

}  // namespace
}  // namespace zt::e2e
