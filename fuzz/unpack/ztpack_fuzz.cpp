// Any text packed both ways: each decodes back to it on a ring whose carried part holds
// leftovers, never reads that part before storing it, and the optimal parse is never larger
// than the greedy one by more than the rounding of its flag bytes. Input: a set-up byte, a
// step byte, then the text. A set-up byte from 128 on stretches the text past the 4096-byte
// window, where the match finder deletes nodes from its trees: to 4097 + (set-up % 64) * 300
// bytes, of copies of the text with step added to every byte of the second copy, twice the
// step to the third's, and so on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "unpack/lzss.h"
#include "support/reference_decoder.h"
#include "ztpack/memory_stream.h"
#include "ztpack/packer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const uint8_t setup = data[0];
    const uint8_t step = data[1];
    std::vector<uint8_t> text(data + 2, data + size);
    if (setup >= 128 && !text.empty()) {
        const std::size_t target = 4097 + static_cast<std::size_t>(setup % 64) * 300;
        const std::size_t copy_size = text.size();
        for (std::size_t copy = 1; text.size() < target; ++copy) {
            for (std::size_t i = 0; i < copy_size && text.size() < target; ++i) {
                text.push_back(static_cast<uint8_t>(text[i] + copy * step));
            }
        }
    }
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
        if (out.bytes() != text) __builtin_trap();

        zt::test::ReferenceDecoder reference;
        if (reference.decode(packed) != text || reference.read_unstored) __builtin_trap();
    }
    if (sizes[0] > sizes[1] + 1) __builtin_trap();
    return 0;
}
