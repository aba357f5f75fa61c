#include "screen/rendition.h"

#include <gtest/gtest.h>

#include "pc_services/pc.h"

namespace zt {
namespace {

TEST(TerminalRendition, PcColoursInTerminalOrder) {
    // PC: black blue green cyan red magenta brown grey; a terminal: black red green yellow
    // blue magenta cyan white.
    const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int pc_colour = 0; pc_colour < 16; ++pc_colour) {
        SCOPED_TRACE(pc_colour);
        EXPECT_EQ(terminal_colour(pc_colour), expected[pc_colour]);
    }
}

struct RenditionCase {
    uint8_t attr;
    uint8_t mode;
    ColourDepth depth;
    Rendition expected;
};

Rendition colours(int fg, int bg) {
    Rendition r;
    r.foreground = fg;
    r.background = bg;
    return r;
}

Rendition with(Rendition r, bool Rendition::*flag) {
    r.*flag = true;
    return r;
}

TEST(TerminalRendition, AttributesInEachModeAndDepth) {
    const Rendition plain{};
    const RenditionCase cases[] = {
        // Colour text: the normal attribute in the terminal's own colours and its reverse in
        // those reversed, every other one in explicit colours whatever the terminal's theme.
        {attr_normal, 3, ColourDepth::sixteen, plain},
        {0x87, 3, ColourDepth::sixteen, with(colours(7, 0), &Rendition::blink)},
        {0x0F, 3, ColourDepth::sixteen, colours(15, 0)},
        {attr_status_line, 3, ColourDepth::sixteen, with(plain, &Rendition::reverse)},
        {attr_status_line, 3, ColourDepth::eight, with(plain, &Rendition::reverse)},
        {0x07 | 0x10, 3, ColourDepth::sixteen, colours(7, 4)},
        {0x71, 3, ColourDepth::sixteen, colours(4, 7)},
        {0x1E, 3, ColourDepth::sixteen, colours(11, 4)},
        {0x4F, 3, ColourDepth::sixteen, colours(15, 1)},
        {0x8F, 3, ColourDepth::sixteen, with(colours(15, 0), &Rendition::blink)},
        {0xF0, 3, ColourDepth::sixteen, with(colours(0, 7), &Rendition::blink)},
        // Eight colours: the bright half as bold.
        {0x0E, 3, ColourDepth::eight, with(colours(3, 0), &Rendition::bold)},
        {attr_normal, 3, ColourDepth::eight, plain},
        {0x3A, 3, ColourDepth::eight, with(colours(2, 6), &Rendition::bold)},
        // Colour text on a terminal without colours.
        {attr_normal, 3, ColourDepth::none, plain},
        {attr_status_line, 3, ColourDepth::none, with(plain, &Rendition::reverse)},
        {0x0F, 3, ColourDepth::none, with(plain, &Rendition::bold)},
        {0x08, 3, ColourDepth::none, plain},
        {0x00, 3, ColourDepth::none, with(plain, &Rendition::hidden)},
        {0x77, 3, ColourDepth::none, with(plain, &Rendition::hidden)},
        {0x87, 3, ColourDepth::none, with(plain, &Rendition::blink)},
        // Mode 7 as a monochrome adapter shows it.
        {attr_normal, 7, ColourDepth::none, plain},
        {attr_status_line, 7, ColourDepth::none, with(plain, &Rendition::reverse)},
        {0x01, 7, ColourDepth::none, with(plain, &Rendition::underline)},
        {0x09, 7, ColourDepth::none, with(with(plain, &Rendition::underline), &Rendition::bold)},
        {0x0F, 7, ColourDepth::none, with(plain, &Rendition::bold)},
        {0x87, 7, ColourDepth::none, with(plain, &Rendition::blink)},
        {0x00, 7, ColourDepth::none, with(plain, &Rendition::hidden)},
        {0x08, 7, ColourDepth::none, with(plain, &Rendition::hidden)},
        {0x88, 7, ColourDepth::none, with(plain, &Rendition::hidden)},
        {0x17, 7, ColourDepth::none, plain},
        {0x11, 7, ColourDepth::none, plain},
        // Mode 7 on a colour terminal keeps light grey on black, reverse as black on grey.
        {attr_normal, 7, ColourDepth::sixteen, colours(7, 0)},
        {attr_status_line, 7, ColourDepth::sixteen, colours(0, 7)},
        {0x01, 7, ColourDepth::eight, with(colours(7, 0), &Rendition::underline)},
    };
    for (const RenditionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "attr " << std::hex << int(c.attr) << " mode "
                                        << int(c.mode) << " depth " << int(c.depth));
        const Rendition r = rendition_for(c.attr, c.mode, c.depth);
        EXPECT_EQ(r.foreground, c.expected.foreground);
        EXPECT_EQ(r.background, c.expected.background);
        EXPECT_EQ(r.bold, c.expected.bold);
        EXPECT_EQ(r.blink, c.expected.blink);
        EXPECT_EQ(r.underline, c.expected.underline);
        EXPECT_EQ(r.reverse, c.expected.reverse);
        EXPECT_EQ(r.hidden, c.expected.hidden);
    }
}

}  // namespace
}  // namespace zt
