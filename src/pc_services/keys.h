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

// The extended keys of Ctrl and Alt with the keys above, and of Shift, Ctrl and Alt with the
// function keys: each has a code of its own (Shift with a key above gives the key's own).
constexpr uint8_t scan_shift_f1 = 84;  // Shift-F1 to Shift-F10 are 84 to 93
constexpr uint8_t scan_ctrl_f1 = 94;   // Ctrl-F1 to Ctrl-F10 are 94 to 103
constexpr uint8_t scan_alt_f1 = 104;   // Alt-F1 to Alt-F10 are 104 to 113
constexpr uint8_t scan_ctrl_left = 115;
constexpr uint8_t scan_ctrl_right = 116;
constexpr uint8_t scan_ctrl_end = 117;
constexpr uint8_t scan_ctrl_page_down = 118;
constexpr uint8_t scan_ctrl_home = 119;
constexpr uint8_t scan_alt_1 = 120;  // Alt with the top row's 1 to 0, - and = are 120 to 131
constexpr uint8_t scan_ctrl_page_up = 132;
constexpr uint8_t scan_shift_f11 = 135;
constexpr uint8_t scan_shift_f12 = 136;
constexpr uint8_t scan_ctrl_f11 = 137;
constexpr uint8_t scan_ctrl_f12 = 138;
constexpr uint8_t scan_alt_f11 = 139;
constexpr uint8_t scan_alt_f12 = 140;
constexpr uint8_t scan_ctrl_up = 141;
constexpr uint8_t scan_ctrl_keypad_5 = 143;
constexpr uint8_t scan_ctrl_down = 145;
constexpr uint8_t scan_ctrl_insert = 146;
constexpr uint8_t scan_ctrl_delete = 147;
constexpr uint8_t scan_alt_home = 151;
constexpr uint8_t scan_alt_up = 152;
constexpr uint8_t scan_alt_page_up = 153;
constexpr uint8_t scan_alt_left = 155;
constexpr uint8_t scan_alt_right = 157;
constexpr uint8_t scan_alt_end = 159;
constexpr uint8_t scan_alt_down = 160;
constexpr uint8_t scan_alt_page_down = 161;
constexpr uint8_t scan_alt_insert = 162;
constexpr uint8_t scan_alt_delete = 163;
constexpr uint8_t scan_space_bar = 57;

// The extended key of Alt with the key that types a printable ASCII character (space to
// '~'), on the PC's US layout, shifted or not: the key's scan code, but 120 to 131 for the
// top row's keys; 0 for any other byte.
constexpr uint8_t alt_scan_code(uint8_t ch) {
    struct Run {
        const char* keys;
        const char* shifted;
        uint8_t first;
    };
    constexpr Run runs[] = {
        {"1234567890-=", "!@#$%^&*()_+", scan_alt_1},
        {"qwertyuiop[]", "QWERTYUIOP{}", 16},
        {"asdfghjkl;'`", "ASDFGHJKL:\"~", 30},
        {"\\zxcvbnm,./", "|ZXCVBNM<>?", 43},
    };
    if (ch == ' ') return scan_space_bar;
    for (const Run& run : runs) {
        for (int i = 0; run.keys[i] != '\0'; ++i) {
            if (ch == static_cast<uint8_t>(run.keys[i]) || ch == static_cast<uint8_t>(run.shifted[i])) {
                return static_cast<uint8_t>(run.first + i);
            }
        }
    }
    return 0;
}

// No key: the screen's size changed, given as an extended key to a reader that asked for it
// (the keyboard's report of resizes).
constexpr uint8_t scan_screen_resized = 255;

}  // namespace zt
