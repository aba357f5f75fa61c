// What a DOS key byte is by where it stands among those read one after another: the byte
// after an extended key's zero is its scan code, whatever its value; any other byte begins a
// key, and a 3 there is Ctrl-C. Only this tells a Ctrl-C from the scan code 3 of Ctrl-2,
// which a terminal's Ctrl-Space gives as 0 and then 3.
#pragma once

#include <cstdint>

#include "pc_services/keys.h"

namespace zt {

enum class KeyByte { key, extended_prefix, scan_code, ctrl_c };

// Follows the key bytes in the order they are read.
class KeyByteTracker {
public:
    // What byte would be if it were read next.
    constexpr KeyByte kind_of(uint8_t byte) const {
        if (scan_code_due_) return KeyByte::scan_code;
        if (byte == key_ctrl_c) return KeyByte::ctrl_c;
        if (byte == key_extended_prefix) return KeyByte::extended_prefix;
        return KeyByte::key;
    }
    // Whether the next byte read is a scan code.
    constexpr bool scan_code_due() const { return scan_code_due_; }
    // Reads byte as the next one: what it is.
    constexpr KeyByte take(uint8_t byte) {
        const KeyByte kind = kind_of(byte);
        scan_code_due_ = kind == KeyByte::extended_prefix;
        return kind;
    }
    // Reads the bytes in turn, up to and with the first Ctrl-C: whether there was one.
    template <typename Bytes>
    constexpr bool take_to_break(const Bytes& bytes) {
        for (const uint8_t byte : bytes) {
            if (take(byte) == KeyByte::ctrl_c) return true;
        }
        return false;
    }

private:
    bool scan_code_due_ = false;
};

}  // namespace zt
