#include "machine/video_hardware.h"

#include <gtest/gtest.h>

namespace zt {
namespace {

TEST(VideoHardware, ModeSetBlanksHomesAndKeepsTheDataArea) {
    VideoHardware video;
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
    const Case cases[] = {{AdapterKind::mda, 25, 0}, {AdapterKind::cga, 25, 0},
                          {AdapterKind::ega, 43, 42}, {AdapterKind::vga, 25, 24},
                          {AdapterKind::vga, 50, 49}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        VideoHardware video(c.adapter, c.rows);
        EXPECT_EQ(video.font_information(0), c.dl);
    }
}

TEST(VideoHardware, ScrollUpMovesTheWindowAndBlanksWithTheAttribute) {
    VideoHardware video;
    video.memory(colour_segment)[160 * 1 + 2] = 'a';
    video.memory(colour_segment)[160 * 2 + 2] = 'b';
    video.scroll_up(1, attr_status_line, 0, 1, 2, 1);
    EXPECT_EQ(video.char_at(0, 1), 'a');
    EXPECT_EQ(video.char_at(1, 1), 'b');
    EXPECT_EQ(video.char_at(2, 1), ' ');
    EXPECT_EQ(video.attr_at(2, 1), attr_status_line);
    EXPECT_EQ(video.attr_at(2, 0), attr_normal);
    video.scroll_up(0, 0x1E, 0, 0, 24, 79);
    EXPECT_EQ(video.char_at(0, 1), ' ');
    EXPECT_EQ(video.attr_at(24, 79), 0x1E);
}

TEST(VideoHardware, TeletypeWrapsAndScrollsAtTheBottom) {
    VideoHardware video;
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

}  // namespace
}  // namespace zt
