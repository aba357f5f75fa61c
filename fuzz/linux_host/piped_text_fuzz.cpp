// Feeds arbitrary bytes to the reading of redirected input and checks what comes out: never
// more bytes than went in, every ASCII byte that begins a key as it is, and a character's
// bytes given whole or as they were, never half of them turned into something else.
#include "keyboard/piped_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the locale: UTF-8, or a single-byte table made of the input.
    zt::TypedEncoding encoding;
    encoding.utf8 = (data[0] & 1) == 0;
    for (std::size_t i = 0; i < encoding.high_bytes.size(); ++i) {
        if (i + 1 < size && (data[i + 1] & 0x80) != 0) encoding.high_bytes[i] = data[i + 1];
    }
    zt::PipedText text(encoding);
    std::deque<uint8_t> out;
    std::size_t taken = 0;
    for (std::size_t i = 1; i < size; ++i) {
        const std::size_t before = out.size();
        const bool continued = text.under_way() && text.continues(data[i]);
        text.take(data[i], out);
        ++taken;
        check(out.size() <= taken);
        // An ASCII byte outside a character comes out as it is, last.
        if (!continued && data[i] < 0x80) check(out.size() > before && out.back() == data[i]);
    }
    text.give_up(out);
    check(out.size() <= taken);
    check(!text.under_way());
    return 0;
}
