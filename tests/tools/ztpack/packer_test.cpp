/*
 * Tests the LZSS packer by unpacking its output and by measuring its size. Inputs from make_input
 * and the manual go through lzss_pack_bytes, and PackerFixture decodes each packing with two
 * decoders, the program's own and a reference one, which must both give the text back. For the
 * optimal parse, item_bits adds up what a packing costs and fewest_bits works out the least
 * possible cost by brute force, so the two numbers must be equal. The generators have fixed seeds,
 * and one generator is passed through all the inputs of a test, so adding or reordering kinds or
 * sizes changes the inputs after them.
 */
#include "ztpack/packer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/scratch_files.h"
#include "unpack/lzss.h"
#include "support/reference_decoder.h"
#include "support/test_streams.h"
#include "ztpack/memory_stream.h"

namespace zt::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Gives nullopt when the manual can't be read, so the tests that want it skip it or leave that
// case out instead of failing.
std::optional<Bytes> manual_text() {
    const auto text = read_whole_file(ZT_MANUAL_PATH);
    if (!text) return std::nullopt;
    return Bytes(text->begin(), text->end());
}

// Inputs of a given size and kind, chosen to give the match finder and the parse trouble.
Bytes make_input(const std::string& kind, std::size_t size, std::mt19937& random) {
    Bytes text;
    text.reserve(size);
    if (kind == "random bytes") {
        while (text.size() < size) text.push_back(static_cast<uint8_t>(random()));
    } else if (kind == "three letters") {
        while (text.size() < size) text.push_back(static_cast<uint8_t>('a' + random() % 3));
    } else if (kind == "words") {
        const char* words[] = {"reminder ", "calendar ", "the ", "printer ", "page ", "of ",
                               "\r\n", "Zandertoft ", "registration ", "  ", "F1 ", "day "};
        while (text.size() < size) {
            // The size is checked at each byte, so the last word may be cut short to give exactly
            // the size asked for.
            for (const char* c = words[random() % std::size(words)]; *c && text.size() < size; ++c)
                text.push_back(static_cast<uint8_t>(*c));
        }
    } else if (kind == "spaces") {
        text.assign(size, ' ');
    } else if (kind == "zeros") {
        text.assign(size, 0);
    } else if (kind == "rising counter") {
        // Keys that sort in the order they arrive: a long path in a tree.
        for (uint32_t n = 0; text.size() < size; ++n) {
            // Starting at 100000000 keeps every number nine digits long, so the order of the text
            // is the order of the numbers.
            const std::string line = std::to_string(100000000 + n) + "\r\n";
            for (const char c : line) {
                if (text.size() < size) text.push_back(static_cast<uint8_t>(c));
            }
        }
    } else if (kind == "period 4096" || kind == "period 4097") {
        // A repeat 4096 bytes back is the farthest that fewest_bits still finds; at 4097 the
        // previous copy lies one byte out of reach.
        const std::size_t period = kind == "period 4096" ? 4096 : 4097;
        Bytes block(period);
        for (uint8_t& byte : block) byte = static_cast<uint8_t>('A' + random() % 26);
        while (text.size() < size) text.push_back(block[text.size() % period]);
    }
    return text;
}

// The bits the items of a packed stream cost: 9 for a literal, 17 for a reference.
uint64_t item_bits(const Bytes& packed) {
    uint64_t bits = 0;
    std::size_t at = 0;
    while (at < packed.size()) {
        const uint8_t flags = packed[at++];
        for (int bit = 0; bit < 8; ++bit) {
            const std::size_t size = (flags >> bit) & 1 ? 1 : 2;
            // The stream has no end mark; it ends where the next item would no longer fit.
            if (packed.size() - at < size) return bits;
            at += size;
            bits += size == 1 ? 9 : 17;
        }
    }
    return bits;
}

// The fewest bits any packing of text can take, with every match found by trying every
// position in the window.
uint64_t fewest_bits(const Bytes& text) {
    // The text is laid after 4078 spaces, which matches may also refer to, so a text that begins
    // with spaces can begin with a reference.
    Bytes all(4078 + text.size(), ' ');
    for (std::size_t i = 0; i < text.size(); ++i) all[4078 + i] = text[i];
    const std::size_t n = all.size();
    std::vector<uint64_t> cost(n + 1, 0);
    std::vector<int> longest(n, 0);
    for (std::size_t i = 4078; i < n; ++i) {
        const std::size_t cap = std::min<std::size_t>(18, n - i);
        for (std::size_t j = i >= 4096 ? i - 4096 : 0; j < i; ++j) {
            std::size_t k = 0;
            while (k < cap && all[j + k] == all[i + k]) ++k;
            longest[i] = std::max(longest[i], static_cast<int>(k));
        }
    }
    // Works from the end backwards, so the costs of all later positions are known. A part of a
    // match is a match too, so every length from 3 to the longest is tried. For "aaaa" the costs
    // from the last byte back are 9, 18, 17 (one reference of 3) and 26: a literal, then a
    // reference.
    for (std::size_t i = n; i-- > 4078;) {
        cost[i] = cost[i + 1] + 9;
        for (int length = 3; length <= longest[i]; ++length) {
            cost[i] = std::min(cost[i], cost[i + static_cast<std::size_t>(length)] + 17);
        }
    }
    return cost[4078];
}

struct PackerFixture : ::testing::Test {
    // A decoder whose kept ring positions hold leftovers of an earlier decoding, so that a
    // packing that leaned on them would come back wrong.
    LzssDecoder decoder;
    ReferenceDecoder reference;

    void SetUp() override {
        // Three groups of flags and literals, 18 literals in all, as many as there are ring
        // positions from 4078 to 4095. The last group stops after two.
        Bytes junk = {0xFF, 'J', 'U', 'N', 'K', 0, 1, 2, 3, 0xFF, 'j', 'u', 'n', 'k', 4, 5, 6, 7,
                      0xFF, 'x', 'y'};
        MemoryStream in(junk);
        MemoryStream out;
        decoder.unpack_to_stream(in, out);
        reference.decode(junk);
    }

    void expect_round_trip(const Bytes& text, const Bytes& packed) {
        MemoryStream in(packed);
        MemoryStream out;
        decoder.unpack_to_stream(in, out);
        EXPECT_TRUE(out.bytes() == text) << "decoded " << out.bytes().size() << " bytes of "
                                         << text.size();
        EXPECT_TRUE(reference.decode(packed) == text);
        EXPECT_FALSE(reference.read_unstored)
            << "a reference read ring positions 4078..4095 before they were stored";
    }
};

TEST_F(PackerFixture, DecodesBackToAnyInput) {
    std::mt19937 random(1234);
    const std::string kinds[] = {"random bytes", "three letters", "words", "spaces", "zeros",
                                 "rising counter", "period 4096", "period 4097"};
    // Sizes at and beside the limits: the shortest reference (3), the longest (18), the 4078
    // spaces before the text, the window of 4096, and 4096 + 18.
    const std::size_t sizes[] = {0, 1, 2, 3, 17, 18, 19, 4077, 4078, 4079, 4095, 4096, 4097, 4114, 60000};
    for (const std::string& kind : kinds) {
        for (const std::size_t size : sizes) {
            const Bytes text = make_input(kind, size, random);
            for (const ParseMode mode : {ParseMode::optimal, ParseMode::greedy}) {
                SCOPED_TRACE(kind + ", " + std::to_string(size) + " bytes, " +
                             (mode == ParseMode::optimal ? "optimal" : "greedy"));
                expect_round_trip(text, lzss_pack_bytes(text, mode));
            }
        }
    }
}

TEST_F(PackerFixture, DecodesBackAcrossPackingBlocks) {
    // The input is matched and parsed a megabyte at a time.
    std::mt19937 random(77);
    for (const std::string kind : {"words", "random bytes"}) {
        SCOPED_TRACE(kind);
        const Bytes text = make_input(kind, (2u << 20) + 4321, random);
        expect_round_trip(text, lzss_pack_bytes(text, ParseMode::optimal));
    }
}

TEST_F(PackerFixture, DecodesTheManualBack) {
    const auto manual = manual_text();
    if (!manual) GTEST_SKIP() << "no manual at " << ZT_MANUAL_PATH;
    expect_round_trip(*manual, lzss_pack_bytes(*manual, ParseMode::optimal));
}

TEST(Packer, OptimalParseTakesTheFewestBits) {
    std::mt19937 random(42);
    struct Case {
        std::string name;
        Bytes text;
    };
    std::vector<Case> cases;
    for (const std::string kind : {"words", "three letters", "rising counter", "period 4097"}) {
        cases.push_back({kind, make_input(kind, 9000, random)});
    }
    if (const auto manual = manual_text()) {
        // Kept short because fewest_bits tries up to 4096 positions for each byte.
        cases.push_back({"start of the manual", Bytes(manual->begin(), manual->begin() + std::min<std::size_t>(manual->size(), 12000))});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t optimal = item_bits(lzss_pack_bytes(c.text, ParseMode::optimal));
        EXPECT_EQ(optimal, fewest_bits(c.text));
        // A greedy packing is one of the packings fewest_bits allows for, so it can't be smaller
        // than the optimal one.
        EXPECT_LE(optimal, item_bits(lzss_pack_bytes(c.text, ParseMode::greedy)));
    }
}

TEST(Packer, GreedyTakesTheLongestMatchAtEachStep) {
    // "abc" repeated: three literals, then the longest run (18), then the 3 bytes left.
    Bytes text;
    for (int i = 0; i < 24; ++i) text.push_back(static_cast<uint8_t>("abc"[i % 3]));
    const Bytes packed = lzss_pack_bytes(text, ParseMode::greedy);
    ASSERT_EQ(packed.size(), 8u);
    EXPECT_EQ(packed[0], 0x07);
    EXPECT_EQ(Bytes(packed.begin() + 1, packed.begin() + 4), Bytes({'a', 'b', 'c'}));
    // The low four bits of a reference's second byte hold its length less 3, so 15 stands for 18.
    EXPECT_EQ(packed[5] & 0x0F, 15) << "18 bytes";
    EXPECT_EQ(packed[7] & 0x0F, 0) << "3 bytes";
    EXPECT_TRUE(ReferenceDecoder().decode(packed) == text);
}

TEST(Packer, ReportsAReadError) {
    Bytes text(100000, 'x');
    FailingReadStream input(text, 5000);
    MemoryStream output;
    EXPECT_FALSE(lzss_pack(input, output, ParseMode::optimal));
}

}  // namespace
}  // namespace zt::test
