// The PC's keyboard as DOS function 08h reads it: an ordinary key is its character code, an
// extended key a zero byte and then its scan code. The key bytes and scan codes the system
// names.
#pragma once

#include <cstdint>

namespace zt {

// Key bytes.
constexpr uint8_t key_extended_prefix = 0;  // the first byte of an extended key
constexpr uint8_t key_ctrl_c = 3;           // Ctrl-C, where a key starts: a break, not a key
constexpr uint8_t key_backspace = 8;
constexpr uint8_t key_enter = 13;
constexpr uint8_t key_escape = 27;

// Scan codes of the extended keys.
constexpr uint8_t scan_ctrl_2 = 3;  // Ctrl-2 (Ctrl-@): the same value as Ctrl-C's byte
constexpr uint8_t scan_f1 = 59;     // F1 to F10 are 59 to 68
constexpr uint8_t scan_home = 71;
constexpr uint8_t scan_up = 72;
constexpr uint8_t scan_page_up = 73;
constexpr uint8_t scan_keypad_minus = 74;
constexpr uint8_t scan_left = 75;
constexpr uint8_t scan_keypad_5 = 76;
constexpr uint8_t scan_right = 77;
constexpr uint8_t scan_keypad_plus = 78;
constexpr uint8_t scan_end = 79;
constexpr uint8_t scan_down = 80;
constexpr uint8_t scan_page_down = 81;
constexpr uint8_t scan_insert = 82;
constexpr uint8_t scan_delete = 83;
constexpr uint8_t scan_f11 = 133;
constexpr uint8_t scan_f12 = 134;

}  // namespace zt
