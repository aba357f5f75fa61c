/*
 * Checks SearchPattern's first and last match against answers known beforehand, once with the
 * portable vectors and once with the widest. A table of small cases fixes the rules for letter
 * case, overlaps and patterns that cannot match. Random runs then take their answers from a plain
 * byte-by-byte search, which shares no code with the scan under test, so a fault in the scan's
 * stepping shows as a disagreement.
 */
#include "viewer/search_pattern.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace zt {
namespace {

bool same_byte(uint8_t text, uint8_t pattern) {
    // Only A to Z fold, by adding 32: 'W' (87) becomes 'w' (119), while '@' (64) and bytes from
    // 80h up stay as they are.
    const auto lower = [](uint8_t b) { return b >= 'A' && b <= 'Z' ? static_cast<uint8_t>(b + 32) : b; };
    return lower(text) == lower(pattern);
}

// Every place where the pattern matches, the slow way.
std::vector<std::size_t> all_matches(const std::vector<uint8_t>& bytes, const std::string& text) {
    std::vector<std::size_t> places;
    // The sum stays on the left because the sizes are unsigned: bytes.size() - text.size() would
    // wrap to a huge number for a pattern longer than the bytes.
    for (std::size_t at = 0; at + text.size() <= bytes.size(); ++at) {
        bool match = true;
        for (std::size_t i = 0; i < text.size() && match; ++i) {
            match = same_byte(bytes[at + i], static_cast<uint8_t>(text[i]));
        }
        if (match) places.push_back(at);
    }
    return places;
}

constexpr MatchVectors both_vectors[] = {MatchVectors::portable, MatchVectors::widest};

TEST(SearchPattern, LettersInEitherCaseOtherBytesExactly) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
        std::size_t first;
        std::size_t last;
    };
    // Expected from both searches when nothing matches, and for an empty pattern.
    constexpr std::size_t none = SearchPattern::npos;
    const Case cases[] = {
        {"either case", "xx WoRd yy word", "word", 3, 11},
        {"a pattern in upper case", "a needle b", "NEEDLE", 2, 2},
        {"@ and ` are not letters", "@[`{", "`", 2, 2},
        {"@ is not ` in another case", "`{", "@", none, none},
        {"[ is not {", "{", "[", none, none},
        {"bytes 80h-FFh only themselves", "\x82\x90\x82", "\x90", 1, 1},
        {"\xE9 is not \xC9", "\xC9", "\xE9", none, none},
        {"overlapping matches", "aaaa", "aa", 0, 2},
        {"longer than the bytes", "abc", "abcd", none, none},
        {"the whole run", "abc", "ABC", 0, 0},
        {"empty pattern", "abc", "", none, none},
    };
    for (const MatchVectors vectors : both_vectors) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (vectors == MatchVectors::portable ? ", portable" : ", widest"));
            const SearchPattern pattern(c.text, vectors);
            const std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
            EXPECT_EQ(pattern.find_first(bytes), c.first);
            EXPECT_EQ(pattern.find_last(bytes), c.last);
        }
    }
    // A pattern of 70 bytes is expected to keep just search_text_max of them.
    EXPECT_EQ(SearchPattern(std::string(70, 'x')).size(), search_text_max);
}

TEST(SearchPattern, AgreesWithTheSlowWayOnRandomBytes) {
    // Few distinct bytes, so that matches are frequent, at every place of a run of up to a
    // few hundred bytes (the scan's steps of 16 or 32 places, four at once, and its tail),
    // patterns of 1 to 60 bytes; with the portable vectors and with the widest here.
    std::mt19937 random(12);
    // The four letters must stay in front: an index taken modulo 4 picks only among them.
    const uint8_t alphabet[] = {'a', 'A', 'b', 'B', 0x80, 0xE1, '`', '@', 0x00, '\n'};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1);
    if (!SearchPattern::wide_vectors()) std::printf("(no vectors wider than the portable ones here)\n");
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes(std::uniform_int_distribution<std::size_t>(0, 600)(random));
        // Every third round holds letters only, so long patterns have a better chance to match;
        // the others mix in bytes that break matches up.
        for (uint8_t& b : bytes) b = alphabet[pick(random) % (round % 3 == 0 ? 4 : std::size(alphabet))];
        std::string text(std::uniform_int_distribution<std::size_t>(1, round % 10 == 0 ? 60 : 4)(random), 'a');
        for (char& ch : text) ch = static_cast<char>(alphabet[pick(random) % 4]);
        const std::vector<std::size_t> places = all_matches(bytes, text);
        SCOPED_TRACE("round " + std::to_string(round));
        for (const MatchVectors vectors : both_vectors) {
            const SearchPattern pattern(text, vectors);
            // The places were gathered in ascending order, so the front is the first match and the
            // back the last.
            EXPECT_EQ(pattern.find_first(bytes), places.empty() ? SearchPattern::npos : places.front());
            EXPECT_EQ(pattern.find_last(bytes), places.empty() ? SearchPattern::npos : places.back());
        }
    }
}

}  // namespace
}  // namespace zt
