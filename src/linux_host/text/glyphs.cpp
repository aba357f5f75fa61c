#include "text/glyphs.h"

#include <climits>
#include <cwchar>
#include <langinfo.h>
#include <string_view>

#include "text/cp437.h"

namespace zt {

namespace {

// ASCII stand-ins, 00h-1Fh: the symbols, arrows and marks of the control codes.
constexpr std::string_view low_stand_ins = " oo****.#o#**!!*><|!PS_|^v><L-^v";
// 80h-FFh: accented letters as their base letter, lines as - | and +, blocks as #.
constexpr std::string_view high_stand_ins =
    "CueaaaaceeeiiiAA"   // 80h
    "EaAooouuyOUcLYPf"   // 90h
    "aiounNao?--%%!<>"   // A0h
    "###|++++++|+++++"   // B0h
    "++++-++++++++-++"   // C0h: C4h and CDh are the horizontal lines
    "+++++++++++#_||-"   // D0h
    "aBGpSsutFOOd8fen"   // E0h
    "=+><||/~o..vn2# ";  // F0h

// Refuses bytes a terminal would act on instead of drawing. 80h-9Fh are control codes in
// single-byte encodings, but ordinary continuation bytes in UTF-8, as in E2 94 80 for U+2500.
bool safe_bytes(const std::string& bytes, bool utf8) {
    if (bytes.empty()) return false;
    for (const char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x20 || b == 0x7F) return false;
        if (!utf8 && b >= 0x80 && b < 0xA0) return false;
    }
    return true;
}

}  // namespace

// Always printable ASCII: C4h, for one, takes index 44h of the high table, a '-'.
char ascii_glyph(uint8_t b) {
    if (b < 0x20) return low_stand_ins[b];
    if (b == 0x7F) return '^';
    if (b < 0x80) return static_cast<char>(b);
    return high_stand_ins[b - 0x80];
}

GlyphTable::GlyphTable(const Encoder& encode, bool utf8) {
    for (int i = 0; i < 256; ++i) {
        const auto b = static_cast<uint8_t>(i);
        const char32_t glyph = cp437_to_unicode(b);
        std::optional<std::string> encoded;
        // Printable ASCII skips the encoder, so neither locale nor predicate can refuse it.
        if (glyph >= 0x20 && glyph < 0x7F) {
            encoded = std::string(1, static_cast<char>(glyph));
        } else {
            encoded = encode(glyph);
        }
        if (encoded && safe_bytes(*encoded, utf8)) {
            characters_[i] = glyph;
            bytes_[i] = *encoded;
        } else {
            const char stand_in = ascii_glyph(b);
            characters_[i] = static_cast<char32_t>(stand_in);
            bytes_[i] = std::string(1, stand_in);
        }
    }
}

GlyphTable GlyphTable::for_current_locale() {
    const bool utf8 = locale_is_utf8();
    const auto encode = [](char32_t ch) -> std::optional<std::string> {
        const auto wide = static_cast<wchar_t>(ch);
        // A glyph that is not exactly one column wide would shift the rest of its row.
        if (wcwidth(wide) != 1) return std::nullopt;
        char buffer[MB_LEN_MAX];
        std::mbstate_t state{};
        const std::size_t length = std::wcrtomb(buffer, wide, &state);
        if (length == static_cast<std::size_t>(-1)) return std::nullopt;
        return std::string(buffer, length);
    };
    return GlyphTable(encode, utf8);
}

GlyphTable GlyphTable::utf8() {
    return utf8_keeping([](const std::string&) { return true; });
}

GlyphTable GlyphTable::utf8_keeping(const std::function<bool(const std::string&)>& kept) {
    const auto encode = [&kept](char32_t ch) -> std::optional<std::string> {
        // Code page 437's glyphs all lie in the Basic Multilingual Plane.
        std::string bytes;
        if (ch < 0x80) {
            bytes.push_back(static_cast<char>(ch));
        } else if (ch < 0x800) {
            bytes.push_back(static_cast<char>(0xC0 | (ch >> 6)));
            bytes.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
        } else {
            // U+2500 splits into 2h, 14h and 0h, giving E2 94 80.
            bytes.push_back(static_cast<char>(0xE0 | (ch >> 12)));
            bytes.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
        }
        if (!kept(bytes)) return std::nullopt;
        return bytes;
    };
    return GlyphTable(encode, true);
}

}  // namespace zt
