/*
 * Checks the mapping between code page 437 bytes and Unicode one character at a time, then
 * converts whole strings under UTF-8, C and Latin-1 locales. Text for display keeps a substitute
 * for whatever has no byte, while typed text drops it and also drops glyphs that would turn into
 * control codes. The string conversions depend on the calling thread's locale, so those tests hold
 * a LocaleScope for as long as they convert.
 */
#include "text/cp437.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <locale.h>

namespace zt {
namespace {

TEST(Cp437, GlyphsOfEveryRegion) {
    struct Case {
        uint8_t byte;
        char32_t glyph;
    };
    // Bytes below 20h and 7Fh stand for their pictures here, not for control actions: 0Ah gives
    // U+25D9 rather than a line feed.
    const Case cases[] = {
        {0x00, U' '},    {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x03, U'\u2665'}, {0x07, U'\u2022'},
        {0x0A, U'\u25D9'}, {0x0D, U'\u266A'}, {0x0F, U'\u263C'}, {0x10, U'\u25BA'}, {0x13, U'\u203C'},
        {0x14, U'\u00B6'}, {0x15, U'\u00A7'}, {0x18, U'\u2191'}, {0x19, U'\u2193'}, {0x1A, U'\u2192'},
        {0x1B, U'\u2190'}, {0x1C, U'\u221F'}, {0x1F, U'\u25BC'}, {0x20, U' '},    {0x41, U'A'},
        {0x7E, U'~'},    {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x81, U'\u00FC'}, {0x84, U'\u00E4'},
        {0x8E, U'\u00C4'}, {0x94, U'\u00F6'}, {0x99, U'\u00D6'}, {0x9A, U'\u00DC'}, {0x9E, U'\u20A7'},
        {0x9F, U'\u0192'}, {0xA0, U'\u00E1'}, {0xA8, U'\u00BF'}, {0xA9, U'\u2310'}, {0xAF, U'\u00BB'},
        {0xB0, U'\u2591'}, {0xB2, U'\u2593'}, {0xB3, U'\u2502'}, {0xBA, U'\u2551'}, {0xBB, U'\u2557'},
        {0xC4, U'\u2500'}, {0xC5, U'\u253C'}, {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xCE, U'\u256C'},
        {0xD9, U'\u2518'}, {0xDA, U'\u250C'}, {0xDB, U'\u2588'}, {0xDC, U'\u2584'}, {0xDD, U'\u258C'},
        {0xDE, U'\u2590'}, {0xDF, U'\u2580'}, {0xE0, U'\u03B1'}, {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'},
        {0xE6, U'\u00B5'}, {0xEA, U'\u03A9'}, {0xEC, U'\u221E'}, {0xF0, U'\u2261'}, {0xF1, U'\u00B1'},
        {0xF8, U'\u00B0'}, {0xF9, U'\u2219'}, {0xFA, U'\u00B7'}, {0xFB, U'\u221A'}, {0xFC, U'\u207F'},
        {0xFD, U'\u00B2'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
    };
    for (const Case& c : cases) {
        // The cast makes the stream print a number; a uint8_t would print as a character.
        SCOPED_TRACE(testing::Message() << "byte " << std::hex << int(c.byte));
        EXPECT_EQ(cp437_to_unicode(c.byte), c.glyph);
    }
}

TEST(Cp437, EveryByteComesBackFromItsGlyph) {
    // 00h shares its blank with 20h, so it alone does not come back.
    for (int b = 1; b < 256; ++b) {
        SCOPED_TRACE(testing::Message() << "byte " << std::hex << b);
        // This also proves that no two bytes from 01h up share a glyph, since one of them would
        // then come back as the other.
        EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<uint8_t>(b))), std::optional<uint8_t>(b));
    }
    EXPECT_EQ(unicode_to_cp437(U' '), std::optional<uint8_t>(0x20));
}

TEST(Cp437, ReverseOfOtherCharacters) {
    struct Case {
        char32_t ch;
        std::optional<uint8_t> byte;
    };
    // The reverse accepts more than the glyphs themselves. Control characters give their own code,
    // and look-alikes share a byte: Greek beta gives E1h, whose own glyph is U+00DF, and the ohm
    // sign gives EAh, whose glyph is U+03A9. Characters without a counterpart give nullopt.
    const Case cases[] = {
        {U'\0', 0x00},        {U'\x1b', 0x1B},     {U'\x7f', 0x7F},    {U'\u03B2', 0xE1},
        {U'\u03BC', 0xE6},    {U'\u2126', 0xEA},   {U'\u20AC', std::nullopt}, {U'\u00E3', std::nullopt},
        {U'\u0080', std::nullopt}, {U'\U0001F600', std::nullopt}, {U'\uFFFD', std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << uint32_t(c.ch));
        EXPECT_EQ(unicode_to_cp437(c.ch), c.byte);
    }
}

// A real carriage return passes as 13, but the note U+266A, which stands for the same byte 0Dh,
// gives nothing: pasted text must not press Enter.
TEST(Cp437, TypedCharactersNeverBecomeControlKeys) {
    EXPECT_EQ(typed_char_to_cp437(U'\r'), std::optional<uint8_t>(13));
    EXPECT_EQ(typed_char_to_cp437(U'\u00E4'), std::optional<uint8_t>(0x84));
    EXPECT_EQ(typed_char_to_cp437(U'\u00A0'), std::optional<uint8_t>(0xFF));
    // Glyphs of 03h (Ctrl-C), 0Dh (Enter), 1Bh (Esc), 7Fh.
    for (char32_t ch : {U'\u2665', U'\u266A', U'\u2190', U'\u2302', U'\u20AC'}) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << uint32_t(ch));
        EXPECT_EQ(typed_char_to_cp437(ch), std::nullopt);
    }
}

// Runs the body with LC_CTYPE of this thread set to the named locale.
class LocaleScope {
public:
    explicit LocaleScope(const char* name) {
        locale_ = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
        // uselocale switches this thread only and returns what was in force, which the destructor
        // needs. If newlocale failed, nothing is switched and ok() tells the caller to skip or
        // fail.
        if (locale_) previous_ = uselocale(locale_);
    }
    ~LocaleScope() {
        if (locale_) {
            // The old locale has to be back before the free, because freeing a locale still in use
            // is undefined.
            uselocale(previous_);
            freelocale(locale_);
        }
    }
    bool ok() const { return locale_ != static_cast<locale_t>(0); }

private:
    locale_t locale_ = static_cast<locale_t>(0);
    locale_t previous_ = static_cast<locale_t>(0);
};

struct ConversionCase {
    const char* name;
    // Raw bytes in the encoding of the locale under test.
    std::string text;
    std::string shown;  // locale_to_cp437
    std::string typed;  // typed_to_cp437
};

TEST(Cp437, LocaleTextUnderUtf8) {
    LocaleScope scope("C.UTF-8");
    if (!scope.ok()) GTEST_SKIP() << "the C.UTF-8 locale is not installed";
    const ConversionCase cases[] = {
        {"ascii prompt", "Weiter? (J/N) ", "Weiter? (J/N) ", "Weiter? (J/N) "},
        {"a-umlaut", "W\xC3\xA4hlen (J/N) ", "W\x84hlen (J/N) ", "W\x84hlen (J/N) "},
        {"euro sign lacking", "5 \xE2\x82\xAC", "5 ?", "5 "},
        {"box and block", "\xE2\x95\x94\xE2\x96\x88", "\xC9\xDB", "\xC9\xDB"},
        {"glyph of a control code", "\xE2\x99\xA5!", "\x03!", "!"},
        {"stray continuation byte", "a\x80z", "a?z", "az"},
        {"cut-off character at the end", "ok\xE2\x82", "ok??", "ok"},
        {"overlong slash", "\xC0\xAF", "??", ""},
        {"emoji lacking", "\xF0\x9F\x98\x80.", "?.", "."},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(locale_to_cp437(c.text), c.shown);
        EXPECT_EQ(typed_to_cp437(c.text), c.typed);
    }
    // The second argument takes the place of the default ? as the substitute.
    EXPECT_EQ(locale_to_cp437("\xE2\x82\xAC", '#'), "#");
    EXPECT_TRUE(typed_encoding_of_locale().utf8);
}

TEST(Cp437, LocaleTextUnderC) {
    LocaleScope scope("C");
    ASSERT_TRUE(scope.ok());
    // Under C only ASCII decodes: each byte of a UTF-8 letter is undecodable.
    EXPECT_EQ(locale_to_cp437("Weiter? (J/N) "), "Weiter? (J/N) ");
    EXPECT_EQ(locale_to_cp437("W\xC3\xA4hlen \xE2\x82\xAC"), "W??hlen ???");
    EXPECT_EQ(typed_to_cp437("W\xC3\xA4hlen \xE2\x82\xAC"), "Whlen ");
    TypedEncoding enc = typed_encoding_of_locale();
    EXPECT_FALSE(enc.utf8);
    // With no high byte decodable, the whole table has to be empty.
    for (const std::optional<uint8_t>& b : enc.high_bytes) EXPECT_EQ(b, std::nullopt);
}

TEST(Cp437, LocaleTextUnderLatin1) {
    // Which of these exist varies by system, so the first usable one is tested and the rest are
    // left alone.
    const char* names[] = {"de_DE.ISO-8859-1", "en_US.ISO-8859-1", "de_DE", "en_US"};
    for (const char* name : names) {
        LocaleScope scope(name);
        if (!scope.ok()) continue;
        TypedEncoding enc = typed_encoding_of_locale();
        // A name without a charset may still select UTF-8, where the Latin-1 bytes below would not
        // decode.
        if (enc.utf8) continue;
        SCOPED_TRACE(name);
        // Latin-1: E4h is a-umlaut, A4h the currency sign that code page 437 lacks.
        EXPECT_EQ(locale_to_cp437("W\xE4hlen \xA4"), "W\x84hlen ?");
        EXPECT_EQ(typed_to_cp437("W\xE4hlen \xA4"), "W\x84hlen ");
        // The table starts at byte 80h, so E4h is entry 64h and holds 84h, the same umlaut in code
        // page 437.
        EXPECT_EQ(enc.high_bytes[0xE4 - 0x80], std::optional<uint8_t>(0x84));
        EXPECT_EQ(enc.high_bytes[0xA0 - 0x80], std::optional<uint8_t>(0xFF));
        EXPECT_EQ(enc.high_bytes[0xA4 - 0x80], std::nullopt);
        return;
    }
    // Reached only when every name was missing or turned out to be UTF-8.
    GTEST_SKIP() << "no ISO-8859-1 locale is installed";
}

}  // namespace
}  // namespace zt
