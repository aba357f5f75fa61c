// The shape of the PC's cursor as a terminal's cursor style (the numbers of DECSCUSR): the
// normal cursor, a blinking underline; a blinking block where the BIOS cursor covers more
// than the lower half of the character cell.
#pragma once

#include "machine/video_hardware.h"

namespace zt {

constexpr int cursor_style_default = 0;  // the terminal's own, as its user set it
constexpr int cursor_style_blinking_block = 1;
constexpr int cursor_style_blinking_underline = 3;

inline int cursor_style_of(const VideoHardware& video) {
    // Scan lines of a character cell: the monochrome adapter's 14, the colour adapter's 8.
    const int cell_lines = video.mode() == mode_mono_text ? 14 : 8;
    return video.cursor_start_line() >= cell_lines / 2 ? cursor_style_blinking_underline
                                                        : cursor_style_blinking_block;
}

}  // namespace zt
