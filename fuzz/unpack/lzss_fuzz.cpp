// Any bytes as a packed file, decoded twice in a row: the decoder must give what the
// byte-at-a-time decoding gives and leave the ring as it does, the carried part included.
// Outputs longer than one 256 KB output block need long inputs: run with -max_len=100000
// now and then.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "unpack/lzss.h"
#include "unpack/reference_decoder.h"
#include "ztpack/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte says where the first decoding's input ends and the second's begins.
    const std::span<const uint8_t> rest(data + 1, size - 1);
    const std::size_t split = rest.size() * data[0] / 255;
    zt::LzssDecoder decoder;
    zt::test::ReferenceDecoder reference;
    for (const auto part : {rest.first(split), rest.subspan(split)}) {
        zt::MemoryStream in(part);
        zt::MemoryStream out;
        decoder.unpack_to_stream(in, out);
        const std::vector<uint8_t> expected = reference.decode(part);
        if (out.bytes() != expected || decoder.ring_buffer() != reference.ring ||
            in.consumed() != part.size()) {
            __builtin_trap();
        }
    }
    return 0;
}
