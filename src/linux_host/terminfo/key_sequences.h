// The extended keys as a terminfo entry names them: the capability of each key, and what a
// terminal sends for one.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zt {

// One escape sequence and the scan code of the key it stands for.
struct KeySequence {
    std::string bytes;
    uint8_t scan_code;
};

// A terminfo key capability (kcuu1, khome, kf1, ...) and the scan code of its key.
struct KeyCapability {
    const char* name;
    uint8_t scan_code;
};

// The terminfo capabilities whose strings are the extended keys' sequences: the arrows,
// khome, kend, kpp, knp, kich1, kdch1, kb2 and kf1 to kf12.
std::span<const KeyCapability> key_capabilities();
// The keypad's corners (ka1, ka3, kc1, kc3), which stand for Home, PgUp, End and PgDn too.
std::span<const KeyCapability> keypad_corner_capabilities();

}  // namespace zt
