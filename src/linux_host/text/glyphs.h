// What each byte 0..255 shows as on this terminal: its code page 437 glyph where the
// locale can show it in one column, else a plain ASCII stand-in. No entry is ever a
// control character, so no byte on the screen can reach the terminal as one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zt {

// The ASCII character that stands in for byte b where its glyph cannot be shown.
char ascii_glyph(uint8_t b);

class GlyphTable {
public:
    // encode: the locale's bytes for a character it shows in exactly one column, or nothing.
    // utf8: whether those bytes are UTF-8 (else bytes 80h-9Fh, C1 controls in 8-bit
    // character sets, are refused).
    using Encoder = std::function<std::optional<std::string>(char32_t)>;
    GlyphTable(const Encoder& encode, bool utf8);

    // The table for the current LC_CTYPE.
    static GlyphTable for_current_locale();
    // The table in UTF-8 whatever the locale, every glyph as it is: for text sent to a
    // printer's driver, which is not bound by the terminal's columns.
    static GlyphTable utf8();
    // The same, but for the glyphs whose UTF-8 bytes kept refuses: those are their ASCII
    // stand-ins. For text sent to a driver that can print only some of the glyphs.
    static GlyphTable utf8_keeping(const std::function<bool(const std::string&)>& kept);

    // The character shown for b, and the bytes that show it.
    char32_t character(uint8_t b) const { return characters_[b]; }
    const std::string& bytes(uint8_t b) const { return bytes_[b]; }

private:
    std::array<char32_t, 256> characters_{};
    std::array<std::string, 256> bytes_{};
};

}  // namespace zt
