#include "text/glyphs.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace zt {
namespace {

// Encodes by hand, so that expected bytes do not depend on the locale. Three bytes are the longest
// form, so the character must lie below 0x10000: U+2584 gives E2, 96, 84.
std::string utf8(char32_t ch) {
    std::string out;
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
    return out;
}

GlyphTable utf8_table() {
    return GlyphTable([](char32_t ch) -> std::optional<std::string> { return utf8(ch); }, true);
}

GlyphTable ascii_table() {
    return GlyphTable([](char32_t) -> std::optional<std::string> { return std::nullopt; }, false);
}

// No entry may hold a control byte, whatever the locale: no document can send the terminal
// an escape sequence.
void expect_no_control_bytes(const GlyphTable& table, bool utf8_locale) {
    for (int b = 0; b < 256; ++b) {
        const std::string& bytes = table.bytes(static_cast<uint8_t>(b));
        // An empty entry ends the sweep here, but the calling test goes on.
        ASSERT_FALSE(bytes.empty()) << b;
        for (const char c : bytes) {
            const auto u = static_cast<uint8_t>(c);
            EXPECT_TRUE(u >= 0x20 && u != 0x7F) << "byte " << b;
            // In UTF-8 the values 0x80 to 0x9F are ordinary continuation bytes, such as the 96 in
            // E2 96 84; in a single-byte set they are C1 controls.
            if (!utf8_locale) {
                EXPECT_FALSE(u >= 0x80 && u < 0xA0) << "byte " << b;
            }
        }
    }
}

TEST(TerminalGlyphs, Utf8ShowsCodePage437) {
    const GlyphTable table = utf8_table();
    struct Case {
        uint8_t byte;
        char32_t shown;
    };
    const Case cases[] = {
        {0x00, U' '},      {0x01, U'\u263A'}, {0x1A, U'\u2192'}, {0x1B, U'\u2190'},
        {0x0A, U'\u25D9'}, {0x41, U'A'},      {0x7F, U'\u2302'}, {0x9B, U'\u00A2'},
        {0xDC, U'\u2584'}, {0xDD, U'\u258C'}, {0xDE, U'\u2590'}, {0xDF, U'\u2580'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "byte " << std::hex << int(c.byte));
        EXPECT_EQ(table.character(c.byte), c.shown);
        EXPECT_EQ(table.bytes(c.byte), utf8(c.shown));
    }
    expect_no_control_bytes(table, true);
}

TEST(TerminalGlyphs, AsciiStandInsWhereTheLocaleHasNoGlyph) {
    const GlyphTable table = ascii_table();
    const std::string row_of_box = "\xC9\xCD\xBB\xBA\xC4\xB3\xDA\xD9";
    std::string shown;
    // Where char is signed, 0xC9 is negative; the cast makes it 201 again before it picks an
    // entry.
    for (const char c : row_of_box) shown += table.bytes(static_cast<uint8_t>(c));
    EXPECT_EQ(shown, "+-+|-|++");
    struct Case {
        uint8_t byte;
        char shown;
    };
    const Case cases[] = {{0x00, ' '}, {0x01, 'o'}, {0x18, '^'}, {0x1B, '<'}, {0x7F, '^'},
                          {0x82, 'e'}, {0x9A, 'U'}, {0xE1, 'B'}, {0xDB, '#'}, {0xDC, '_'},
                          {0xDF, '-'}, {0xF8, 'o'}, {0xFF, ' '}, {'a', 'a'}, {'~', '~'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "byte " << std::hex << int(c.byte));
        EXPECT_EQ(table.bytes(c.byte), std::string(1, c.shown));
        EXPECT_EQ(table.character(c.byte), static_cast<char32_t>(c.shown));
    }
    expect_no_control_bytes(table, false);
}

TEST(TerminalGlyphs, EightBitLocaleNeverGetsC1Controls) {
    // A single-byte character set that would put u-umlaut at 9Bh, the 8-bit CSI.
    const GlyphTable table(
        [](char32_t ch) -> std::optional<std::string> {
            // The encoder does offer a byte here, yet entry 0x81 must come out as "u"; E9 lies
            // above the C1 range and is kept.
            if (ch == U'\u00FC') return std::string("\x9B");
            if (ch == U'\u00E9') return std::string("\xE9");
            return std::nullopt;
        },
        false);
    EXPECT_EQ(table.bytes(0x81), "u");
    EXPECT_EQ(table.bytes(0x82), "\xE9");
    expect_no_control_bytes(table, false);
}

TEST(TerminalGlyphs, CurrentLocaleDecidesTheGlyphs) {
    // Copied into a string because later setlocale calls may overwrite the returned text.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    const GlyphTable in_utf8 = GlyphTable::for_current_locale();
    std::setlocale(LC_CTYPE, "C");
    const GlyphTable in_c = GlyphTable::for_current_locale();
    // Restored before the checks, so both tables must keep the glyphs of the locale they were
    // built in.
    std::setlocale(LC_CTYPE, saved.c_str());
    EXPECT_EQ(in_utf8.bytes(0xDC), "\xE2\x96\x84");
    EXPECT_EQ(in_utf8.bytes(0x84), "\xC3\xA4");
    EXPECT_EQ(in_c.bytes(0xDC), "_");
    EXPECT_EQ(in_c.bytes(0x84), "a");
    expect_no_control_bytes(in_utf8, true);
    expect_no_control_bytes(in_c, false);
}

}  // namespace
}  // namespace zt
