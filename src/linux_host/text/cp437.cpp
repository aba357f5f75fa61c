#include "text/cp437.h"

#include <algorithm>
#include <array>
#include <cwchar>
#include <langinfo.h>
#include <string_view>
#include <type_traits>
#include <utility>

#include "pc_services/ascii.h"

namespace zt {

namespace {

// The glyph of every byte as the PC's character generator draws it.
constexpr std::array<char16_t, 256> glyphs = {
    // 00h-0Fh: 00h draws nothing, like the blank.
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    // 10h-1Fh
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 20h-7Fh: ASCII, and the house at 7Fh.
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    // 80h-9Fh: accented letters and currency.
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    // A0h-AFh
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // B0h-DFh: shades, box drawing and blocks.
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // E0h-FFh: Greek letters and mathematics; FFh is a blank.
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

struct Glyph {
    char32_t ch;
    uint8_t byte;
};

// Letters that look the same as a glyph and are typed for it: beta for sharp s,
// Greek mu for the micro sign, the ohm sign for omega.
constexpr std::array<Glyph, 3> look_alikes = {{{0x03B2, 0xE1}, {0x03BC, 0xE6}, {0x2126, 0xEA}}};

// Characters from 80h up, sorted for a binary search; 00h is left out, as its blank
// belongs to 20h.
constexpr auto reverse_table = [] {
    std::array<Glyph, 31 + 1 + 128 + look_alikes.size()> table{};
    std::size_t n = 0;
    for (int b = 1; b < 0x20; ++b) table[n++] = {glyphs[b], static_cast<uint8_t>(b)};
    table[n++] = {glyphs[0x7F], 0x7F};
    for (int b = 0x80; b < 0x100; ++b) table[n++] = {glyphs[b], static_cast<uint8_t>(b)};
    for (const Glyph& g : look_alikes) table[n++] = g;
    std::sort(table.begin(), table.end(), [](const Glyph& a, const Glyph& b) { return a.ch < b.ch; });
    return table;
}();

static_assert(std::adjacent_find(reverse_table.begin(), reverse_table.end(),
                                 [](const Glyph& a, const Glyph& b) { return a.ch == b.ch; }) ==
                  reverse_table.end(),
              "each character stands for one byte");

// Decodes text in the current LC_CTYPE; each character goes to emit(char32_t) (or to
// emit(char32_t, its bytes), when emit takes them), and each byte that does not decode to
// emit_bad(the byte).
template <typename Emit, typename EmitBad>
void decode_locale(const std::string& text, Emit emit, EmitBad emit_bad) {
    std::mbstate_t state{};
    std::size_t i = 0;
    while (i < text.size()) {
        wchar_t wc = 0;
        std::size_t used = std::mbrtowc(&wc, text.data() + i, text.size() - i, &state);
        if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) {
            // An invalid or cut-off sequence: give up on its first byte and start afresh
            // at the next, so every byte that fails counts once.
            emit_bad(static_cast<uint8_t>(text[i]));
            state = std::mbstate_t{};
            ++i;
            continue;
        }
        const std::size_t length = used == 0 ? 1 : used;
        if constexpr (std::is_invocable_v<Emit, char32_t, std::string_view>) {
            emit(static_cast<char32_t>(wc), std::string_view(text).substr(i, length));
        } else {
            emit(static_cast<char32_t>(wc));
        }
        i += length;
    }
}

}  // namespace

char32_t cp437_to_unicode(uint8_t b) { return glyphs[b]; }

std::optional<uint8_t> unicode_to_cp437(char32_t ch) {
    if (ch < 0x80) return static_cast<uint8_t>(ch);
    auto it = std::lower_bound(reverse_table.begin(), reverse_table.end(), ch,
                               [](const Glyph& g, char32_t c) { return g.ch < c; });
    if (it == reverse_table.end() || it->ch != ch) return std::nullopt;
    return it->byte;
}

std::optional<uint8_t> typed_char_to_cp437(char32_t ch) {
    if (ch < 0x80) return static_cast<uint8_t>(ch);
    std::optional<uint8_t> b = unicode_to_cp437(ch);
    if (!b || *b < 0x80) return std::nullopt;
    return b;
}

std::string locale_to_cp437(const std::string& text, char replacement) {
    std::string out;
    out.reserve(text.size());
    decode_locale(
        text,
        [&](char32_t ch) {
            std::optional<uint8_t> b = unicode_to_cp437(ch);
            out.push_back(b ? static_cast<char>(*b) : replacement);
        },
        [&](uint8_t) { out.push_back(replacement); });
    return out;
}

std::string typed_to_cp437(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    decode_locale(
        text,
        [&](char32_t ch) {
            if (std::optional<uint8_t> b = typed_char_to_cp437(ch)) out.push_back(static_cast<char>(*b));
        },
        [](uint8_t) {});
    return out;
}

std::optional<std::string> keys_to_cp437(const std::string& text, std::string& lacking) {
    std::string out;
    lacking.clear();
    decode_locale(
        text,
        [&](char32_t ch, std::string_view bytes) {
            std::optional<uint8_t> b = unicode_to_cp437(ch);
            if (b) {
                out.push_back(static_cast<char>(*b));
            } else if (lacking.empty()) {
                lacking = bytes;
            }
        },
        [&](uint8_t byte) { out.push_back(static_cast<char>(byte)); });
    if (!lacking.empty()) return std::nullopt;
    return out;
}

bool codeset_is_utf8(const char* codeset) {
    std::string name = codeset != nullptr ? codeset : "";
    for (char& c : name) c = ascii_upper(c);
    return name == "UTF-8" || name == "UTF8";
}

bool locale_is_utf8() { return codeset_is_utf8(nl_langinfo(CODESET)); }

TypedEncoding typed_encoding_of_locale() {
    TypedEncoding enc;
    if (locale_is_utf8()) return enc;
    enc.utf8 = false;
    for (int b = 0x80; b < 0x100; ++b) {
        std::wint_t wc = std::btowc(b);
        if (wc != WEOF) enc.high_bytes[b - 0x80] = typed_char_to_cp437(static_cast<char32_t>(wc));
    }
    return enc;
}

}  // namespace zt
