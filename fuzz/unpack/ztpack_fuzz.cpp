// Any bytes packed both ways: each decodes back to them on a ring whose carried part holds
// leftovers, never reads that part before storing it, and the optimal parse is never larger
// than the greedy one by more than the rounding of its flag bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "unpack/lzss.h"
#include "unpack/reference_decoder.h"
#include "ztpack/memory_stream.h"
#include "ztpack/packer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::span<const uint8_t> text(data, size);
    const std::vector<uint8_t> leftovers = {0xFF, 'l', 'e', 'f', 't', 'o', 'v', 'e', 'r',
                                            0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 9, 10};
    std::size_t sizes[2] = {};
    int which = 0;
    for (const auto mode : {zt::ParseMode::optimal, zt::ParseMode::greedy}) {
        const std::vector<uint8_t> packed = zt::lzss_pack_bytes(text, mode);
        sizes[which++] = packed.size();

        zt::LzssDecoder decoder;
        zt::MemoryStream junk_in(leftovers);
        zt::MemoryStream junk_out;
        decoder.unpack_to_stream(junk_in, junk_out);
        zt::MemoryStream in(packed);
        zt::MemoryStream out;
        decoder.unpack_to_stream(in, out);
        if (!std::equal(out.bytes().begin(), out.bytes().end(), text.begin(), text.end())) {
            __builtin_trap();
        }

        zt::test::ReferenceDecoder reference;
        const std::vector<uint8_t> decoded = reference.decode(packed);
        if (reference.read_unstored ||
            !std::equal(decoded.begin(), decoded.end(), text.begin(), text.end())) {
            __builtin_trap();
        }
    }
    if (sizes[0] > sizes[1] + 1) __builtin_trap();
    return 0;
}
