// The decoding done the plain way, one byte at a time through the ring, to hold the
// decoder and the packer to. Also notes whether a reference read a ring position from
// 4078 to 4095 before the decoding had stored anything there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace zt::test {

class ReferenceDecoder {
public:
    // Ring contents carried from one decoding to the next, as in the decoder.
    std::array<uint8_t, 4096> ring{};
    // Set when a reference read one of the last 18 positions before this decoding stored it.
    bool read_unstored = false;
    // Packed bytes taken by the last decoding.
    std::size_t consumed = 0;

    // Decodes packed; `accept` sees each byte before it is stored and may answer false to
    // stop there (the byte is then not stored), as the printer does.
    std::vector<uint8_t> decode(std::span<const uint8_t> packed,
                                const std::function<bool(uint8_t)>& accept = {}) {
        std::vector<uint8_t> out;
        std::array<bool, 4096> stored{};
        read_unstored = false;
        for (int p = 0; p < 4078; ++p) {
            ring[p] = ' ';
            stored[p] = true;
        }
        int write_at = 4078;
        std::size_t next = 0;
        consumed = 0;
        // Takes one packed byte into `byte`; false at the end.
        const auto take = [&](int& byte) {
            if (next == packed.size()) return false;
            byte = packed[next++];
            consumed = next;
            return true;
        };
        const auto emit = [&](uint8_t byte) {
            if (accept && !accept(byte)) return false;
            out.push_back(byte);
            ring[write_at] = byte;
            stored[write_at] = true;
            write_at = (write_at + 1) % 4096;
            return true;
        };
        unsigned flags = 0;
        for (;;) {
            flags >>= 1;
            if ((flags & 0x100) == 0) {
                int flag_byte = 0;
                if (!take(flag_byte)) return out;
                flags = static_cast<unsigned>(flag_byte) | 0xFF00;
            }
            if (flags & 1) {
                int literal = 0;
                if (!take(literal) || !emit(static_cast<uint8_t>(literal))) return out;
            } else {
                int a = 0;
                int b = 0;
                if (!take(a) || !take(b)) return out;
                const int position = a + 256 * (b / 16);
                const int length = b % 16 + 3;
                for (int k = 0; k < length; ++k) {
                    const int at = (position + k) % 4096;
                    if (!stored[at]) read_unstored = true;
                    if (!emit(ring[at])) return out;
                }
            }
        }
    }
};

}  // namespace zt::test
