/*
 * Feeds PipedText one byte at a time and compares the DOS bytes it queues, for UTF-8 input and for
 * a single-byte locale. Bytes of an unfinished character are held back, so the output is complete
 * only after give_up().
 */
#include "keyboard/piped_text.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace zt {
namespace {

using Bytes = std::vector<uint8_t>;

// The DOS bytes of an input that ends after in.
Bytes piped(const std::string& in, const TypedEncoding& encoding = TypedEncoding{}) {
    PipedText text(encoding);
    std::deque<uint8_t> out;
    for (const char c : in) text.take(static_cast<uint8_t>(c), out);
    text.give_up(out);
    return Bytes(out.begin(), out.end());
}

TEST(PipedText, Utf8InputInCodePage437) {
    struct Case {
        const char* name;
        std::string in;
        Bytes out;
    };
    // Literals are split before a, b and c because a hex escape would swallow those letters as
    // further digits; inputs with a zero byte need the explicit length. In C3 C3 A9 the second C3
    // cannot continue the first, which comes out raw, while the second pairs with A9 to give 0x82.
    const Case cases[] = {
        {"ascii and control bytes as they are", "aZ\r\n\x1b\x7f\x03", {'a', 'Z', 13, 10, 27, 127, 3}},
        {"e-acute", "\xC3\xA9", {0x82}},
        {"box corner", "\xE2\x95\x94", {0xC9}},
        {"euro dropped", "\xE2\x82\xAC" "a", {'a'}},
        {"glyph of a control code dropped, as typed", "\xE2\x98\xBA" "b", {'b'}},
        {"a byte that is no text as it is", "\x82\xFF", {0x82, 0xFF}},
        {"a character broken off: its bytes, then the next", "\xE2\x95" "c", {0xE2, 0x95, 'c'}},
        {"broken off by another character", "\xC3\xC3\xA9", {0xC3, 0x82}},
        {"cut off by the end", "\xF0\x9F\x98", {0xF0, 0x9F, 0x98}},
        {"overlong form is no text", "\xC0\xAF", {0xC0, 0xAF}},
        {"the scan code after a zero as it is", std::string("\0\xC3\xA9", 3), {0, 0xC3, 0xA9}},
        {"zero, scan code 3, then ctrl-c", std::string("\0\x03\x03", 3), {0, 3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(piped(c.in), c.out);
    }
}

TEST(PipedText, TellsWhetherAByteContinuesTheCharacter) {
    PipedText text{TypedEncoding{}};
    std::deque<uint8_t> out;
    text.take(0xC3, out);
    EXPECT_TRUE(text.under_way());
    // Asking consumes nothing: the queue stays empty and give_up() later yields just the C3.
    EXPECT_TRUE(text.continues(0xA9));
    EXPECT_FALSE(text.continues('x'));
    EXPECT_TRUE(out.empty());
    text.give_up(out);
    EXPECT_FALSE(text.under_way());
    EXPECT_EQ(Bytes(out.begin(), out.end()), Bytes{0xC3});
}

TEST(PipedText, SingleByteLocale) {
    TypedEncoding latin1;
    latin1.utf8 = false;
    // The table starts at byte 0x80, so 0xE9 uses index 0x69. 0xA4 gets no entry here and is
    // expected unchanged.
    latin1.high_bytes[0xE9 - 0x80] = 0x82;  // e-acute
    EXPECT_EQ(piped("\xE9\xA4z", latin1), (Bytes{0x82, 0xA4, 'z'}));
}

}  // namespace
}  // namespace zt
