// Feeds arbitrary bytes at arbitrary times to the key decoder and checks what comes out:
// every 0 starts an extended key whose scan code is one the decoder knows (a key, with its
// modifiers as the PC gives them), and no input byte is ever given twice (at most one byte
// more than the input per extended key).
#include "keyboard/key_decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

// The scan codes of the keys the decoder knows: plain, with Shift, Ctrl or Alt as the PC
// gives them, and Alt with a printable key.
bool known_scan_code(uint8_t scan) {
    using namespace zt;
    constexpr uint8_t named[] = {
        scan_ctrl_2,        scan_home,          scan_up,           scan_page_up,
        scan_left,          scan_keypad_5,      scan_right,        scan_end,
        scan_down,          scan_page_down,     scan_insert,       scan_delete,
        scan_f11,           scan_f12,           scan_shift_f11,    scan_shift_f12,
        scan_ctrl_f11,      scan_ctrl_f12,      scan_alt_f11,      scan_alt_f12,
        scan_ctrl_left,     scan_ctrl_right,    scan_ctrl_end,     scan_ctrl_page_down,
        scan_ctrl_home,     scan_ctrl_page_up,  scan_ctrl_up,      scan_ctrl_keypad_5,
        scan_ctrl_down,     scan_ctrl_insert,   scan_ctrl_delete,  scan_alt_home,
        scan_alt_up,        scan_alt_page_up,   scan_alt_left,     scan_alt_right,
        scan_alt_end,       scan_alt_down,      scan_alt_page_down, scan_alt_insert,
        scan_alt_delete};
    if (std::find(std::begin(named), std::end(named), scan) != std::end(named)) return true;
    for (const uint8_t first : {scan_f1, scan_shift_f1, scan_ctrl_f1, scan_alt_f1}) {
        if (scan >= first && scan < first + 10) return true;
    }
    for (int ch = 0x20; ch < 0x7F; ++ch) {
        if (alt_scan_code(static_cast<uint8_t>(ch)) == scan) return true;
    }
    return false;
}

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
            check(known_scan_code(*scan));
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
