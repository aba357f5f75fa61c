// The packed manual's decoder: LZSS with a 4096-byte ring, writing into a stream or
// to the printer.
#pragma once

#include <array>
#include <cstdint>

#include "console/pc.h"
#include "print/printer.h"

namespace zt {

constexpr int ring_size = 4096;
// Ring positions 0 to ring_fill_length - 1 are spaces at the start of each decoding.
constexpr int ring_fill_length = ring_size - 18;

class LzssDecoder {
public:
    // File mode: decodes all of packed_stream into unpacked_stream.
    void unpack_to_stream(ByteStream& packed_stream, ByteStream& unpacked_stream);
    // Printer mode: the printer-ready wait, then every byte to printer_put.
    void unpack_to_printer(ByteStream& packed_stream, Printer& printer);

    const std::array<uint8_t, ring_size>& ring_buffer() const { return ring_buffer_; }

private:
    // Lives for the whole run; zero at the start and never zeroed again.
    std::array<uint8_t, ring_size> ring_buffer_{};
};

}  // namespace zt
