#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/screen_rows.h"
#include "support/viewer_pc.h"

namespace zt::test {
namespace {

TEST(ViewerBigFile, OverFourGiBShowsItsLastLinesAfterEndAndItsFirstAfterHome) {
    ViewerPc pc;
    const uint64_t size = (uint64_t{4} << 30) + 40000;
    if (!make_sparse_file(pc.path("BIG.DOC"), size, "first line\nsecond line\n", "\nalpha\nbeta\ngamma")) {
        GTEST_SKIP() << "the file system here does not make sparse files";
    }

    Console console(pc);
    console.console_init();
    Viewer viewer(pc, console);
    struct Shot {
        int64_t top;
        int64_t window_offset;
        std::vector<std::string> rows;
    };
    std::vector<Shot> shots;
    pc.on_key_wait = [&] {
        shots.push_back({viewer.page_top_offset(), viewer.window().window_offset(), pc.screen_rows()});
    };
    press_at_waits(pc, {ext(scan_end), ext(scan_up), ext(scan_up), ext(scan_home)});
    ASSERT_EQ(viewer.view_file("BIG.DOC"), 0);
    ASSERT_EQ(shots.size(), 5u);

    // The first page: two lines, then the line of zeros that runs on for 4 GiB, cut where
    // the page reaches the window's end.
    for (const Shot* shot : {&shots[0], &shots[4]}) {
        EXPECT_EQ(shot->top, 0);
        EXPECT_EQ(shot->rows[0], padded("first line"));
        EXPECT_EQ(shot->rows[1], padded("second line"));
        EXPECT_EQ(shot->rows[2], std::string(80, '\0'));
        EXPECT_EQ(shot->rows[3], padded(""));
    }
    const auto last_line = static_cast<int64_t>(size - 5);
    EXPECT_EQ(shots[1].top, last_line);
    EXPECT_GT(shots[1].window_offset, int64_t{0xFFFFFFFF});
    EXPECT_EQ(shots[1].rows[0], padded("gamma"));
    EXPECT_EQ(shots[1].rows[1], padded(""));
    EXPECT_EQ(shots[2].top, last_line - 5);
    EXPECT_EQ(shots[2].rows[0], padded("beta"));
    EXPECT_EQ(shots[2].rows[1], padded("gamma"));
    EXPECT_EQ(shots[3].top, last_line - 11);
    EXPECT_EQ(shots[3].rows[0], padded("alpha"));
    // Only whole blocks were read, the last ones past 4 GiB.
    bool beyond_32_bits = false;
    for (const uint64_t seek : pc.seeks) {
        EXPECT_EQ(seek % 16384, 0u) << seek;
        beyond_32_bits = beyond_32_bits || seek > 0xFFFFFFFFu;
    }
    EXPECT_TRUE(beyond_32_bits);
    EXPECT_TRUE(pc.bad_accesses.empty());
}

// Lines of hundreds of kilobytes, the page scrolled far right and moved every way: the top
// stays at a line's first byte and the page is the reference's after every key.
TEST(ViewerBigFile, LinesOfHundredsOfKilobytes) {
    std::string file;
    const std::size_t lengths[] = {300000, 5, 250000, 0, 10, 400000, 17, 123456, 3};
    for (std::size_t i = 0; i < std::size(lengths); ++i) {
        for (std::size_t at = 0; at < lengths[i]; ++at) {
            file.push_back(at % 97 == 96 ? '\t' : static_cast<char>('a' + (at + i) % 26));
        }
        file.push_back('\n');
    }
    file += "no final line feed";
    std::vector<ScriptKey> keys;
    auto add = [&](uint8_t scan_code, int times) {
        for (int i = 0; i < times; ++i) keys.push_back(ext(scan_code));
    };
    add(scan_right, 30);
    add(scan_down, 3);
    add(scan_up, 2);
    add(scan_page_down, 1);
    add(scan_right, 2100);  // past column 16384
    add(scan_up, 3);
    add(scan_end, 1);
    add(scan_page_up, 1);
    add(scan_down, 4);
    add(scan_left, 1);
    add(scan_page_down, 2);
    add(scan_up, 9);
    add(scan_home, 1);
    add(scan_page_down, 1);
    add(scan_end, 1);
    add(scan_up, 1);
    for (const bool seek_end : {true, false}) {
        SCOPED_TRACE(seek_end ? "End from the file's length" : "End by paging");
        ModelRunOptions options;
        options.answer_seek_end = seek_end;
        EXPECT_EQ(run_against_model(file, keys, options), "");
    }
}

}  // namespace
}  // namespace zt::test
