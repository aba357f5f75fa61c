// The packed manual's decoder: LZSS with a 4096-byte ring, writing into a stream or
// to the printer (any byte sink).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "pc_services/byte_stream.h"

namespace zt {

constexpr int ring_size = 4096;
// Ring positions 0 to ring_fill_length - 1 are spaces at the start of each decoding.
constexpr int ring_fill_length = ring_size - 18;
// The byte the start of the ring is filled with.
constexpr uint8_t ring_fill_byte = ' ';
// A reference copies from 3 to 18 bytes.
constexpr int reference_min_length = 3;
constexpr int reference_max_length = 18;

class LzssDecoder {
public:
    LzssDecoder();

    // File mode: decodes all of packed_stream into unpacked_stream.
    void unpack_to_stream(ByteStream& packed_stream, ByteStream& unpacked_stream);
    // Printer mode: the sink's ready wait, then every byte to the sink (the printer), until
    // the sink stops taking them.
    void unpack_to_printer(ByteStream& packed_stream, ByteSink& printer);

    const std::array<uint8_t, ring_size>& ring_buffer() const { return ring_buffer_; }
    // Whether the file mode's blocks are allocated.
    bool blocks_allocated() const { return packed_block_ != nullptr; }

private:
    // Lives for the whole run; zero at the start and never zeroed again.
    std::array<uint8_t, ring_size> ring_buffer_{};
    // File mode works on large blocks, made at its first decoding and kept for the run
    // (a run that never unpacks does without them): packed bytes as read, and the output
    // with the ring's worth of history in front of it.
    std::unique_ptr<uint8_t[]> packed_block_;
    std::unique_ptr<uint8_t[]> output_block_;
};

}  // namespace zt
