// Feeds arbitrary bytes at arbitrary times to the key decoder and checks what comes out:
// every 0 starts an extended key whose scan code is one the decoder knows, and no input
// byte is ever given twice (at most one byte more than the input per extended key).
#include "pc/key_decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

constexpr uint8_t known_scan_codes[] = {
    zt::scan_ctrl_2,   zt::scan_f1,     zt::scan_f1 + 1,   zt::scan_f1 + 2,     zt::scan_f1 + 3,
    zt::scan_f1 + 4,   zt::scan_f1 + 5, zt::scan_f1 + 6,   zt::scan_f1 + 7,     zt::scan_f1 + 8,
    zt::scan_f1 + 9,   zt::scan_home,   zt::scan_up,       zt::scan_page_up,    zt::scan_left,
    zt::scan_keypad_5, zt::scan_right,  zt::scan_end,      zt::scan_down,       zt::scan_page_down,
    zt::scan_insert,   zt::scan_delete, zt::scan_f11,      zt::scan_f12};

void check(bool ok) {
    if (!ok) std::abort();
}

// Takes every byte ready by now and checks the pairs of the extended keys.
struct Output {
    std::size_t bytes = 0;
    std::size_t extended = 0;

    void drain(zt::KeyDecoder& d, int64_t now) {
        while (std::optional<uint8_t> b = d.next(now)) {
            ++bytes;
            if (*b != 0) continue;
            // The scan code is queued with its 0, so it is ready at once.
            std::optional<uint8_t> scan = d.next(now);
            check(scan.has_value());
            check(std::find(std::begin(known_scan_codes), std::end(known_scan_codes), *scan) != std::end(known_scan_codes));
            ++bytes;
            ++extended;
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte picks the typed encoding and the delay; then come pairs of a byte
    // and a step of the clock (which may go back, or jump to either end).
    const uint8_t config = data[0];
    zt::TypedEncoding typed;
    typed.utf8 = (config & 1) == 0;
    for (int i = 0; i < 128; ++i) typed.high_bytes[i] = static_cast<uint8_t>(i * 37 + config);
    const int delays[] = {0, 1, 25, 1000, std::numeric_limits<int>::max(), -5, 100, 50};
    std::vector<zt::KeySequence> seqs = {{"\x1b[1~", zt::scan_insert}, {"\x1b[Q", zt::scan_f1},
                                         {"\x1b[Q!", zt::scan_f1 + 1}, {"\x1b?p", zt::scan_f12},
                                         {"\b", zt::scan_left}};
    auto common = zt::KeyDecoder::common_sequences();
    seqs.insert(seqs.end(), common.begin(), common.end());
    zt::KeyDecoder d(seqs, delays[(config >> 1) & 7], typed);

    Output out;
    std::size_t fed = 0;
    int64_t now = 0;
    for (std::size_t i = 1; i + 1 < size; i += 2) {
        const uint8_t step = data[i + 1];
        if (step == 0x7F) {
            now = std::numeric_limits<int64_t>::max() - (config & 0x3F);
        } else if (step == 0x80) {
            now = std::numeric_limits<int64_t>::min();
        } else if (__builtin_add_overflow(now, static_cast<int64_t>(static_cast<int8_t>(step)) * 7, &now)) {
            now = 0;
        }
        d.feed(data[i], now);
        ++fed;
        std::optional<int64_t> deadline = d.deadline();
        if (step & 1) out.drain(d, deadline ? *deadline : now);
    }
    // At the end of time nothing is left pending.
    out.drain(d, std::numeric_limits<int64_t>::max());
    check(!d.deadline().has_value());
    check(out.bytes <= fed + out.extended);
    return 0;
}
