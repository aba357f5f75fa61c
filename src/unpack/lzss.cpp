#include "unpack/lzss.h"

#include <cstdint>
#include <cstring>

namespace zt {

namespace {

constexpr unsigned ring_mask = ring_size - 1;
// Where each decoding starts storing its output.
constexpr unsigned ring_start_position = ring_fill_length;
// The ring bytes that a decoding does not set: they carry over from the one before.
constexpr std::size_t ring_kept_length = ring_size - ring_fill_length;

// A flag byte's eight items; a 1 bit is a literal.
constexpr int items_per_group = 8;
constexpr uint16_t flag_group_marker = 0xFF00;
constexpr uint16_t flag_next_byte_due = 0x100;

// File mode reads the packed stream this many bytes at a time.
constexpr std::size_t packed_block_bytes = 64 * 1024;
// Output bytes gathered before they go to the stream in one write.
constexpr std::size_t output_block_bytes = 256 * 1024;
// The output block keeps the last ring's worth of output in front of the new bytes.
constexpr std::size_t history_bytes = ring_size;
// One group at most: the flag byte and eight two-byte references, giving eight longest runs.
constexpr std::size_t group_max_input = 1 + items_per_group * 2;
constexpr std::size_t group_max_output = items_per_group * reference_max_length;

// The ring position and length that a reference's two bytes name.
inline unsigned reference_position(unsigned a, unsigned b) { return a | ((b & 0xF0u) << 4); }
inline unsigned reference_length(unsigned b) { return (b & 0x0Fu) + reference_min_length; }

// A file-mode decoding in progress. The output block is a straight run of the bytes put out,
// the ring's worth before them included: block index i holds the byte that the ring holds
// at position (i + ring_offset) mod 4096, so a ring position is found as a distance back
// from the write index and a reference is a copy within the block.
struct FileDecoding {
    const uint8_t* packed;
    std::size_t packed_at;
    std::size_t packed_end;
    uint8_t* output;
    std::size_t output_at;
    std::size_t ring_offset;
};

// For runs that start fewer than 8 bytes back: the bytes of one 8-byte stretch of the
// repeating pattern, as offsets into the distance bytes behind the run, and how far apart
// such stretches begin (a whole number of periods).
struct ShortPeriod {
    uint8_t offset[8];
    uint8_t step;
};
constexpr std::array<ShortPeriod, 8> short_periods = [] {
    std::array<ShortPeriod, 8> table{};
    for (unsigned distance = 1; distance < 8; ++distance) {
        for (unsigned k = 0; k < 8; ++k) table[distance].offset[k] = static_cast<uint8_t>(k % distance);
        table[distance].step = static_cast<uint8_t>(8 - 8 % distance);
    }
    return table;
}();
// How far past a run the moves below may write.
constexpr std::size_t copy_overrun = 8;

// Puts out the 18 bytes of a run that starts fewer than 18 bytes back and so repeats the
// distance bytes behind it over and over; the bytes past its own length are overwritten
// later. Each move reads only bytes that are already in place.
[[gnu::noinline, gnu::cold]] void copy_repeating(uint8_t* dest, std::size_t distance) {
    const uint8_t* const source = dest - distance;
    if (distance >= 8) {
        std::memcpy(dest, source, 8);
        std::memcpy(dest + 8, source + 8, 8);
        std::memcpy(dest + 16, source + 16, 2);
        return;
    }
    const ShortPeriod& period = short_periods[distance];
    uint8_t pattern[8];
    for (std::size_t k = 0; k < 8; ++k) pattern[k] = source[period.offset[k]];
    for (std::size_t at = 0; at < static_cast<std::size_t>(reference_max_length); at += period.step) {
        std::memcpy(dest + at, pattern, 8);
    }
}

// Decodes one whole group; the caller has made sure that all of it is there, with room
// after it. Each item is one 18-byte move whatever it is, from the packed bytes for a
// literal or from earlier output for a reference, and the write position advances by the
// item's length. The source and the length are chosen without a branch on the flag bit,
// which text leaves to chance. The bytes moved past an item's end are overwritten by the
// items after it before anything reads them or writes them out.
inline void decode_whole_group(FileDecoding& d) {
    const uint8_t* at = d.packed + d.packed_at;
    uint8_t* dest = d.output + d.output_at;
    // (address of a block byte + ring_bias) mod 4096 is one less than its ring position.
    const std::uintptr_t ring_bias = d.ring_offset - 1 - reinterpret_cast<std::uintptr_t>(d.output);

    const unsigned flags = *at++;
#pragma GCC unroll 8
    for (int item = 0; item < items_per_group; ++item) {
        const std::uintptr_t is_literal = (flags >> item) & 1u;
        // All ones for a literal, zero for a reference: the choices below are made with it,
        // as a branch on it would be taken at random.
        const std::uintptr_t literal_mask = 0 - is_literal;
        const unsigned b = at[1];
        // How far behind the write position the reference starts, less one: 0 to 4095.
        // 4095 is the write position itself, which still holds the byte put out a whole
        // ring ago until this reference stores over it.
        const std::uintptr_t back =
            (reinterpret_cast<std::uintptr_t>(dest) + ring_bias - reference_position(at[0], b)) &
            ring_mask;
        const std::uintptr_t run = reference_length(b);
        const std::uintptr_t length = (run & (is_literal - 1)) + is_literal;
        const uint8_t* const source = is_literal != 0 ? at : dest - 1 - back;
        if ((back | literal_mask) < static_cast<std::uintptr_t>(reference_max_length - 1)) {
            // The run reaches its own output and repeats what it has just produced.
            copy_repeating(dest, back + 1);
        } else {
            std::memcpy(dest, source, reference_max_length);
        }
        dest += length;
        at += 2 - is_literal;
    }
    d.packed_at = static_cast<std::size_t>(at - d.packed);
    d.output_at = static_cast<std::size_t>(dest - d.output);
}

// Decodes one group at the end of the input, which may end within it: false when it did.
bool decode_last_group(FileDecoding& d) {
    const uint8_t* const packed = d.packed;
    const std::size_t packed_end = d.packed_end;
    std::size_t at = d.packed_at;
    uint8_t* const output = d.output;
    std::size_t out = d.output_at;
    bool whole = true;

    unsigned flags = packed[at++];
    for (int item = 0; item < items_per_group; ++item, flags >>= 1) {
        if (flags & 1u) {
            if (at == packed_end) {
                whole = false;
                break;
            }
            output[out++] = packed[at++];
            continue;
        }
        // A reference cut off after its first byte is dropped.
        if (packed_end - at < 2) {
            whole = false;
            break;
        }
        const unsigned position = reference_position(packed[at], packed[at + 1]);
        const std::size_t length = reference_length(packed[at + 1]);
        at += 2;
        const std::size_t distance = ((out + d.ring_offset - position - 1) & ring_mask) + 1;
        for (std::size_t k = 0; k < length; ++k, ++out) output[out] = output[out - distance];
    }
    d.packed_at = at;
    d.output_at = out;
    return whole;
}

// Writes the new output and keeps the last ring's worth in front of the block.
// A failed write does not stop the decoding; the caller checks the stream when closing it.
void flush_output(FileDecoding& d, ByteStream& unpacked_stream) {
    const std::size_t produced = d.output_at - history_bytes;
    if (produced == 0) return;
    unpacked_stream.write({d.output + history_bytes, produced});
    std::memmove(d.output, d.output + produced, history_bytes);
    d.output_at = history_bytes;
    d.ring_offset = (d.ring_offset + produced) & ring_mask;
}

}  // namespace

LzssDecoder::LzssDecoder() = default;

void LzssDecoder::unpack_to_stream(ByteStream& packed_stream, ByteStream& unpacked_stream) {
    if (!packed_block_) {
        packed_block_.reset(new uint8_t[packed_block_bytes + group_max_input + reference_max_length]());
        output_block_.reset(new uint8_t[history_bytes + output_block_bytes + reference_max_length +
                                        copy_overrun]());
    }
    uint8_t* const packed = packed_block_.get();
    uint8_t* const output = output_block_.get();

    // The ring as a decoding starts: the kept positions 4078..4095 come first in the block,
    // then positions 0..4077 as spaces, and output goes on at position 4078.
    std::memcpy(output, ring_buffer_.data() + ring_start_position, ring_kept_length);
    std::memset(output + ring_kept_length, ring_fill_byte, ring_fill_length);
    FileDecoding d{packed, 0, 0, output, history_bytes, ring_start_position};

    bool input_ended = false;
    for (;;) {
        if (!input_ended && d.packed_end - d.packed_at < group_max_input) {
            const std::size_t left = d.packed_end - d.packed_at;
            std::memmove(packed, packed + d.packed_at, left);
            const std::size_t got = packed_stream.read({packed + left, packed_block_bytes});
            d.packed_at = 0;
            d.packed_end = left + got;
            // A short read is the end of the data or a read error: either ends the decoding.
            input_ended = got < packed_block_bytes;
        }
        if (d.output_at > history_bytes + output_block_bytes - group_max_output) {
            flush_output(d, unpacked_stream);
        }
        const std::size_t available = d.packed_end - d.packed_at;
        if (available >= group_max_input) {
            decode_whole_group(d);
        } else if (available == 0 || !decode_last_group(d)) {
            break;
        }
    }
    flush_output(d, unpacked_stream);

    // The ring as the byte-at-a-time decoding leaves it: the last 4096 bytes of the block,
    // each at its own ring position.
    const std::size_t first = d.output_at - history_bytes;
    const std::size_t first_position = (first + d.ring_offset) & ring_mask;
    std::memcpy(ring_buffer_.data() + first_position, output + first, ring_size - first_position);
    std::memcpy(ring_buffer_.data(), output + first + (ring_size - first_position), first_position);
}

void LzssDecoder::unpack_to_printer(ByteStream& packed_stream, ByteSink& printer) {
    if (!printer.sink_ready()) return;

    std::memset(ring_buffer_.data(), ring_fill_byte, ring_fill_length);
    unsigned write_position = ring_start_position;
    uint16_t flags = 0;

    // A byte goes into the ring only once the printer has taken it.
    const auto put_out = [&](uint8_t byte) {
        if (!printer.sink_put(byte)) return false;
        ring_buffer_[write_position] = byte;
        write_position = (write_position + 1) & ring_mask;
        return true;
    };

    // A packed stream that comes slowly (from a pipe) is waited for with an eye on the
    // keys, as the printer is: -1 once the user has given up, as at the end.
    const auto next_packed = [&] {
        while (!packed_stream.await_data_or_key()) {
            if (!printer.sink_key_typed()) return -1;
        }
        return packed_stream.get();
    };

    // Printing reads the packed stream a byte at a time, so that when printing stops the
    // rest of the input is left unread.
    for (;;) {
        flags >>= 1;
        if ((flags & flag_next_byte_due) == 0) {
            const int flag_byte = next_packed();
            if (flag_byte < 0) return;
            flags = static_cast<uint16_t>(flag_byte | flag_group_marker);
        }
        if (flags & 1u) {
            const int literal = next_packed();
            if (literal < 0 || !put_out(static_cast<uint8_t>(literal))) return;
            continue;
        }
        const int a = next_packed();
        if (a < 0) return;
        const int b = next_packed();
        if (b < 0) return;
        const unsigned position = reference_position(static_cast<unsigned>(a),
                                                     static_cast<unsigned>(b));
        const unsigned length = reference_length(static_cast<unsigned>(b));
        for (unsigned k = 0; k < length; ++k) {
            if (!put_out(ring_buffer_[(position + k) & ring_mask])) return;
        }
    }
}

}  // namespace zt
