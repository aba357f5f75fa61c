// The packer for the manual's format: literals and references over the 4096-byte ring that
// the decoder keeps, starting from the ring as every decoding starts (spaces at 0..4077,
// output from 4078 on). It never names a ring position from 4078 to 4095 before the decoding
// has stored output there, so what it packs decodes the same whatever the ring held.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pc_services/pc.h"

namespace zt {

enum class ParseMode {
    // The fewest bits in all (a literal costs 9, a reference 17): a shortest path over
    // every choice of literal or reference at each position.
    optimal,
    // The longest match at each step, as a simple packer would; for comparison only.
    greedy,
};

// Packs all of input into output. False when reading the input failed; a failed write
// shows when output is closed.
bool lzss_pack(ByteStream& input, ByteStream& output, ParseMode mode);

// Packs bytes held in memory.
std::vector<uint8_t> lzss_pack_bytes(std::span<const uint8_t> text, ParseMode mode);

}  // namespace zt
