// The numbers of the PC's BIOS: video memory, text modes, the BIOS data area, ports and
// the printer status bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zt {

// Video memory segments and their size.
constexpr uint16_t mono_segment = 0xB000;
constexpr uint16_t colour_segment = 0xB800;
constexpr std::size_t video_segment_bytes = 0x8000;

// Text modes the system uses.
constexpr uint8_t mode_colour_text = 3;
constexpr uint8_t mode_mono_text = 7;

// BIOS data area, absolute addresses.
constexpr uint16_t bda_video_mode = 0x449;
constexpr uint16_t bda_screen_columns = 0x44A;
constexpr uint16_t bda_page_offset = 0x44E;
constexpr uint16_t bda_cursor_page0 = 0x450;
constexpr uint16_t bda_cursor_shape = 0x460;
constexpr uint16_t bda_crtc_port = 0x463;
constexpr uint16_t bda_last_row = 0x484;
constexpr uint16_t bda_adapter_info = 0x487;

// CRT controller index ports of the colour and the mono adapter.
constexpr uint16_t crtc_colour = 0x3D4;
constexpr uint16_t crtc_mono = 0x3B4;

// Cursor shapes: the first and last scan line of the character cell that the cursor covers.
struct CursorShape {
    uint8_t start_line;
    uint8_t end_line;
};
// The underline cursor of the colour adapter's 8-line cells and the mono adapter's 14-line ones.
constexpr CursorShape colour_cursor_shape{6, 7};
constexpr CursorShape mono_cursor_shape{11, 12};
// Bit 5 of the start line hides the cursor.
constexpr uint8_t cursor_hidden_bit = 0x20;
constexpr CursorShape hidden_cursor_shape{cursor_hidden_bit, 7};

// Adapter information bit 2: the adapter wants retrace waits.
constexpr uint8_t adapter_info_wait_retrace = 0x04;

// Colour adapter status register and its retrace bit.
constexpr uint16_t cga_status_port = 0x3DA;
constexpr uint8_t status_in_retrace = 0x01;

// Printer BIOS status bits.
constexpr uint8_t printer_timed_out = 0x01;
constexpr uint8_t printer_io_error = 0x08;
constexpr uint8_t printer_selected = 0x10;
constexpr uint8_t printer_out_of_paper = 0x20;
constexpr uint8_t printer_acknowledge = 0x40;
constexpr uint8_t printer_not_busy = 0x80;
constexpr uint8_t printer_fault_mask = 0x29;
// The status of a printer that has nothing to report: selected and not busy.
constexpr uint8_t printer_ready_status = printer_selected | printer_not_busy;

}  // namespace zt
