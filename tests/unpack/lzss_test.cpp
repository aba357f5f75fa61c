/*
 * Checks the LZSS decoder by running the same packed bytes through it and through a plain
 * reference decoder, then comparing both the output and the 4096-byte ring. The ring outlives a
 * decoding: positions 4078 to 4095 keep their bytes and the rest is set to spaces again, so a test
 * that compares rings must give both decoders the same inputs in the same order. Decoding to a
 * stream reads to the end of the data, while decoding to the printer stops at a Ctrl-Z or a
 * confirmed abort and must leave the ring as the reference has it at that point.
 */
#include "unpack/lzss.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "print/printer.h"
#include "console/messages.h"
#include "support/sim_pc.h"
#include "support/reference_decoder.h"
#include "support/test_streams.h"
#include "ztpack/memory_stream.h"
#include "ztpack/packer.h"

namespace zt::test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A random packed stream with many references near the write position (runs that overlap
// their own output), references to every part of the ring, and any flag patterns.
Bytes random_packed(std::mt19937& random, std::size_t groups) {
    Bytes packed;
    unsigned produced = 0;
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> percent(0, 99);
    for (std::size_t g = 0; g < groups; ++g) {
        // The share is drawn anew for each group, so some groups are nearly all references and
        // others nearly all literals.
        const int literal_share = percent(random);
        uint8_t flags = 0;
        for (int bit = 0; bit < 8; ++bit) {
            if (percent(random) < literal_share) flags |= static_cast<uint8_t>(1u << bit);
        }
        packed.push_back(flags);
        for (int bit = 0; bit < 8; ++bit) {
            // Flag bits are used from the lowest up; a set bit means one literal byte, a clear one
            // a two-byte reference.
            if (flags & (1u << bit)) {
                packed.push_back(static_cast<uint8_t>(byte(random)));
                ++produced;
                continue;
            }
            // Four bits hold the length less 3, which gives 3 to 18.
            const unsigned length = static_cast<unsigned>(byte(random) % 16) + 3;
            unsigned position = 0;
            // Decoding starts to store at 4078, so this is where the next output byte will go. It
            // holds only as long as produced counts every literal and the full length of every
            // reference.
            const unsigned write_position = (4078 + produced) % 4096;
            switch (percent(random) % 4) {
            case 0:  // just behind the write position: overlapping runs
                // The distance is 1 to 20. When it is shorter than the length, the run reads bytes
                // that it has itself just written: distance 1 and length 18 repeat one byte 18
                // times.
                position = (write_position + 4096 - 1 - static_cast<unsigned>(byte(random)) % 20) % 4096;
                break;
            case 1:  // a little further back
                position = (write_position + 4096 - 18 - static_cast<unsigned>(byte(random))) % 4096;
                break;
            case 2:  // the kept positions and the wrap
                // Gives 4078 to 4095. A run from here soon passes 4095 and goes on at position 0.
                position = 4078 + static_cast<unsigned>(byte(random)) % 18;
                break;
            default:
                position = static_cast<unsigned>(byte(random) * 16 + byte(random) % 16);
                break;
            }
            packed.push_back(static_cast<uint8_t>(position & 0xFF));
            // The first byte has the low eight bits of the position; this one has the high four
            // bits above the length. Position 4078 (0xFEE) with length 18 becomes 0xEE, 0xFF.
            packed.push_back(static_cast<uint8_t>(((position >> 8) << 4) | (length - 3)));
            produced += length;
        }
    }
    return packed;
}

// Both decoders last for one whole test, so their rings carry over from call to call within it and
// start afresh in the next test.
struct DecoderFixture : ::testing::Test {
    LzssDecoder decoder;
    ReferenceDecoder reference;

    Bytes unpack(const Bytes& packed) {
        MemoryStream in(packed);
        MemoryStream out;
        decoder.unpack_to_stream(in, out);
        EXPECT_EQ(in.consumed(), packed.size()) << "file mode reads to the end";
        return out.bytes();
    }
    // Decodes with both and expects the same output and the same ring afterwards.
    void expect_like_reference(const Bytes& packed) {
        const Bytes expected = reference.decode(packed);
        EXPECT_EQ(unpack(packed), expected);
        // A wrong byte in the ring may not show in this output at all, only in a later decoding
        // that refers to it.
        EXPECT_EQ(decoder.ring_buffer(), reference.ring);
    }
};

TEST_F(DecoderFixture, EdgeVectors) {
    struct Case {
        const char* name;
        Bytes packed;
        std::string expected;
    };
    // Two full groups put A to P at positions 4078 to 4093. Q and R then fill 4094 and 4095, and S
    // is the first byte to wrap round.
    Bytes nineteen_literals = {0xFF};
    for (char c = 'A'; c <= 'H'; ++c) nineteen_literals.push_back(static_cast<uint8_t>(c));
    nineteen_literals.push_back(0xFF);
    for (char c = 'I'; c <= 'P'; ++c) nineteen_literals.push_back(static_cast<uint8_t>(c));
    // Three literals, then a reference to positions 4094, 4095 and 0, where the 19th went.
    nineteen_literals.insert(nineteen_literals.end(), {0x07, 'Q', 'R', 'S', 0xFE, 0xF0});

    // In "aaaa" the literal goes to 4078 and the reference 0xEE, 0xF0 means position 4078, length
    // 3: it copies the a to 4079, then that copy to 4080, and so on. In the wrap case position
    // 4095 is still zero and 0 and 1 are spaces. Texts with a zero byte need their length given,
    // and "\x1a" "A" is split because the A would otherwise be read as a hex digit.
    const Case cases[] = {
        {"empty file", {}, ""},
        {"three literals", {0xFF, 0x61, 0x62, 0x63}, "abc"},
        {"reference to its own first byte", {0x01, 0x61, 0xEE, 0xF0}, "aaaa"},
        {"eighteen spaces from the fill", {0x00, 0x00, 0x0F}, std::string(18, ' ')},
        {"reference cut after its first byte", {0x00, 0x41}, ""},
        {"literal then a cut reference", {0x01, 0x61, 0xEE}, "a"},
        {"end after a flag byte", {0x03}, ""},
        {"group cut after its literals", {0x03, 0x61, 0x62}, "ab"},
        {"position 4095 wraps to 0 and 1", {0x00, 0xFF, 0xF0}, std::string("\0  ", 3)},
        {"run just behind the write position", {0x01, 0x61, 0xEE, 0xFF}, std::string(19, 'a')},
        {"kept positions are zero at program start", {0x00, 0xEE, 0xFF}, std::string(18, '\0')},
        {"0xFF is data", {0xFF, 0xFF, 0x00}, std::string("\xff\0", 2)},
        {"Ctrl-Z is written like any byte", {0xFF, 0x1A, 0x41}, "\x1a" "A"},
        {"ninth item reads a new flag byte",
         {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x01, 'i'},
         "abcdefghi"},
        {"the 19th byte is stored at position 0", nineteen_literals, "ABCDEFGHIJKLMNOPQRSQRS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new decoder for each case, since the one before would leave its bytes at the kept
        // positions, and one case expects zeros there.
        LzssDecoder fresh;
        MemoryStream in(c.packed);
        MemoryStream out;
        fresh.unpack_to_stream(in, out);
        EXPECT_EQ(text_of(out.bytes()), c.expected);
    }
}

// All literals, eight to a flag byte.
Bytes literals(const Bytes& text) {
    Bytes packed;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The last group may hold fewer than eight bytes under its full flag byte; the decoder
        // then ends where the data does.
        if (i % 8 == 0) packed.push_back(0xFF);
        packed.push_back(text[i]);
    }
    return packed;
}

// A run that never unpacks to a file never pays for the file mode's blocks.
TEST(DecoderBlocks, AreMadeAtTheFirstFileDecodingOnly) {
    LzssDecoder decoder;
    EXPECT_FALSE(decoder.blocks_allocated()) << "made at start";
    MemoryStream in(Bytes{0xFF, 0x61, 0x62, 0x63});
    MemoryStream out;
    decoder.unpack_to_stream(in, out);
    EXPECT_TRUE(decoder.blocks_allocated());
    EXPECT_EQ(text_of(out.bytes()), "abc");
}

// In the second decoding, the reference to 4078 is also written from 4078 on, so each kept byte is
// copied onto itself. The next reference reads position 0, where the S would still show if the
// spaces had not been set again.
TEST_F(DecoderFixture, KeptPositionsCarryOverAndTheRestIsRefilled) {
    // A..R go to positions 4078..4095, S to position 0.
    EXPECT_EQ(text_of(unpack(literals(bytes_of("ABCDEFGHIJKLMNOPQRS")))), "ABCDEFGHIJKLMNOPQRS");
    // Position 4078 with length 18 gives what the first decoding left; position 0 holds a
    // space again.
    EXPECT_EQ(text_of(unpack({0x00, 0xEE, 0xFF, 0x00, 0x00})), "ABCDEFGHIJKLMNOPQR   ");
}

TEST_F(DecoderFixture, KeptPositionsHoldWhatWasLastStoredThere) {
    std::mt19937 random(7);
    // The text must have at least 4114 bytes. Bytes 0 to 17 went to the kept positions first, and
    // only a second trip round the ring replaces them.
    Bytes text(5000);
    for (uint8_t& byte : text) byte = static_cast<uint8_t>(random());
    EXPECT_EQ(unpack(literals(text)), text);
    // Output bytes 4096 to 4113 were the last to go to positions 4078 to 4095.
    EXPECT_EQ(unpack({0x00, 0xEE, 0xFF}), Bytes(text.begin() + 4096, text.begin() + 4114));
}

TEST_F(DecoderFixture, MatchesTheByteAtATimeDecoding) {
    std::mt19937 random(20240611);
    // From nothing to outputs that cross the 64 KB packed blocks and the 256 KB output
    // blocks many times; each decoding starts from the ring the one before left.
    const std::size_t group_counts[] = {0, 1, 2, 3, 5, 40, 700, 5000, 30000, 60000};
    for (const std::size_t groups : group_counts) {
        for (const char* end : {"whole", "cut anywhere", "cut one short"}) {
            SCOPED_TRACE(std::to_string(groups) + " groups, " + end);
            Bytes packed = random_packed(random, groups);
            if (end[0] == 'c' && !packed.empty()) {
                // The fifth letter tells the two cuts apart: "cut anywhere" keeps from nothing to
                // all but one byte, "cut one short" drops just the last. An empty stream is left
                // out above, as it would mean a remainder by zero or a size below zero.
                const std::size_t keep = end[4] == 'a' ? random() % packed.size() : packed.size() - 1;
                packed.resize(keep);
            }
            expect_like_reference(packed);
        }
    }
}

TEST_F(DecoderFixture, ReadErrorEndsTheDecodingAsTheEndOfTheDataDoes) {
    std::mt19937 random(99);
    const Bytes packed = random_packed(random, 20000);
    // The counts fail the first read, cut within the first groups, and fall five bytes past the
    // first 64 KB block. With at least 9 bytes a group the packed data has 180,000 or more, so
    // each count lies within it.
    for (const std::size_t good : {0u, 1u, 16u, 17u, 65541u, 100000u}) {
        SCOPED_TRACE("reads fail after " + std::to_string(good) + " bytes");
        FailingReadStream in(packed, good);
        MemoryStream out;
        decoder.unpack_to_stream(in, out);
        EXPECT_TRUE(in.read_failed());
        // The reference is given just the bytes that could be read. It must decode in every round,
        // because its ring is the start of the next one.
        EXPECT_EQ(out.bytes(), reference.decode(Bytes(packed.begin(), packed.begin() + good)));
        EXPECT_EQ(decoder.ring_buffer(), reference.ring);
    }
}

TEST_F(DecoderFixture, FailedWritesDoNotStopTheDecoding) {
    std::mt19937 random(5);
    const Bytes packed = random_packed(random, 20000);
    MemoryStream in(packed);
    FullDiskStream out;
    decoder.unpack_to_stream(in, out);
    EXPECT_EQ(in.consumed(), packed.size());
    // Every byte is still offered to the stream after a write has failed, and the ring ends
    // complete for the next decoding.
    EXPECT_EQ(out.bytes(), reference.decode(packed));
    EXPECT_EQ(decoder.ring_buffer(), reference.ring);
}

// Some pages of text with the repeats a manual has, and no Ctrl-Z.
std::string manual_like_text() {
    std::string text;
    for (int page = 1; page <= 4; ++page) {
        text += "Chapter " + std::to_string(page) + "   Reminders\r\n\r\n";
        for (int line = 0; line < 40; ++line) {
            // 37 and 101 have no common factor, so the forty numbers on a page all differ while
            // the words around them repeat.
            text += "  " + std::to_string(line * 37 % 101) + ". Press F" +
                    std::to_string(line % 10) + " to set a reminder for the day.\r\n";
        }
        text += "\f";
    }
    return text;
}

// The order of the members matters: the console is built on pc, and the printer on pc, console and
// message_buffer.
struct PrinterModeFixture : ::testing::Test {
    SimPc pc;
    Console console{pc};
    MessageBuffer message_buffer;
    Printer printer{pc, console, message_buffer};
    LzssDecoder decoder;
    ReferenceDecoder reference;

    void SetUp() override { console.console_init(); }

    // Prints packed; answers how many packed bytes were read.
    std::size_t print(const Bytes& packed) {
        MemoryStream in(packed);
        decoder.unpack_to_printer(in, printer);
        return in.consumed();
    }
    // Drops the output; the tests call it for what it leaves in the ring.
    void unpack(const Bytes& packed) {
        MemoryStream in(packed);
        MemoryStream out;
        decoder.unpack_to_stream(in, out);
    }
    // What the printer would take: everything before the first Ctrl-Z.
    static bool printable(uint8_t byte) { return byte != text_end_byte; }
};

TEST_F(PrinterModeFixture, PrintsTheTextAndLeavesTheRingAsFileModeWould) {
    const Bytes packed = lzss_pack_bytes(bytes_of(manual_like_text()), ParseMode::optimal);
    const std::size_t read = print(packed);
    const Bytes expected = reference.decode(packed);
    EXPECT_EQ(pc.printed, manual_like_text());
    EXPECT_EQ(pc.print_calls, pc.printed) << "each byte sent once";
    EXPECT_EQ(read, packed.size());
    EXPECT_EQ(decoder.ring_buffer(), reference.ring);
    EXPECT_FALSE(decoder.blocks_allocated()) << "printing works a byte at a time";
}

TEST_F(PrinterModeFixture, CtrlZEndsThePrintingAndTheRestIsUnread) {
    // A file decoding leaves "xyz", Ctrl-Z, "w" at positions 4078 to 4082, so that a
    // reference can meet a Ctrl-Z too.
    const Bytes carried = literals(bytes_of(std::string("xyz\x1aw") + std::string(13, '.')));
    struct Case {
        const char* name;
        Bytes packed;
        std::string printed;
        std::size_t read;
    };
    // The first case reads the flag byte, three letters and the Ctrl-Z, five bytes in all. In the
    // second, 0xEE, 0xF4 asks for seven bytes from 4078: x, y and z are printed and the fourth
    // ends it, after one flag byte and one reference.
    const Case cases[] = {
        {"literal Ctrl-Z", {0xFF, 'a', 'b', 'c', 0x1A, 'd', 'e', 'f', 'g', 0xFF, 'h'}, "abc", 5},
        {"Ctrl-Z within a reference", {0x00, 0xEE, 0xF4, 0x00, 0x00, 0xFF, 'q'}, "xyz", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both decoders take the carried bytes before each case, so that neither starts from what
        // the last case left.
        unpack(carried);
        reference.decode(carried);
        pc.printed.clear();
        pc.print_calls.clear();
        EXPECT_EQ(print(c.packed), c.read);
        EXPECT_EQ(pc.printed, c.printed);
        EXPECT_EQ(pc.print_calls, c.printed) << "the Ctrl-Z is never sent";
        EXPECT_EQ(text_of(reference.decode(c.packed, printable)), c.printed);
        EXPECT_EQ(decoder.ring_buffer(), reference.ring);
    }
}

TEST_F(PrinterModeFixture, ConfirmedAbortLeavesTheRestUnread) {
    const Bytes packed = lzss_pack_bytes(bytes_of(manual_like_text()), ParseMode::optimal);
    const std::size_t stop_after = 100;
    // The two Esc keys are typed while the 100th byte is being sent: the first asks to stop and
    // the second confirms it.
    pc.on_print = [&](SimPc& sim, uint8_t) {
        if (sim.print_calls.size() == stop_after) sim.type("\x1b\x1b");
    };
    const std::size_t read = print(packed);
    std::size_t accepted = 0;
    // Accepts calls 0 to 99 and refuses the next, so the reference stops after the same 100 bytes
    // and its count of bytes read can be compared.
    const Bytes expected =
        reference.decode(packed, [&](uint8_t) { return accepted++ < stop_after; });
    EXPECT_EQ(pc.printed, text_of(expected));
    EXPECT_EQ(pc.printed.size(), stop_after);
    EXPECT_EQ(read, reference.consumed);
    EXPECT_LT(read, packed.size());
    EXPECT_EQ(decoder.ring_buffer(), reference.ring);
    EXPECT_EQ(pc.keys_left(), 0u) << "Esc and its confirmation were both read";
}

TEST_F(PrinterModeFixture, EscAtThePrinterReadyWaitReadsNothing) {
    std::mt19937 random(3);
    // Fills the ring with mixed bytes first; in an unused ring a change would be harder to see.
    unpack(random_packed(random, 1000));
    const auto ring_before = decoder.ring_buffer();
    pc.read_statuses = {printer_io_error};
    pc.type("\x1b");
    EXPECT_EQ(print({0xFF, 'a', 'b'}), 0u);
    EXPECT_EQ(pc.print_calls, "");
    EXPECT_EQ(decoder.ring_buffer(), ring_before) << "not even the spaces are set";
}

TEST_F(PrinterModeFixture, EmptyFileSendsNothing) {
    EXPECT_EQ(print({}), 0u);
    EXPECT_EQ(pc.print_calls, "");
    EXPECT_EQ(pc.keys_left(), 0u);
}

// Random data often holds a Ctrl-Z, so many printings stop part way. The file decoding that
// follows starts from the ring as it was at that point, and any difference would carry on through
// the rounds.
TEST_F(PrinterModeFixture, PrinterAndFileDecodingsShareOneRing) {
    std::mt19937 random(11);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const Bytes packed = random_packed(random, static_cast<std::size_t>(random() % 300));
        if (round % 2 == 0) {
            unpack(packed);
            reference.decode(packed);
        } else {
            pc.printed.clear();
            const std::size_t read = print(packed);
            // The reference must decode before the next line, which compares its count of bytes
            // read for this same round.
            EXPECT_EQ(pc.printed, text_of(reference.decode(packed, printable)));
            EXPECT_EQ(read, reference.consumed);
        }
        EXPECT_EQ(decoder.ring_buffer(), reference.ring);
    }
}

}  // namespace
}  // namespace zt::test
