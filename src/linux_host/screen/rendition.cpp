#include "screen/rendition.h"

#include "pc_services/pc.h"

namespace zt {

namespace {

constexpr uint8_t attr_blink = 0x80;
constexpr uint8_t attr_bright = 0x08;
constexpr int light_grey = 7;
constexpr int black = 0;

// The monochrome adapter: bits 0-2 and 4-6 pick the kind of cell, bit 3 bright, bit 7 blink.
Rendition monochrome(uint8_t attr, ColourDepth depth) {
    Rendition r;
    const int foreground = attr & 0x07;
    const int background = (attr >> 4) & 0x07;
    r.blink = (attr & attr_blink) != 0;
    r.bold = (attr & attr_bright) != 0;
    if (depth != ColourDepth::none) {
        // A monochrome screen does not follow the terminal's theme either.
        r.foreground = light_grey;
        r.background = black;
    }
    if (foreground == 0 && background == 0) {
        // 00h, 08h, 80h and 88h show nothing.
        r.hidden = true;
        r.bold = false;
        r.blink = false;
    } else if (foreground == 0 && background == 7) {
        if (depth == ColourDepth::none) {
            r.reverse = true;
        } else {
            r.foreground = black;
            r.background = light_grey;
        }
    } else if (foreground == 1 && background == 0) {
        r.underline = true;
    }
    return r;
}

}  // namespace

int terminal_colour(int pc_colour) {
    // PC order: black, blue, green, cyan, red, magenta, brown, light grey.
    static constexpr int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return ansi_of_pc[pc_colour & 7] + ((pc_colour & 8) != 0 ? 8 : 0);
}

Rendition rendition_for(uint8_t attr, uint8_t mode, ColourDepth depth) {
    if (mode == mode_mono_text) return monochrome(attr, depth);
    Rendition r;
    const int foreground = attr & 0x0F;
    const int background = (attr >> 4) & 0x07;
    r.blink = (attr & attr_blink) != 0;
    if (depth != ColourDepth::none && attr == attr_normal) {
        // The user's theme stands for the PC's normal light grey on black, and erasing leaves
        // such cells.
        return r;
    }
    if (depth != ColourDepth::none && attr == attr_status_line) {
        // Its reverse, black on light grey, is the theme reversed: readable on a light theme
        // too, where colour 7 is close to the page's own white.
        r.reverse = true;
        return r;
    }
    switch (depth) {
        case ColourDepth::sixteen:
            r.foreground = terminal_colour(foreground);
            r.background = terminal_colour(background);
            break;
        case ColourDepth::eight:
            r.foreground = terminal_colour(foreground & 7);
            r.background = terminal_colour(background);
            r.bold = (foreground & 8) != 0;
            break;
        case ColourDepth::none:
            // Without colours a light background shows reversed; a cell whose colours are
            // the same shows nothing.
            if (foreground == background) {
                r.hidden = true;
                r.blink = false;
            } else if (background != 0) {
                r.reverse = true;
            } else {
                // Dark grey (08h) shows as normal text, the other bright colours bold.
                r.bold = foreground > 8;
            }
            break;
    }
    return r;
}

}  // namespace zt
