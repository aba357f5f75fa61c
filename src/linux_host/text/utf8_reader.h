// UTF-8 read a byte at a time, as keys come: a character is under way until its last byte.
// Overlong forms, surrogates and values past U+10FFFF are no characters.
#pragma once

#include <cstdint>
#include <optional>

namespace zt {

class Utf8Reader {
public:
    // Whether a character is under way.
    bool under_way() const { return due_ > 0; }
    // Whether byte is the next byte of the character under way.
    bool continues(uint8_t byte) const { return due_ > 0 && byte >= low_ && byte <= high_; }
    // Starts a character with its first byte; false when no character starts with it (ASCII,
    // a continuation byte, C0h, C1h, F5h up).
    bool start(uint8_t byte) {
        low_ = 0x80;
        high_ = 0xBF;
        if (byte >= 0xC2 && byte <= 0xDF) {
            due_ = 1;
            value_ = byte & 0x1F;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            due_ = 2;
            value_ = byte & 0x0F;
            if (byte == 0xE0) low_ = 0xA0;
            if (byte == 0xED) high_ = 0x9F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            due_ = 3;
            value_ = byte & 0x07;
            if (byte == 0xF0) low_ = 0x90;
            if (byte == 0xF4) high_ = 0x8F;
        } else {
            due_ = 0;
            return false;
        }
        return true;
    }
    // Adds the next byte of the character under way (one that continues it): the character,
    // once this was its last byte.
    std::optional<char32_t> add(uint8_t byte) {
        value_ = (value_ << 6) | (byte & 0x3F);
        low_ = 0x80;
        high_ = 0xBF;
        if (--due_ > 0) return std::nullopt;
        return value_;
    }
    // Gives the character under way up.
    void drop() { due_ = 0; }

private:
    // The value so far, the bytes still due, and the range the next one must lie in.
    char32_t value_ = 0;
    int due_ = 0;
    uint8_t low_ = 0x80;
    uint8_t high_ = 0xBF;
};

}  // namespace zt
