// Code page 437: the glyph of every byte, and the way back from the locale's characters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zt {

// The Unicode character that shows byte b on screen (00h shows as a blank).
char32_t cp437_to_unicode(uint8_t b);
// The byte whose glyph is the character, if code page 437 has it.
std::optional<uint8_t> unicode_to_cp437(char32_t ch);
// A text in the locale's encoding (as LC_CTYPE says), in code page 437; characters that
// code page 437 lacks, and bytes that do not decode, become the replacement byte.
std::string locale_to_cp437(const std::string& text, char replacement = '?');
// The same, for typed input: characters code page 437 lacks are dropped.
std::string typed_to_cp437(const std::string& text);
// A set of keys in the locale's encoding, in code page 437: each character as its byte, each
// byte that does not decode as itself (as redirected input takes such a byte). Nothing when a
// character has no byte there, which no key could give; lacking then holds it, as given.
std::optional<std::string> keys_to_cp437(const std::string& text, std::string& lacking);

// The byte a typed character gives: ASCII as itself (control keys included), other
// characters as their byte from 80h up. The glyphs of the control codes (U+263A for 01h,
// U+2190 for 1Bh, ...) are dropped, so that typing one never acts as Esc, Enter or Ctrl-C.
std::optional<uint8_t> typed_char_to_cp437(char32_t ch);

// Whether a codeset's name (nl_langinfo's CODESET) is UTF-8, in any case, with or without
// the hyphen.
bool codeset_is_utf8(const char* codeset);
// Whether the current LC_CTYPE is UTF-8.
bool locale_is_utf8();

// How a terminal encodes typed characters outside ASCII.
struct TypedEncoding {
    // UTF-8 sequences; otherwise one byte per character, looked up in high_bytes.
    bool utf8 = true;
    // The code page 437 byte for typed byte 80h + i; no value: the byte is dropped.
    std::array<std::optional<uint8_t>, 128> high_bytes{};
};
// The typed encoding of the current LC_CTYPE: UTF-8, or the table of a single-byte locale.
TypedEncoding typed_encoding_of_locale();

}  // namespace zt
