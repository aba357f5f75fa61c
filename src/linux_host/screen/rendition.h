// How a cell's attribute byte shows on a terminal: colours and video attributes, for the
// colour text mode and for the monochrome adapter's mode 7.
#pragma once

#include <cstdint>

namespace zt {

// The colours a terminal can be given.
enum class ColourDepth {
    none,     // no colours (or the user asked for none): video attributes only
    eight,    // the eight ANSI colours; bright foregrounds as bold
    sixteen,  // the eight colours and their bright forms
};

// A terminal colour number (0 black, 1 red, ... 7 white, 8-15 the bright ones), or the
// terminal's own colour.
constexpr int default_colour = -1;

struct Rendition {
    int foreground = default_colour;
    int background = default_colour;
    bool bold = false;
    bool blink = false;
    bool underline = false;
    bool reverse = false;
    // Nothing of the character shows (monochrome non-display attributes).
    bool hidden = false;

    friend bool operator==(const Rendition&, const Rendition&) = default;
};

// The terminal colour number of a PC colour 0..15 (blue is 1 on a PC, 4 on a terminal).
int terminal_colour(int pc_colour);

// The rendition of attribute attr in a video mode on a terminal of the given depth.
// Mode 7 shows attributes as a monochrome adapter does; every other mode as colour text,
// with 07h (light grey on black) in the terminal's own foreground and background, and 70h
// (black on light grey) in those reversed.
Rendition rendition_for(uint8_t attr, uint8_t mode, ColourDepth depth);

}  // namespace zt
